// `vqtool load` as a script runs it: the program on a field described in its
// interface list, with its exit code, its lines, its report and its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "VqtoolFiles.h"
#include "ns2vq/q70.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/daemon.h"

namespace {

// Each test gets a temporary folder laid out by LayOutLoadFiles and an interface VQNET1 on an
// in-process field of two VQs. Run starts vqtool, waits for it, keeps its output lines in out and
// its error output in err, and returns the exit code for the checks.
class VqtoolLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // LayOutLoadFiles returns an empty string on success, so a failure shows which folder or
        // file could not be made.
        ASSERT_EQ(vqtooltest::LayOutLoadFiles(dir.path()), QString());
        // No rate limit to start with; tests that need a slow transfer call SetField again before
        // their run.
        SetField(0);
    }
    QString Path(const QString& relative) const { return dir.path() + "/" + relative; }
    void Write(const QString& relative, const std::vector<std::uint8_t>& bytes) {
        QFile f(Path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // The interface reaches a vqsim daemon instead.
    void SetDaemonField(int port) {
        QFile f(Path("ovx/interfaces.json"));
        // Truncate, because this replaces the in-process field that SetUp wrote; every run after
        // it reaches the daemon on the given port.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true,
            "endpoint": "tcp:127.0.0.1:%1"}]})")
                    .arg(port)
                    .toUtf8());
    }
    // Two VQs on an in-process field at the given rate (0: unlimited).
    void SetField(int bitsPerSecond) {
        QFile f(Path("ovx/interfaces.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // %1 is the rate, so SetField(78125) writes "bitsPerSecond": 78125, and the two Sarvik IDs
        // are the only units this field knows.
        f.write(QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "field:vqtool",
            "field": {"bitsPerSecond": %1, "answerTimeoutMs": 50,
                      "units": [{"sarvikId": "04A1B2C3D401"}, {"sarvikId": "04A1B2C3D402"}]}}]})")
                    .arg(bitsPerSecond)
                    .toUtf8());
    }
    // Every run reports to report.json and ends with --sarvik and the given IDs. With no IDs the
    // list ends in a bare "--sarvik", which tests drop with removeLast to use --discover or
    // --retry-failed instead.
    QStringList Args(const QStringList& ids) const {
        return QStringList{"load", "--interface", "VQNET1"} + vqtooltest::LoadFileArgs(dir.path()) +
               QStringList{"--json", Path("report.json"), "--sarvik"} + ids;
    }
    // blockSignals: the child starts with SIGINT, SIGTERM and SIGHUP blocked,
    // so that a signal in the few milliseconds before any of the program's
    // code runs (the dynamic loader's, out of any program's reach) waits for
    // the program instead of ending it.
    void Start(QProcess& p, const QStringList& args, bool blockSignals = false) {
        if (blockSignals)
            p.setChildProcessModifier([] {
                sigset_t set;
                sigemptyset(&set);
                for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
            });
        QProcessEnvironment env = vqtooltest::VqtoolEnvironment(dir.path());
        // OVX_FAIL_CALLS is passed only when failCalls is set, so clearing it gives a run with no
        // faults.
        if (!failCalls.isEmpty()) env.insert("OVX_FAIL_CALLS", failCalls);
        // An ASSERT failing here ends only Start, not the calling test.
        ASSERT_TRUE(vqtooltest::StartVqtool(p, args, env));
    }
    // Reads the program's output into seen until it holds line.
    static void ReadUntil(QProcess& p, const QString& line, QString& seen) {
        // Each pass waits up to 30 s for more output. The loop stops once line is in seen, or when
        // no output comes or the program has ended.
        while (!seen.contains(line) && p.waitForReadyRead(30000))
            seen += QString::fromUtf8(p.readAllStandardOutput());
        // Callers wrap this in ASSERT_NO_FATAL_FAILURE, so a missing line ends the test instead of
        // going on to signal the program.
        ASSERT_TRUE(seen.contains(line)) << seen.toStdString();
    }
    int Run(const QStringList& args) {
        QProcess p;
        Start(p, args);
        // The limit is two minutes; on a timeout the test goes on and reads whatever the program
        // gave.
        EXPECT_TRUE(p.waitForFinished(120000));
        // Splitting on '\n' leaves an empty last element when the output ends in a newline, and
        // one more for each blank line before it.
        out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    QJsonArray Report() const {
        QFile f(Path("report.json"));
        // The array is empty when no report was written, which the callers' size or at() checks
        // then show.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object().value("vqs").toArray();
    }
    QString LogText() const {
        const QStringList logs = QDir(Path("install/Vq")).entryList({"*.vqlog"});
        // The result is empty unless install/Vq holds exactly one log, which is why tests that
        // read the log remove and make that folder again before each run.
        if (logs.size() != 1) return {};
        QFile f(Path("install/Vq/") + logs[0]);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QStringList out;
    QString err;
    QString failCalls;  // the object server's calls made to fail (OVX_FAIL_CALLS)
};

TEST_F(VqtoolLoad, EveryVqLoadedExitsZero) {
    ASSERT_EQ(Run(Args({"04A1B2C3D401", "04A1B2C3D402"})), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("Loaded database into VQ #2 successfully."));
    // "…SUCCESSFULLY.\n\n" splits into that line and two empty strings, so the output must end
    // with the summary and one blank line.
    EXPECT_EQ(out.mid(out.size() - 3), (QStringList{"All VQs are loaded SUCCESSFULLY.", "", ""}));
    const QJsonArray vqs = Report();
    ASSERT_EQ(vqs.size(), 2);
    // The report's records follow the batch order here, so vqs[1] is VQ #2 with its four steps.
    EXPECT_EQ(vqs[1].toObject().value("sarvikId").toString(), "04A1B2C3D402");
    EXPECT_EQ(vqs[1].toObject().value("outcome").toString(), "loaded");
    EXPECT_EQ(vqs[1].toObject().value("steps").toArray().size(), 4);
    const QString log = LogText();
    // Unlike the output, the log ends its lines with "\r\n".
    EXPECT_TRUE(log.startsWith("Starting program at "));
    EXPECT_TRUE(log.contains("Commissioned VQ #1 successfully.\r\n"));
    EXPECT_TRUE(log.contains("************************* End Loading\r\n"));
}

TEST_F(VqtoolLoad, DiscoverLoadsTheUnconfiguredVqsOfTheInterface) {
    QStringList args = Args({});
    args.removeLast();  // "--sarvik"
    ASSERT_EQ(Run(args << "--discover"), 0) << err.toStdString();
    // Discovery's lines go to the error output, not to out.
    EXPECT_TRUE(err.contains("Discovered VQ: 04A1B2C3D401")) << err.toStdString();
    const QJsonArray vqs = Report();
    ASSERT_EQ(vqs.size(), 2);
    QStringList ids;
    for (const auto& v : vqs) {
        ids << v.toObject().value("sarvikId").toString();
        EXPECT_EQ(v.toObject().value("outcome").toString(), "loaded");
    }
    // The IDs are sorted because the test does not rely on the order in which discovery finds the
    // units.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"04A1B2C3D401", "04A1B2C3D402"}));
}

TEST_F(VqtoolLoad, AFailedVqIsNamedAndExitsOne) {
    // 0000000000AA is not on the in-process field, which knows only the two IDs SetField writes,
    // so VQ #2 fails at setting its Sarvik ID while VQ #1 loads.
    ASSERT_EQ(Run(Args({"04A1B2C3D401", "0000000000AA"})), 1) << err.toStdString();
    const int at = out.indexOf("The following VQs failed. Press Wink Failed to find out which ones failed.");
    ASSERT_GE(at, 0) << out.join("\n").toStdString();
    // value() gives an empty string past the end, so a summary that is the last line fails the
    // check instead of crashing.
    EXPECT_EQ(out.value(at + 1), "VQ #2");
    const QJsonObject second = Report().at(1).toObject();
    EXPECT_EQ(second.value("outcome").toString(), "failed");
    EXPECT_EQ(second.value("failedStep").toString(), "SetSarvikId");
    EXPECT_TRUE(second.value("message").toString().startsWith(
        "Error: Failed to set sarvik ID of VQ #2 because of the error below:"));
    EXPECT_EQ(Report().at(0).toObject().value("outcome").toString(), "loaded");
}

// --retry-failed loads again, by their numbers in the batch, the VQs that a
// report shows as not loaded; the units loaded before are not touched.
TEST_F(VqtoolLoad, RetryFailedLoadsOnlyTheVqsTheReportShowsNotLoaded) {
    const QString vqsim = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqsim";
    // A daemon is used so that both runs reach the same units and the test can read their memory
    // through a client between them.
    vqfield::DaemonProcess daemon(vqsim.toStdString(), 3);
    SetDaemonField(daemon.port());
    vqfield::Client field(vqfield::Connect(daemon.endpoint()));

    // VQ #2's Sarvik ID is refused once; VQ #3 is not on the field.
    failCalls = "AppDevice.SetSarvikId=0x80004005@1";
    ASSERT_EQ(Run(Args({"04A100000001", "04A100000002", "0000000000AA"})), 1) << err.toStdString();
    // failCalls is cleared before the retry, so the second run has no fault switch.
    failCalls.clear();
    const vqfield::UnitMemory first = field.Inspect("04A100000001");
    // After the first run VQ #1 holds an image and VQ #2 holds none; the retry is what changes the
    // second.
    ASSERT_FALSE(first.image.empty());
    ASSERT_TRUE(field.Inspect("04A100000002").image.empty());
    // The retry writes its own report to report.json, so the first report is kept as first.json
    // and passed to --retry-failed.
    ASSERT_TRUE(QFile::copy(Path("report.json"), Path("first.json")));
    QDir(Path("install/Vq")).removeRecursively();  // the retry's own log, alone
    QDir().mkpath(Path("install/Vq"));

    QStringList args = Args({});
    args.removeLast();  // "--sarvik"
    // Exit 1 again, because VQ #3 still cannot be found.
    ASSERT_EQ(Run(args << "--retry-failed" << Path("first.json")), 1) << err.toStdString();
    const QString shown = out.join('\n');
    EXPECT_TRUE(out.contains("Loaded database into VQ #2 successfully.")) << shown.toStdString();
    // VQ #1 was loaded in the first run and so is not even named.
    EXPECT_FALSE(shown.contains("VQ #1")) << shown.toStdString();
    const qsizetype summary =
        out.indexOf("The following VQs failed. Press Wink Failed to find out which ones failed.");
    ASSERT_GE(summary, 0) << shown.toStdString();
    EXPECT_EQ(out.value(summary + 1), "VQ #3") << shown.toStdString();
    const QJsonArray vqs = Report();
    // Only the two VQs the first report shows as not loaded remain, each under its number from the
    // first batch.
    ASSERT_EQ(vqs.size(), 2);
    EXPECT_EQ(vqs[0].toObject().value("vq").toInt(), 2);
    EXPECT_EQ(vqs[0].toObject().value("outcome").toString(), "loaded");
    EXPECT_EQ(vqs[1].toObject().value("vq").toInt(), 3);
    EXPECT_EQ(vqs[1].toObject().value("outcome").toString(), "failed");
    // VQ #2 holds now what VQ #1 got in the first run.
    const vqfield::UnitMemory second = field.Inspect("04A100000002");
    // Both runs sent the same files, so VQ #2 must hold byte for byte what VQ #1 got.
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(second.eventList, first.eventList);
    EXPECT_EQ(second.database, first.database);
    EXPECT_EQ(second.program, first.program);
    const QString log = LogText();
    // Lines are searched from Begin Loading on; indexOf gives -1 for a missing line, which fails
    // the comparisons with begin.
    const qsizetype begin = log.indexOf("Begin Loading");
    ASSERT_GE(begin, 0) << log.toStdString();
    EXPECT_GT(log.indexOf("Loaded database into VQ #2 successfully.\r\n", begin), begin);
    // The summary naming VQ #3 must come before End Loading.
    EXPECT_GT(log.indexOf("End Loading", begin), log.indexOf("VQ #3\r\n", begin));
}

TEST_F(VqtoolLoad, RetryFailedRefusesAReportItCannotUse) {
    const struct {
        const char* name;
        QByteArray report;  // written to bad.json; null: no file at all
        const char* fault;
    } cases[] = {
        {"missing", QByteArray(), "no such file"},
        {"notJson", "{\"vqs\": [", "is not JSON"},
        {"noList", R"({"run": "completed"})", "is not a load report: it has no \"vqs\" list"},
        {"noNumber", R"({"vqs": [{"sarvikId": "04A1B2C3D401", "outcome": "failed"}]})",
         "record 1 of \"vqs\" has no VQ number"},
        {"shortId", R"({"vqs": [{"vq": 1, "sarvikId": "04A1", "outcome": "failed"}]})",
         "record 1 of \"vqs\" has no Sarvik ID of 12 characters"},
        {"unknownOutcome", R"({"vqs": [{"vq": 1, "sarvikId": "04A1B2C3D401", "outcome": "fine"}]})",
         "has an unknown outcome \"fine\""},
        {"repeated", R"({"vqs": [{"vq": 1, "sarvikId": "04A1B2C3D401", "outcome": "failed"},
                                 {"vq": 1, "sarvikId": "04A1B2C3D402", "outcome": "failed"}]})",
         "record 2 of \"vqs\" repeats VQ number 1"},
        {"nothingToLoad", R"({"vqs": [{"vq": 1, "sarvikId": "04A1B2C3D401", "outcome": "loaded"}]})",
         "holds no VQ to load again"},
    };
    QStringList args = Args({});
    args.removeLast();  // "--sarvik"
    args << "--retry-failed" << Path("bad.json");
    for (const auto& c : cases) {
        // The file is removed each time, so a case never finds a file left by the case before it.
        QFile::remove(Path("bad.json"));
        // A null QByteArray means no file; an empty literal would still write an empty file.
        if (!c.report.isNull()) {
            QFile f(Path("bad.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.report);
        }
        // Each case gives exit 2 and names both the report's path and its fault in the error
        // output.
        EXPECT_EQ(Run(args), 2) << c.name;
        EXPECT_TRUE(err.contains(Path("bad.json"))) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(c.fault)) << c.name << ": " << err.toStdString();
        // No run in this test writes report.json, so its absence shows the tool stopped before
        // loading.
        EXPECT_FALSE(QFile::exists(Path("report.json"))) << c.name;  // nothing ran
    }
    // With the IDs given as well it is a usage mistake too.
    EXPECT_EQ(Run(Args({"04A1B2C3D401"}) << "--retry-failed" << Path("bad.json")), 2);
    EXPECT_TRUE(err.contains("excludes")) << err.toStdString();
}

