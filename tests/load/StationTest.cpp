// `vqtool load` over several interfaces at once: one worker per interface,
// in process and over vqsim daemons, as a script runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "StationView.h"
#include "VqtoolFiles.h"
#include "Watch.h"
#include "ns2vq/q70.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/daemon.h"

namespace {

// One interface handed to vqtool and the Sarvik IDs expected on it.
struct Interface {
    QString name;
    QString endpoint;  // "field:NAME": an in-process field of units, described below
    QStringList units;
    // Written only into a "field:" endpoint's description. The tests that need a run still in
    // progress when they act set it to 78125.
    int bitsPerSecond = 0;
};

// Fixture for running vqtool as a separate process. Each run works in a fresh temporary directory
// with the load files laid out, and writes report.json and one .vqlog under install/Vq there.
class Station : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // LayOutLoadFiles returns an empty string when it succeeds; anything else is the error
        // text.
        ASSERT_EQ(vqtooltest::LayOutLoadFiles(dir.path()), QString());
    }
    QString Path(const QString& relative) const { return dir.path() + "/" + relative; }
    void Write(const QString& relative, const std::vector<std::uint8_t>& bytes) {
        QFile f(Path(relative));
        // Truncate makes a shorter rewrite leave none of the old file's bytes behind.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    void WriteImage(std::size_t bytes) {
        // Rewrites the image with a larger pattern body. The kill and signal tests use 24 KiB so
        // the image step lasts until they act.
        Write("files/app.apb", vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(bytes, 4)));
    }
    std::vector<std::uint8_t> Read(const QString& relative) const {
        QFile f(Path(relative));
        // A file that cannot be opened reads as empty, so comparing it with a unit's memory fails
        // instead of throwing.
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }
    // The interface list, with the in-process fields as the demo's list describes them.
    void SetInterfaces(const std::vector<Interface>& list) {
        QJsonArray items;
        for (const Interface& i : list) {
            // Each entry carries its name, "nsi": true and its endpoint. Only "field:" endpoints
            // also get a field description, with the rate, a 200 ms answer timeout and one object
            // per unit.
            QJsonObject o{{"name", i.name}, {"nsi", true}, {"endpoint", i.endpoint}};
            if (i.endpoint.startsWith("field:")) {
                QJsonArray units;
                for (const QString& id : i.units) units.append(QJsonObject{{"sarvikId", id}});
                o.insert("field",
                         QJsonObject{
                             {"bitsPerSecond", i.bitsPerSecond}, {"answerTimeoutMs", 200}, {"units", units}});
            }
            items.append(o);
        }
        QFile f(Path("ovx/interfaces.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"interfaces", items}}).toJson());
    }
    // Every interface, and each unit as INTERFACE:ID (or --discover).
    QStringList Args(const std::vector<Interface>& list, bool discover) const {
        // Every run names the same four input files and asks for a JSON report under the temporary
        // directory.
        QStringList a = {"load",
                         "--xif",
                         Path("files/vq70.xif"),
                         "--event-list",
                         Path("files/events.etl"),
                         "--database",
                         Path("files/site.q70"),
                         "--image",
                         Path("files/app.apb"),
                         "--json",
                         Path("report.json")};
        for (const Interface& i : list) a << "--interface" << i.name;
        // With discovery, the units are not passed on the command line and only reach vqtool
        // through the interface list. Otherwise each becomes "--sarvik NAME:ID", for example
        // "--sarvik VQNET1:04A1B2C3D101".
        if (discover) return a << "--discover";
        for (const Interface& i : list)
            for (const QString& id : i.units) a << "--sarvik" << i.name + ":" + id;
        return a;
    }
    void Start(QProcess& p, const QStringList& args) {
        ASSERT_TRUE(vqtooltest::StartVqtool(p, args, vqtooltest::VqtoolEnvironment(dir.path())));
    }
    int Run(const QStringList& args) {
        QProcess p;
        Start(p, args);
        // Waits up to 240 s. stdout is split into lines in out, stderr is kept whole in err, and
        // the exit code is returned.
        EXPECT_TRUE(p.waitForFinished(240000));
        out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    QJsonObject Report() const {
        QFile f(Path("report.json"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QString LogText() const {
        const QStringList logs = QDir(Path("install/Vq")).entryList({"*.vqlog"});
        // Exactly one log file is expected. None or several read as empty, which makes the section
        // checks fail and lets the command-line test prove no log was written.
        if (logs.size() != 1) return {};
        QFile f(Path("install/Vq/") + logs[0]);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The log's section for one interface, empty when it is not there whole.
    QString Section(const QString& log, const QString& iface) const {
        // Example for VQNET1: the text strictly between "************************* Begin Interface
        // VQNET1\r\n" and the matching End line. It comes back empty if either marker is absent,
        // appears twice, or the end comes first.
        const QString begin = "************************* Begin Interface " + iface + "\r\n";
        const QString end = "************************* End Interface " + iface + "\r\n";
        const qsizetype from = log.indexOf(begin);
        const qsizetype to = log.indexOf(end);
        if (from < 0 || to < from || log.count(begin) != 1 || log.count(end) != 1) return {};
        return log.mid(from + begin.size(), to - from - begin.size());
    }
    // Every line of stdout comes from one interface, or is the station's total.
    void ExpectPrefixed(const std::vector<Interface>& list) const {
        for (const QString& line : out) {
            // Empty lines, including the one after the final newline, and the station's own total
            // lines carry no prefix.
            if (line.isEmpty() || line.startsWith("Load station: ")) continue;
            bool known = false;
            // The colon keeps "VQNET1" from matching a line of a longer name such as "VQNET10".
            for (const Interface& i : list) known = known || line.startsWith(i.name + ":");
            EXPECT_TRUE(known) << line.toStdString();
        }
    }
    // Each interface's units loaded, each record naming its interface, and
    // each interface's run whole in the log, in its own section.
    void ExpectAllLoaded(const std::vector<Interface>& list) {
        const QJsonObject report = Report();
        EXPECT_EQ(report.value("run").toString(), "completed");
        const QJsonArray vqs = report.value("vqs").toArray();
        int units = 0;
        const QString log = LogText();
        for (const Interface& i : list) {
            // Units are summed across interfaces to check the record count and the summary totals
            // below.
            units += int(i.units.size());
            QStringList loaded;
            // Only the records of this interface with outcome "loaded" are collected. Both sides
            // are sorted because workers may finish in any order.
            for (const QJsonValue& v : vqs)
                if (v.toObject().value("interface").toString() == i.name &&
                    v.toObject().value("outcome").toString() == "loaded")
                    loaded << v.toObject().value("sarvikId").toString();
            loaded.sort();
            QStringList wanted = i.units;
            wanted.sort();
            EXPECT_EQ(loaded, wanted) << i.name.toStdString();
            EXPECT_TRUE(out.contains(i.name + ": All VQs are loaded SUCCESSFULLY."))
                << out.join('\n').toStdString();
            const QString section = Section(log, i.name);
            EXPECT_TRUE(section.contains("************************* Begin Loading\r\n"))
                << i.name.toStdString();
            // Every interface in these tests has two units, so this line shows the worker reached
            // and finished its last unit.
            EXPECT_TRUE(section.contains("Loaded database into VQ #2 successfully.\r\n"))
                << section.toStdString();
            EXPECT_TRUE(section.contains("************************* End Loading\r\n"));
            EXPECT_FALSE(section.contains("Starting program at")) << "the worker's own frame is left out";
        }
        // One record per unit: none missing and none extra.
        EXPECT_EQ(vqs.size(), units);
        const QJsonObject summary = report.value("summary").toObject();
        EXPECT_EQ(summary.value("loaded").toInt(), units);
        EXPECT_EQ(summary.value("failed").toInt(), 0);
        EXPECT_GT(summary.value("unitsPerHour").toDouble(), 0.0);
        // The station's own start and end lines frame the whole log. The worker frames are left
        // out, as the check above requires.
        EXPECT_TRUE(log.startsWith("Starting program at ")) << log.left(200).toStdString();
        EXPECT_TRUE(log.contains("\r\nEnding program at "));
        ExpectPrefixed(list);
    }

    QTemporaryDir dir;
    QStringList out;
    QString err;
};

// Builds count in-process interfaces with two units each. For n = 2 this gives "VQNET2" on
// "field:station2" with units 04A1B2C3D201 and 04A1B2C3D202.
std::vector<Interface> InProcess(int count) {
    std::vector<Interface> list;
    for (int n = 1; n <= count; ++n)
        list.push_back({QStringLiteral("VQNET%1").arg(n),
                        QStringLiteral("field:station%1").arg(n),
                        {QStringLiteral("04A1B2C3D%1%2").arg(n).arg("01"),
                         QStringLiteral("04A1B2C3D%1%2").arg(n).arg("02")},
                        0});
    return list;
}

TEST_F(Station, SeveralInterfacesInProcessLoadEveryUnit) {
    struct Case {
        int interfaces;
        bool discover;
    } cases[] = {{2, false}, {4, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 interfaces%2")
                         .arg(c.interfaces)
                         .arg(c.discover ? ", discovered" : "")
                         .toStdString());
        // The log directory is emptied for each case, so LogText finds this run's single log and
        // each section appears once.
        QDir(Path("install/Vq")).removeRecursively();
        QDir().mkpath(Path("install/Vq"));
        const std::vector<Interface> list = InProcess(c.interfaces);
        SetInterfaces(list);
        ASSERT_EQ(Run(Args(list, c.discover)), 0) << err.toStdString() << out.join('\n').toStdString();
        ExpectAllLoaded(list);
    }
}

// The same units on several vqsim daemons, one per interface; what each
// unit holds is compared with the files.
TEST_F(Station, OverDaemonsEveryUnitHoldsTheFiles) {
    // VQ_TEST_BIN_DIR locates the vqsim binary that each DaemonProcess starts.
    const std::string vqsim = qgetenv("VQ_TEST_BIN_DIR").toStdString() + "/vqsim";
    for (const int count : {2, 4}) {
        SCOPED_TRACE(count);
        QDir(Path("install/Vq")).removeRecursively();
        QDir().mkpath(Path("install/Vq"));
        std::vector<std::unique_ptr<vqfield::DaemonProcess>> daemons;
        std::vector<Interface> list;
        for (int n = 1; n <= count; ++n) {
            daemons.push_back(std::make_unique<vqfield::DaemonProcess>(vqsim, 2));
            // Every daemon is its own field, so the same two IDs can appear on each interface.
            list.push_back({QStringLiteral("NET%1").arg(n),
                            QString::fromStdString(daemons.back()->endpoint()),
                            {"04A100000001", "04A100000002"},
                            0});
        }
        SetInterfaces(list);
        // The four-interface run uses discovery and the two-interface run passes named units.
        ASSERT_EQ(Run(Args(list, count == 4)), 0) << err.toStdString() << out.join('\n').toStdString();
        ExpectAllLoaded(list);
        // After the run, every unit's image, event list and database are compared byte for byte
        // with the files that were loaded.
        for (std::size_t n = 0; n < daemons.size(); ++n) {
            vqfield::Client client(vqfield::Connect(daemons[n]->endpoint()));
            for (const QString& id : list[n].units) {
                const vqfield::UnitMemory m = client.Inspect(id.toStdString());
                EXPECT_EQ(m.image, Read("files/app.apb")) << list[n].name.toStdString();
                EXPECT_EQ(m.eventList, Read("files/events.etl"));
                EXPECT_EQ(m.database, Read("files/site.q70"));
            }
        }
    }
}

// A daemon that dies mid-run fails its interface's units with the cause;
// the other interface finishes.
TEST_F(Station, ADaemonKilledMidRunFailsOnlyItsUnits) {
    const std::string vqsim = qgetenv("VQ_TEST_BIN_DIR").toStdString() + "/vqsim";
    vqfield::DaemonProcess good(vqsim, 2), doomed(vqsim, 2);
    // Only the doomed daemon is slowed, so its image step is still running when it is killed while
    // the good one can finish.
    vqfield::Client(vqfield::Connect(doomed.endpoint())).SetRate(1, 78125);
    WriteImage(24 * 1024);
    const std::vector<Interface> list = {
        {"GOOD", QString::fromStdString(good.endpoint()), {"04A100000001", "04A100000002"}, 0},
        {"DOOMED", QString::fromStdString(doomed.endpoint()), {"04A100000001", "04A100000002"}, 0}};
    SetInterfaces(list);
    QProcess p;
    Start(p, Args(list, false));
    QString seen;
    // Reads stdout until the doomed interface starts VQ #1's image, giving up after 30 s with no
    // output.
    while (!seen.contains("DOOMED: Loading application image to VQ #1...") && p.waitForReadyRead(30000))
        seen += QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(seen.contains("DOOMED: Loading application image to VQ #1...")) << seen.toStdString();
    doomed.Kill();
    ASSERT_TRUE(p.waitForFinished(120000));
    seen += QString::fromUtf8(p.readAllStandardOutput());
    out = seen.split('\n');
    // Exit code 1 is expected when the run completes with some units failed.
    EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("GOOD: All VQs are loaded SUCCESSFULLY.")) << seen.toStdString();
    EXPECT_TRUE(
        out.contains("DOOMED: The following VQs failed. Press Wink Failed to find out which ones failed."))
        << seen.toStdString();
    const QJsonArray vqs = Report().value("vqs").toArray();
    // Failed units still get records, so there are four, two per interface.
    ASSERT_EQ(vqs.size(), 4);
    for (const QJsonValue& v : vqs) {
        const QJsonObject o = v.toObject();
        if (o.value("interface").toString() == "GOOD") {
            EXPECT_EQ(o.value("outcome").toString(), "loaded");
        } else {
            EXPECT_EQ(o.value("outcome").toString(), "failed");
            EXPECT_FALSE(o.value("message").toString().isEmpty()) << "the cause is named";
        }
    }
    EXPECT_EQ(Report().value("summary").toObject().value("loaded").toInt(), 2);
    ExpectPrefixed(list);
}

// An interface that cannot be used is refused in its own worker: its units
// fail with that said, the others load; all refused is a set-up error.
TEST_F(Station, AnInterfaceThatCannotBeUsedFailsOnlyItsUnits) {
    // With one usable interface the run ends with exit 1. With none it is a set-up error, exit 2.
    struct Case {
        int usable;
        int exit;
    } cases[] = {{1, 1}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usable);
        std::vector<Interface> list = InProcess(2);
        // From index usable onward, interfaces get an endpoint on port 1 of the local host, which
        // the test expects cannot be used.
        for (int n = c.usable; n < 2; ++n) list[std::size_t(n)].endpoint = "tcp:127.0.0.1:1";
        SetInterfaces(list);
        EXPECT_EQ(Run(Args(list, false)), c.exit) << err.toStdString();
        // VQNET2 is refused in both cases, so its message is always checked. VQNET1's refusal in
        // the second case is seen only through its records.
        EXPECT_TRUE(
            err.contains("VQNET2: vqtool: the temporary database could not be opened on the interface"))
            << err.toStdString();
        for (const QJsonValue& v : Report().value("vqs").toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value("interface").toString() == "VQNET1" && c.usable == 1) {
                EXPECT_EQ(o.value("outcome").toString(), "loaded");
            } else {
                EXPECT_EQ(o.value("outcome").toString(), "failed");
                // A refused interface's units fail with the worker's exit code 2 named, since that
                // worker ended before loading any unit.
                EXPECT_TRUE(o.value("message").toString().contains("exit 2 before loading"))
                    << o.value("message").toString().toStdString();
            }
        }
        EXPECT_EQ(Report().value("vqs").toArray().size(), 4);
    }
}

// A worker that dies (killed outright, as a crash would end it) fails its
// own units with the cause; the other worker finishes.
TEST_F(Station, AWorkerThatDiesFailsOnlyItsUnits) {
    WriteImage(24 * 1024);
    std::vector<Interface> list = InProcess(2);
    // Only VQNET2 is slowed, so it is still in its first image when its worker is killed.
    list[1].bitsPerSecond = 78125;
    SetInterfaces(list);
    QProcess p;
    Start(p, Args(list, false));
    QString seen;
    while (!seen.contains("VQNET2: Loading application image to VQ #1...") && p.waitForReadyRead(30000))
        seen += QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(seen.contains("VQNET2: Loading application image to VQ #1...")) << seen.toStdString();
    // The lock file of the worker's temporary database names its process.
    QFile lock(Path("tmp/vaquor/~~~td-VQNET2.lock"));
    // The worker's PID is read from the first line of its temporary database's lock file.
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const qint64 worker = lock.readLine().trimmed().toLongLong();
    ASSERT_GT(worker, 0);
    ::kill(pid_t(worker), SIGKILL);
    // SIGKILL cannot be caught, so the worker writes nothing more. The station itself must report
    // "signal 9" and close that worker's section.
    ASSERT_TRUE(p.waitForFinished(120000));
    seen += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(seen.contains("VQNET1: All VQs are loaded SUCCESSFULLY.")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("VQNET2: The worker ended by signal 9")) << seen.toStdString();
    const QJsonObject report = Report();
    for (const QJsonValue& v : report.value("vqs").toArray()) {
        const QJsonObject o = v.toObject();
        const bool doomed = o.value("interface").toString() == "VQNET2";
        EXPECT_EQ(o.value("outcome").toString(), doomed ? "failed" : "loaded");
        if (doomed) {
            EXPECT_TRUE(o.value("message").toString().startsWith("The worker ended by signal 9"));
        }
    }
    EXPECT_EQ(report.value("vqs").toArray().size(), 4);
    // Section returns text only when both of VQNET2's markers appear once. This proves the station
    // closed the section even though the worker died inside it.
    const QString section = Section(LogText(), "VQNET2");
    EXPECT_TRUE(section.contains("Loading application image to VQ #1...\r\n")) << LogText().toStdString();
    EXPECT_TRUE(section.contains("The worker ended by signal 9"));
}

// Ctrl-C (or SIGTERM) to the station cancels every worker: exit 3, each
// interface's section closed, the log's end line, the report written.
TEST_F(Station, ASignalCancelsEveryWorker) {
    WriteImage(24 * 1024);
    std::vector<Interface> list = InProcess(2);
    // Both interfaces are slowed, so both are in VQ #1's image when the signal arrives.
    for (Interface& i : list) i.bitsPerSecond = 78125;
    SetInterfaces(list);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QDir(Path("install/Vq")).removeRecursively();
        QDir().mkpath(Path("install/Vq"));
        // The old report is removed so the checks read this run's report.
        QFile::remove(Path("report.json"));
        QProcess p;
        Start(p, Args(list, false));
        QString seen;
        const auto bothLoading = [&] {
            return seen.contains("VQNET1: Loading application image to VQ #1...") &&
                   seen.contains("VQNET2: Loading application image to VQ #1...");
        };
        while (!bothLoading() && p.waitForReadyRead(30000))
            seen += QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(bothLoading()) << seen.toStdString();
        ::kill(pid_t(p.processId()), signal);
        // SIGINT and SIGTERM are each sent to the station only after both workers have started VQ
        // #1's image.
        ASSERT_TRUE(p.waitForFinished(60000));
        seen += QString::fromUtf8(p.readAllStandardOutput());
        // A normal exit with code 3 means the station handled the signal and cancelled its workers
        // instead of being ended by it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
        const QString log = LogText();
        for (const Interface& i : list) {
            EXPECT_TRUE(seen.contains(i.name + ": Loading Cancelled.\n")) << seen.toStdString();
            const QString section = Section(log, i.name);
            EXPECT_TRUE(section.contains("Loading Cancelled.\r\n")) << log.toStdString();
            EXPECT_TRUE(section.contains("************************* End Loading\r\n"));
        }
        EXPECT_TRUE(log.contains("\r\nEnding program at ")) << log.right(300).toStdString();
        const QJsonObject report = Report();
        EXPECT_EQ(report.value("run").toString(), "cancelled");
        EXPECT_EQ(report.value("vqs").toArray().size(), 4);
        // Both interfaces were cancelled during their first unit, so nothing counts as loaded.
        EXPECT_EQ(report.value("summary").toObject().value("loaded").toInt(), 0);
    }
}

TEST_F(Station, CommandLineMistakesAreRefusedBeforeAnythingRuns) {
    const std::vector<Interface> list = InProcess(2);
    SetInterfaces(list);
    // Base arguments with no interfaces; each case adds its own --interface and --sarvik options.
    const QStringList base = Args({}, false);
    struct Case {
        QStringList extra;
        const char* says;
    } cases[] = {
        {{"--interface", "VQNET1", "--interface", "VQNET2", "--sarvik", "04A1B2C3D101"}, "as INTERFACE:ID"},
        {{"--interface", "VQNET1", "--interface", "VQNET2", "--sarvik", "VQNET3:04A1B2C3D101"},
         "no --interface \"VQNET3\""},
        {{"--interface", "VQNET1", "--interface", "vqnet1", "--sarvik", "VQNET1:04A1B2C3D101"},
         "given twice"},
        {{"--interface", "VQNET1", "--interface", "VQNET2", "--sarvik", "VQNET1:04A1B2C3D101"},
         "\"VQNET2\" has no --sarvik"},
        {{"--interface", "VQNET1", "--sarvik", "VQNET2:04A1B2C3D101"}, "no --interface \"VQNET2\""},
        {{"--interface", "VQNET1", "--interface", "VQNET2", "--sarvik", "VQNET1:04A1"}, "12 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        QFile::remove(Path("report.json"));
        // Every mistake gives exit code 2 before any report or log is written.
        EXPECT_EQ(Run(base + c.extra), 2);
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("report.json")));
        EXPECT_TRUE(LogText().isEmpty());
    }
}

// One interface takes its units as INTERFACE:ID too, and loads as before.
TEST_F(Station, OneInterfaceTakesNamedUnits) {
    const std::vector<Interface> list = InProcess(1);
    SetInterfaces(list);
    ASSERT_EQ(Run(Args(list, false)), 0) << err.toStdString();
    // With one interface the summary line is matched without a name prefix, so ExpectPrefixed is
    // not used here.
    EXPECT_TRUE(out.contains("All VQs are loaded SUCCESSFULLY.")) << out.join('\n').toStdString();
    EXPECT_EQ(Report().value("vqs").toArray().size(), 2);
}

// What the watch loads next, as units come and go. "+" loads, "-" fails
// the unit named; any other step is a discovery finding those units.
TEST(WatchQueue, EachUnitOnceWhilePluggedInAndAgainWhenPluggedBack) {
    // One step fed to the queue: a discovery with its expected results, or the end of a load.
    struct Step {
        QString act;  // "found", "+", "-"
        QStringList ids;
        QString next;         // after a discovery: the unit to load next
        QStringList skipped;  // after a discovery: units gone before their turn
    };
    struct Case {
        const char* what;
        bool retry;
        std::vector<Step> steps;
    } cases[] = {
        {"in the order found, each once",
         false,
         {{"found", {"A", "B"}, "A", {}},
          {"+", {"A"}, {}, {}},
          {"found", {"B", "C"}, "B", {}},
          {"+", {"B"}, {}, {}},
          {"found", {"C", "B"}, "C", {}}}},
        {"a unit gone before its turn is skipped",
         false,
         {{"found", {"A", "B", "C"}, "A", {}}, {"+", {"A"}, {}, {}}, {"found", {"A", "C"}, "C", {"B"}}}},
        {"a failed unit waits to be plugged back",
         false,
         {{"found", {"A"}, "A", {}},
          {"-", {"A"}, {}, {}},
          {"found", {"A"}, {}, {}},
          {"found", {}, {}, {}},
          {"found", {"A"}, "A", {}}}},
        {"a loaded unit that stays unconfigured is not loaded again",
         false,
         {{"found", {"A"}, "A", {}}, {"+", {"A"}, {}, {}}, {"found", {"A"}, {}, {}}}},
        {"with retry a failed unit is tried again",
         true,
         {{"found", {"A", "B"}, "A", {}},
          {"-", {"A"}, {}, {}},
          {"found", {"A", "B"}, "B", {}},
          {"+", {"B"}, {}, {}},
          {"found", {"A", "B"}, "A", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag turns retry on: a failed unit can be tried again without being unplugged.
        CWatchQueue queue(c.retry);
        for (const Step& s : c.steps) {
            // "+" and "-" end the first named unit's load as success or failure. Every other step
            // is a discovery: Discovered returns the units skipped, and Next returns the unit to
            // load next, empty when none.
            if (s.act == "+" || s.act == "-") {
                queue.Ended(s.ids.front(), s.act == "+");
                continue;
            }
            // Trace of the retry case: after A fails, discovery of A and B gives B first. Once B
            // is loaded, the next discovery gives A again.
            EXPECT_EQ(queue.Discovered(s.ids), s.skipped) << s.ids.join(',').toStdString();
            EXPECT_EQ(queue.Next(), s.next) << s.ids.join(',').toStdString();
        }
    }
}

// Watch mode over vqsim daemons: units added while it runs are loaded as they
// appear, a failed unit is not tried again until it is plugged back, and
// Ctrl-C ends it with every section closed and the report written.
TEST_F(Station, WatchLoadsUnitsAsTheyArePluggedIn) {
    const std::string vqsim = qgetenv("VQ_TEST_BIN_DIR").toStdString() + "/vqsim";
    // Daemon a holds unit 04A100000001 at start, which the first await relies on. Daemon b gets
    // its unit only after the watch has begun.
    vqfield::DaemonProcess a(vqsim, 1), b(vqsim, 0);
    vqfield::Client fieldA(vqfield::Connect(a.endpoint())), fieldB(vqfield::Connect(b.endpoint()));
    const std::vector<Interface> list = {{"A", QString::fromStdString(a.endpoint()), {}, 0},
                                         {"B", QString::fromStdString(b.endpoint()), {}, 0}};
    SetInterfaces(list);
    QStringList args = Args(list, false);
    args << "--watch";
    QProcess p;
    Start(p, args);
    QString seen;
    // Reads stdout until the line appears, giving up after 30 s of silence. It returns whether the
    // line was seen.
    const auto await = [&](const QString& line) {
        while (!seen.contains(line) && p.waitForReadyRead(30000))
            seen += QString::fromUtf8(p.readAllStandardOutput());
        return seen.contains(line);
    };
    ASSERT_TRUE(await("A: Loaded VQ 04A100000001.")) << seen.toStdString();
    // A unit added on B while the watch runs must be found and loaded.
    fieldB.AddUnit(vqfield::kVq70ProgramId, 1, "04A1000000B1");
    ASSERT_TRUE(await("B: Loaded VQ 04A1000000B1.")) << seen.toStdString();

    // A unit that refuses commissioning (broken long before the watch gets
    // that far) fails once and stays plugged in.
    fieldA.AddUnit(vqfield::kVq70ProgramId, 1, "04A1000000A2");
    // The unit is broken so it refuses commissioning; the watch should fail it once.
    fieldA.Break("04A1000000A2", {{"refuseCommission", true}});
    ASSERT_TRUE(await("A: FAILED VQ 04A1000000A2: ")) << seen.toStdString();
    // Later units are loaded, the failed one is left alone...
    fieldA.AddUnit(vqfield::kVq70ProgramId, 1, "04A1000000A3");
    ASSERT_TRUE(await("A: Loaded VQ 04A1000000A3.")) << seen.toStdString();
    // Still plugged in, the failed unit is not tried again while A3 loads.
    EXPECT_EQ(seen.count("A: FAILED VQ 04A1000000A2"), 1) << seen.toStdString();
    // ... until it is unplugged and plugged back, sound this time.
    fieldA.RemoveUnit("04A1000000A2");
    // A unit plugged in after it is found by a discovery that missed it.
    fieldA.AddUnit(vqfield::kVq70ProgramId, 1, "04A1000000A4");
    // A4 is plugged in after A2 was removed and must be loaded by a later discovery.
    ASSERT_TRUE(await("A: Loaded VQ 04A1000000A4.")) << seen.toStdString();
    // Plugged back after its removal, A2 is expected to load this time.
    fieldA.AddUnit(vqfield::kVq70ProgramId, 1, "04A1000000A2");
    ASSERT_TRUE(await("A: Loaded VQ 04A1000000A2.")) << seen.toStdString();

    ::kill(pid_t(p.processId()), SIGINT);
    // SIGINT ends the watch with exit code 3, the same as a cancelled run.
    ASSERT_TRUE(p.waitForFinished(60000));
    seen += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
    const QString log = LogText();
    for (const char* iface : {"A", "B"}) EXPECT_FALSE(Section(log, iface).isEmpty()) << log.toStdString();
    EXPECT_TRUE(log.contains("\r\nEnding program at "));
    const QJsonObject report = Report();
    EXPECT_EQ(report.value("run").toString(), "cancelled");
    QStringList records;
    for (const QJsonValue& v : report.value("vqs").toArray())
        records << v.toObject().value("interface").toString() + ":" +
                       v.toObject().value("sarvikId").toString() + ":" +
                       v.toObject().value("outcome").toString();
    records.sort();
    // A2 has two records, its failure and its later load. Both are kept and sorted with the rest.
    EXPECT_EQ(records,
              (QStringList{"A:04A100000001:loaded", "A:04A1000000A2:failed", "A:04A1000000A2:loaded",
                           "A:04A1000000A3:loaded", "A:04A1000000A4:loaded", "B:04A1000000B1:loaded"}));
    // Six records less the one failure gives five loaded.
    EXPECT_EQ(report.value("summary").toObject().value("loaded").toInt(), 5);
    EXPECT_EQ(fieldA.Inspect("04A1000000A3").image, Read("files/app.apb"));
    EXPECT_EQ(fieldB.Inspect("04A1000000B1").database, Read("files/site.q70"));
}

// The live line of an interface, from the worker's lines and transfers as
// they come: the unit, the step, the bar, the counts and the rate.
TEST(StationView, TheLiveLineFollowsTheWorker) {
    // One input to the live state and the exact line expected after it.
    struct Event {
        QString line;                       // a worker line, or empty for a transfer
        std::uint64_t sent = 0, total = 0;  // the transfer
        qint64 atMs = 0;
        QString shows;  // what the live line reads after it
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
    } cases[] = {
        {"a batch",
         {{"Load both application image and compressed database...", 0, 0, 0,
           "NI: Load both application image and compressed database... | done 0, failed 0 | -"},
          {"Loading application image to VQ #1...", 0, 0, 1000,
           "NI: VQ #1 | Loading application image to VQ #1... | done 0, failed 0 | 0.0 kbit/s"},
          {"", 4000, 16000, 1000,
           "NI: VQ #1 | Loading application image to VQ #1... [###.........] 25% | done 0, failed 0 | 32.0 "
           "kbit/s"},
          {"", 16000, 16000, 2000,
           "NI: VQ #1 | Loading application image to VQ #1... | done 0, failed 0 | 64.0 kbit/s"},
          {"Loaded application image to VQ #1 successfully.", 0, 0, 2000,
           "NI: VQ #1 | Loaded application image to VQ #1 successfully. | done 0, failed 0 | 64.0 kbit/s"},
          // Its last report, late, is not counted twice.
          {"", 16000, 16000, 2000,
           "NI: VQ #1 | Loaded application image to VQ #1 successfully. | done 0, failed 0 | 64.0 kbit/s"},
          {"Loading application image to VQ #2...", 0, 0, 2000,
           "NI: VQ #2 | Loading application image to VQ #2... | done 1, failed 0 | 64.0 kbit/s"},
          {"Failed to load application image to VQ #2 because of the error below:", 0, 0, 2000,
           "NI: VQ #2 | Loading application image to VQ #2... | done 1, failed 0 | 64.0 kbit/s"},
          {"Setting sarvik id of the VQs...", 0, 0, 2000,
           "NI: VQ #2 | Setting sarvik id of the VQs... | done 1, failed 0 | 64.0 kbit/s"},
          {"Loading application image to VQ #3...", 0, 0, 4000,
           "NI: VQ #3 | Loading application image to VQ #3... | done 1, failed 1 | 32.0 kbit/s"}}},
        {"a watch names its unit",
         {{"Loading VQ 04A1B2C3D401...", 0, 0, 0,
           "NI: 04A1B2C3D401 | Loading VQ 04A1B2C3D401... | done 0, failed 0 | -"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveState state;
        state.iface = "NI";
        for (const Event& e : c.events) {
            if (e.line.isEmpty())
                NoteTransfer(state, e.sent, e.total);
            else
                NoteWorkerLine(state, e.line);
            // Each line is built at width 200. Rates are bytes so far over elapsed time: 4000
            // bytes at 1000 ms is 32.0 kbit/s, and 16000 at 2000 ms is 64.0. The bar shows only
            // while a transfer is incomplete: 25% fills 3 of 12 cells. done and failed change only
            // when the next VQ starts.
            EXPECT_EQ(LiveLine(state, e.atMs, 200), e.shows) << e.line.toStdString();
        }
    }
    LiveState narrow;
    narrow.iface = "NI";
    narrow.step = QString(100, 'x');
    // A 100-character step at width 40 is cut so the whole line is exactly 40 characters.
    EXPECT_EQ(LiveLine(narrow, 0, 40).size(), 40);

    struct Kind {
        const char* line;
        WorkerLine kind;
    } kinds[] = {{"Loading event list into VQ #1...", WorkerLine::Step},
                 {"Loaded event list into VQ #1 successfully.", WorkerLine::Step},
                 {"", WorkerLine::Skip},
                 {"Failed to commission VQ #1 because of the error below:", WorkerLine::Scroll},
                 {"All VQs are loaded SUCCESSFULLY.", WorkerLine::Scroll},
                 {"Loaded VQ 04A1B2C3D401.", WorkerLine::Scroll}};
    // Progress lines are Step kinds, empty lines are skipped, and failures, summaries and watch
    // results are Scroll kinds.
    for (const Kind& k : kinds) EXPECT_EQ(ClassifyWorkerLine(k.line), k.kind) << k.line;
}

}  // namespace