TEST_F(VqtoolLoad, UsageAndSetUpMistakesExitTwo) {
    // The cases, in order, are: no --database or --event-list; a Sarvik ID of ten characters; an
    // unknown option; an image path that does not exist; an unknown interface; neither --sarvik
    // nor --discover, made by cutting the bare "--sarvik" off Args({}); and --sarvik with
    // --discover.
    struct Case {
        QStringList args;
        const char* said;
    } cases[] = {
        {{"load", "--interface", "VQNET1", "--xif", Path("files/vq70.xif"), "--sarvik", "04A1B2C3D401"},
         "--database and --event-list are needed"},
        {Args({"04A1B2C3D4"}), "12 characters"},
        {Args({"04A1B2C3D401"}) << "--option"
                                << "3",
         "--option"},
        {QStringList(Args({"04A1B2C3D401"})).replaceInStrings(Path("files/app.apb"), Path("files/none.apb")),
         "no such file"},
        {QStringList(Args({"04A1B2C3D401"})).replaceInStrings("VQNET1", "NONE"), "interface \"NONE\""},
        {QStringList(Args({})).mid(0, Args({}).size() - 1), "--sarvik or --discover is required"},
        {Args({"04A1B2C3D401"}) << "--discover", "excludes"},
    };
    for (const Case& c : cases) {
        // The loop checks each case for exit 2 and for its own words in the error output.
        EXPECT_EQ(Run(c.args), 2) << c.said;
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
    }
}

TEST_F(VqtoolLoad, InterruptCancelsTheRunAndExitsThree) {
    SetField(78125);  // the image takes about three seconds on the wire
    // A body of 24 KiB is 196608 bits, about 2.5 s at 78125 bits per second, so the signal below
    // lands while the image is still on the wire.
    Write("files/app.apb", vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(24 * 1024, 4)));
    QProcess p;
    Start(p, Args({"04A1B2C3D401", "04A1B2C3D402"}));
    QString seen;
    // The signal is sent only once the image load has been announced.
    ASSERT_NO_FATAL_FAILURE(ReadUntil(p, "Loading application image to VQ #1...", seen));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    seen += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(seen.endsWith("Loading Cancelled.\n")) << seen.toStdString();
    // The cancel ends the run before VQ #2 is started.
    EXPECT_FALSE(seen.contains("VQ #2"));
    EXPECT_EQ(Report().at(0).toObject().value("failedStep").toString(), "LoadApplicationImage")
        << seen.toStdString() << QJsonDocument(Report()).toJson().toStdString();
}

// Every input file is checked before anything is opened or sent: a file
// that is not a readable regular file with something in it is named with its
// fault, exit 2, and nothing waits on a FIFO.
TEST_F(VqtoolLoad, InputFilesThatAreNotFilesAreNamedWithTheirFault) {
    // make creates a path that has the fault and gives false when this user cannot make it; for
    // example, an unreadable file cannot be made by a user who can read every file.
    struct Fault {
        const char* what;
        std::function<bool(const QString& path)> make;  // false: this fault cannot be made here
        const char* says;
    } faults[] = {
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }, "is a folder, not a file"},
        {"a FIFO", [](const QString& p) { return ::mkfifo(p.toLocal8Bit().constData(), 0600) == 0; },
         "is not a regular file"},
        {"an empty file",
         [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly);
         },
         "is empty"},
        {"an unreadable file",
         [](const QString& p) {
             QFile f(p);
             if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1) return false;
             f.close();
             ::chmod(p.toLocal8Bit().constData(), 0);
             return ::access(p.toLocal8Bit().constData(), R_OK) != 0;  // not for a user who reads all
         },
         "cannot be read"},
    };
    // options and given line up by index. An empty entry (--program, which Args does not pass)
    // means the option and path are appended instead of a path being replaced.
    const char* const options[] = {"--image", "--event-list", "--database", "--program", "--xif"};
    const QStringList given = {Path("files/app.apb"), Path("files/events.etl"), Path("files/site.q70"),
                               QString(), Path("files/vq70.xif")};
    int n = 0;
    for (const Fault& f : faults) {
        for (int k = 0; k < int(std::size(options)); ++k) {
            SCOPED_TRACE(std::string(f.what) + " as " + options[k]);
            // n counts across all faults, so every run gets a fresh path: files/hostile1,
            // files/hostile2 and so on.
            const QString path = Path(QStringLiteral("files/hostile%1").arg(++n));
            if (!f.make(path)) {
                std::printf("skipped: %s cannot be made by this user\n", f.what);
                // break skips the remaining options of this fault only; the next fault is still
                // tried.
                break;
            }
            QStringList args = Args({"04A1B2C3D401"});
            if (given[k].isEmpty())
                args << options[k] << path;
            else
                args.replaceInStrings(given[k], path);
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(Run(args), 2);
            // Opening a FIFO for reading waits for a writer, so a tool that opened it would hang;
            // the limit catches that.
            EXPECT_LT(timer.elapsed(), 60000);
            EXPECT_TRUE(err.contains(options[k])) << err.toStdString();
            EXPECT_TRUE(err.contains(path)) << err.toStdString();
            EXPECT_TRUE(err.contains(f.says)) << err.toStdString();
            // No log means the run never began.
            EXPECT_TRUE(LogText().isEmpty()) << "nothing ran";
        }
    }
    // The report's place is checked as well: it would be replaced, never read.
    for (const Fault& f : {faults[0], faults[1]}) {
        SCOPED_TRACE(f.what);
        const QString path = Path(QStringLiteral("files/report%1").arg(++n));
        ASSERT_TRUE(f.make(path));
        QStringList args = Args({"04A1B2C3D401"});
        // replaceInStrings swaps report.json's path for the faulty one that follows --json.
        args.replaceInStrings(Path("report.json"), path);
        EXPECT_EQ(Run(args), 2);
        EXPECT_TRUE(err.contains("--json")) << err.toStdString();
        EXPECT_TRUE(err.contains(f.says)) << err.toStdString();
    }
}

// A file larger than a VQ holds is refused on the command line with its
// size and the limit, exit 2, before any unit is touched, whether the field
// is in process or behind the vqsim daemon.
TEST_F(VqtoolLoad, FilesLargerThanAVqHoldsAreRefusedBeforeTheRun) {
    const auto hexProgram = [](std::size_t bytes) {  // an .x file decoding to `bytes` plus the zero byte
        return std::vector<std::uint8_t>(2 * (bytes - 1), '0');
    };
    // hexProgram(65537) writes 131072 '0' characters, which decode to 65536 bytes; with the zero
    // byte that is 65537 to send, one more than the 65536 of program memory.
    struct Case {
        const char* what;
        const char* option;
        const char* file;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    // 8 MiB is 8388608 bytes, and 4096 more makes 8392704, so each "over 8 MiB" case is past that
    // size as well as past the VQ's memory.
    const std::size_t over8MiB = (8u << 20) + 4096;
    // The body of 262145 bytes makes an image of 262177, 32 more, which is one over the limit of
    // 262176. The event list of 34*65537 bytes holds one record more than 65536, and 250000
    // records are 8500000 bytes, over 8 MiB.
    const std::vector<Case> cases{
        {"image over the application memory", "--image", "files/big.apb",
         vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(262145, 4)),
         "it is 262177 bytes, larger than the VQ's application memory of 262176 bytes"},
        {"image over 8 MiB", "--image", "files/huge.apb",
         vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(over8MiB, 4)),
         "larger than the VQ's application memory of 262176 bytes"},
        {"event list over its memory", "--event-list", "files/big.etl",
         std::vector<std::uint8_t>(34 * 65537, 0x11),
         "it holds 65537 records, more than the 65536 of the VQ's event list memory"},
        {"event list over 8 MiB", "--event-list", "files/huge.etl",
         std::vector<std::uint8_t>(34 * 250000, 0x11),
         "it holds 250000 records, more than the 65536 of the VQ's event list memory"},
        {"program over its memory", "--program", "files/big.x", hexProgram(65537),
         "it would send 65537 bytes, more than the VQ's program memory of 65536 bytes"},
        {"program over 8 MiB", "--program", "files/huge.x", hexProgram(over8MiB),
         "more than the VQ's program memory of 65536 bytes"},
    };
    // All the files are written once and used in both passes.
    for (const Case& c : cases) Write(c.file, c.bytes);

    const QString vqsim = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqsim";
    // The first pass uses the in-process field SetUp wrote, and the second writes the daemon's
    // endpoint over it. The daemon is made inside the loop and ends with its pass.
    for (const bool overTheDaemon : {false, true}) {
        std::unique_ptr<vqfield::DaemonProcess> daemon;
        QString id = "04A1B2C3D401";
        if (overTheDaemon) {
            daemon = std::make_unique<vqfield::DaemonProcess>(vqsim.toStdString(), 1);
            SetDaemonField(daemon->port());
            id = "04A100000001";
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (overTheDaemon ? " over the daemon" : " in process"));
            QDir(Path("install/Vq")).removeRecursively();
            QDir().mkpath(Path("install/Vq"));
            QStringList args = Args({id});
            // --program is not in Args, so it is appended; the image and event list replace the
            // paths Args passed.
            if (QString(c.option) == "--program")
                args << "--program" << Path(c.file);
            else
                args.replaceInStrings(
                    QString(c.option) == "--image" ? Path("files/app.apb") : Path("files/events.etl"),
                    Path(c.file));
            EXPECT_EQ(Run(args), 2) << err.toStdString();
            EXPECT_TRUE(err.contains(QString(c.option) + ": The ")) << err.toStdString();
            EXPECT_TRUE(err.contains(Path(c.file) + " cannot be loaded into a VQ: ")) << err.toStdString();
            EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
            // No line about setting a Sarvik ID means no unit was touched.
            EXPECT_FALSE(out.join('\n').contains("Setting sarvik id")) << out.join('\n').toStdString();
            if (daemon) {
                // Only over the daemon can the unit's memory be read afterwards, and it must still
                // be empty and unconfigured.
                const vqfield::UnitMemory m =
                    vqfield::Client(vqfield::Connect(daemon->endpoint())).Inspect(id.toStdString());
                EXPECT_TRUE(m.image.empty() && m.eventList.empty() && m.program.empty());
                EXPECT_FALSE(m.unit.configured);
            }
        }
    }
}

// SIGINT, SIGTERM and SIGHUP cancel the run as Ctrl-C does, from the first
// moment on: exit 3, the log closed with its end line, the report written.
TEST_F(VqtoolLoad, SignalsCancelTheRunAtAnyMoment) {
    Write("files/app.apb", vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(24 * 1024, 4)));
    struct Case {
        const char* when;
        int signal;
        int bitsPerSecond;
        const char* after;        // the line awaited before the signal; none: 10 ms after the start
        const char* cancelledIn;  // the step the report names, none when the run never began
    } cases[] = {
        {"SIGINT at 10 ms", SIGINT, 0, nullptr, nullptr},
        {"SIGINT mid-image", SIGINT, 78125, "Loading application image to VQ #1...", "LoadApplicationImage"},
        // The signal lands in the wait before the download or during it.
        {"SIGINT mid-database", SIGINT, 0, "Loading database into VQ #1...", "LoadDeviceContents"},
        {"SIGTERM mid-run", SIGTERM, 78125, "Loading application image to VQ #1...", "LoadApplicationImage"},
        {"SIGHUP mid-run", SIGHUP, 78125, "Loading application image to VQ #1...", "LoadApplicationImage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        QDir(Path("install/Vq")).removeRecursively();
        QDir().mkpath(Path("install/Vq"));
        QFile::remove(Path("report.json"));
        SetField(c.bitsPerSecond);
        QProcess p;
        QElapsedTimer started;
        // Signals are blocked in the child only for the 10 ms case, where the signal may come
        // before any of the program's code runs; it then waits for the program.
        Start(p, Args({"04A1B2C3D401", "04A1B2C3D402"}), c.after == nullptr);
        started.start();
        QString seen;
        if (c.after) {
            ASSERT_NO_FATAL_FAILURE(ReadUntil(p, QString::fromUtf8(c.after), seen));
        } else {
            // This spins until 10 ms have passed since the start, instead of sleeping.
            while (started.elapsed() < 10) {
            }
        }
        ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        seen += QString::fromUtf8(p.readAllStandardOutput());
        // A normal exit shows the program ended through its own code; a signal's default action
        // would have given a crash exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
        const QString log = LogText();
        EXPECT_TRUE(log.startsWith("Starting program at ")) << log.toStdString();
        EXPECT_TRUE(log.contains("\r\nEnding program at ")) << log.right(300).toStdString();
        QFile report(Path("report.json"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QJsonObject whole = QJsonDocument::fromJson(report.readAll()).object();
        // run is "cancelled" in every case, the 10 ms one included.
        EXPECT_EQ(whole.value("run").toString(), "cancelled");
        // The 10 ms case has no step, so the output ending and the step named are checked only
        // where a step was under way.
        if (c.cancelledIn) {
            EXPECT_TRUE(seen.endsWith("Loading Cancelled.\n")) << seen.toStdString();
            EXPECT_EQ(Report().at(0).toObject().value("failedStep").toString(), c.cancelledIn);
            EXPECT_FALSE(seen.contains("VQ #2")) << seen.toStdString();
        }
    }
}

// A second signal while the first is being acted on ends the program at
// once, and the log still gets its end line.
TEST_F(VqtoolLoad, ASecondSignalEndsTheProgramAtOnceClosingTheLog) {
    SetField(78125);
    Write("files/app.apb", vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(24 * 1024, 4)));
    QProcess p;
    Start(p, Args({"04A1B2C3D401", "04A1B2C3D402"}));
    QString seen;
    ASSERT_NO_FATAL_FAILURE(ReadUntil(p, "Loading application image to VQ #1...", seen));
    ::kill(pid_t(p.processId()), SIGTERM);
    ::kill(pid_t(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    // The second signal's notice goes to the error output.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("a second signal"));
    const QString log = LogText();
    // The log must end with its end line and a blank line, with exactly one end line, so the
    // second signal neither wrote it twice nor cut it off.
    EXPECT_TRUE(log.endsWith("\r\n\r\n")) << log.right(200).toStdString();
    EXPECT_EQ(log.count("Ending program at "), 1) << log.toStdString();
    EXPECT_TRUE(log.trimmed().split("\r\n").last().startsWith("Ending program at "))
        << log.right(200).toStdString();
}

// The hostile files of a load, and the command line's own mistakes: each is
// refused before the run with exit 2, and a unit that was loaded before
// keeps every byte it held.
TEST_F(VqtoolLoad, HostileFilesAndMistakesLeaveTheUnitAsItWas) {
    const QString vqsim = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqsim";
    vqfield::DaemonProcess daemon(vqsim.toStdString(), 1);
    SetDaemonField(daemon.port());
    const QString id = "04A100000001";
    // A full load comes first, so the unit holds memory that each refused run below must leave
    // byte for byte.
    ASSERT_EQ(Run(Args({id})), 0) << err.toStdString() << out.join('\n').toStdString();
    vqfield::Client client(vqfield::Connect(daemon.endpoint()));
    const vqfield::UnitMemory before = client.Inspect(id.toStdString());
    ASSERT_FALSE(before.database.empty());

    std::vector<std::uint8_t> site = ns2vq::EncodeFile(ns2vq::Q70File{});
    // cut drops the last 4 bytes of an encoded empty Q70 file, and flipped changes bit 3 (0x08) of
    // its second-to-last byte.
    std::vector<std::uint8_t> cut(site.begin(), site.end() - 4), flipped = site;
    flipped[flipped.size() - 2] ^= 0x08;
    // An empty says takes its text from ns2vq::VerifyFile below, so the test expects the same
    // wording for the fault that the verifier gives.
    struct Case {
        const char* what;
        const char* option;               // the option whose file is replaced, or added
        std::vector<std::uint8_t> bytes;  // written to files/hostile
        QStringList extra;                // or these arguments instead
        QString says;
    } cases[] = {
        {"program ZZ", "--program", {'Z', 'Z'}, {}, "it holds 'Z' at offset 0"},
        {"database cut short", "--database", cut, {}, ""},
        {"database bit-flipped", "--database", flipped, {}, ""},
        {"event list given as the database", "--database", std::vector<std::uint8_t>(34 * 17, 0x41), {}, ""},
        {"event list of 33 bytes",
         "--event-list",
         std::vector<std::uint8_t>(33, 1),
         {},
         "its 33 bytes are not a whole number of 34-byte records"},
        {"event list of 9 records",
         "--event-list",
         std::vector<std::uint8_t>(306, 1),
         {},
         "it holds 9 records; an event list has at least 10"},
        {"image of another device",
         "--image",
         vqfield::MakeApb("0102030405060708", vqfield::PatternBody(64, 1)),
         {},
         "image is for program ID 0102030405060708, not a VQ"},
        {"a Sarvik ID that is not hexadecimal", nullptr, {}, {"ZZZZZZZZZZZZ"}, "hexadecimal digit"},
        {"one VQ named three times", nullptr, {}, {id, id.toLower(), id}, "is given twice"},
        {"a report folder that does not exist",
         nullptr,
         {},
         {"--json", Path("nowhere/report.json")},
         "does not exist"},
        // Root may write anywhere the mode bits forbid; not into /proc.
        {"a report folder that cannot be written to",
         nullptr,
         {},
         {"--json", "/proc/report.json"},
         "cannot be written to"},
    };
    // 306 bytes are 9 records of 34, one under the ten an event list needs. The three IDs differ
    // only in letter case and are expected to count as one VQ given twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList args = Args({id});
        QString says = c.says;
        if (c.option) {
            const QString path = Path("files/hostile");
            Write("files/hostile", c.bytes);
            const QString option = c.option;
            // An option already in Args gets its path replaced, while --program, which is not
            // there, is appended with the path.
            const int at = args.indexOf(option);
            if (at >= 0)
                args[at + 1] = path;
            else
                args << option << path;
            if (says.isEmpty())  // as `ns2vq verify` names the fault
                says = QString::fromStdString(ns2vq::VerifyFile(path.toStdString()).reason);
            ASSERT_FALSE(says.isEmpty());
            // Every file fault is said after the path and this fixed phrase.
            says = path + " cannot be loaded into a VQ: " + says;
        } else if (c.extra.value(0) == "--json") {
            args.replaceInStrings(Path("report.json"), c.extra.value(1));
        } else {
            // Any other extras are the Sarvik IDs themselves.
            args = Args(c.extra);
        }
        EXPECT_EQ(Run(args), 2) << err.toStdString();
        EXPECT_TRUE(err.contains(says)) << err.toStdString();
        EXPECT_FALSE(out.join('\n').contains("Setting sarvik id")) << out.join('\n').toStdString();
        const vqfield::UnitMemory after = client.Inspect(id.toStdString());
        EXPECT_EQ(after.image, before.image);
        EXPECT_EQ(after.eventList, before.eventList);
        EXPECT_EQ(after.program, before.program);
        EXPECT_EQ(after.database, before.database);
        // raw.value with a default gives the same value on both sides when a key is missing from
        // both.
        EXPECT_EQ(after.unit.raw.value("nodeEnabled", false), before.unit.raw.value("nodeEnabled", false));
        EXPECT_EQ(after.unit.state, before.unit.state);
        EXPECT_EQ(after.unit.raw.value("imageLoads", -1), before.unit.raw.value("imageLoads", -1));
    }
}

// Where the log's line carries only a number, the output and the report
// also say why in words, and tell a failed image from a cancelled one.
TEST_F(VqtoolLoad, FailuresCarryTheirCauseInWords) {
    const QString vqsim = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqsim";
    vqfield::DaemonProcess daemon(vqsim.toStdString(), 1);
    SetDaemonField(daemon.port());
    const QString id = "04A100000001";
    vqfield::Client client(vqfield::Connect(daemon.endpoint()));
    struct Case {
        const char* what;
        vqfield::Json faults;
        const char* cause;
        const char* logLine;  // the line the log keeps as it was
        const char* words;    // in the reason
    } cases[] = {
        {"busy unit",
         {{"busyDbDownloads", 1000}},
         "transfer error",
         "Error: The VQ could not be downloaded.  File Transfer Error #16394\r\n",
         "busy"},
        {"image refused four times",
         {{"failImageLoads", 4}},
         "error",
         "Error: Failed to load into the VQ because of the error below:\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Repair comes before Break, so each case starts from a unit without the previous case's
        // faults.
        client.Repair(id.toStdString());
        client.Break(id.toStdString(), c.faults);
        QDir(Path("install/Vq")).removeRecursively();
        QDir().mkpath(Path("install/Vq"));
        // Exit 1, because the only VQ failed.
        EXPECT_EQ(Run(Args({id})), 1) << err.toStdString();
        const QJsonObject vq = Report().at(0).toObject();
        EXPECT_EQ(vq.value("cause").toString(), c.cause);
        const QString reason = vq.value("reason").toString();
        EXPECT_FALSE(reason.isEmpty());
        // The reason is in words, with no "#" number like the log's.
        EXPECT_FALSE(reason.contains('#')) << reason.toStdString();
        // The image case's words are empty, and contains("") is true, so only the other checks
        // apply to it.
        EXPECT_TRUE(reason.contains(c.words)) << reason.toStdString();
        // For example, the first case expects "VQ #1 04A100000001 failed (transfer error): "
        // followed by the reason.
        EXPECT_TRUE(out.contains(QString("VQ #1 %1 failed (%2): %3").arg(id, c.cause, reason)))
            << out.join('\n').toStdString();
        const QString log = LogText();
        EXPECT_TRUE(log.contains(c.logLine)) << log.toStdString();
        // The log keeps its own line, with no cause in parentheses.
        EXPECT_FALSE(log.contains(QString(c.cause) + "): ")) << log.toStdString();  // the log keeps its lines
    }
}

}  // namespace
