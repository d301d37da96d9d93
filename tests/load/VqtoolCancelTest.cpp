// Ctrl-C during a transfer of `vqtool load`, the unit in a vqsim daemon so
// that its memory can be read after the program has ended: the transfer
// stops, the program ends soon with exit 3, and the unit keeps what it held,
// its node object enabled and offline.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <random>

#include "SpreadDatabase.h"
#include "VqtoolFiles.h"
#include "ns2vq/q70.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/daemon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets its own temporary folder, a vqsim daemon, a client connected to it and one unit
// added through that client; the tool reaches the unit through the interface VQNET1 that SetUp
// writes into ovx/interfaces.json.
class VqtoolCancel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // These are the same folders the other load tests use. Only the two interface files are
        // copied here; the image, event list and database are written by the test itself before
        // each run.
        for (const char* sub : {"ovx", "tmp", "install/Vq", "files"}) QDir().mkpath(Path(sub));
        const QString demo =
            QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + "/demo/Import/Quillane/vq/Version 1.0/";
        ASSERT_TRUE(QFile::copy(demo + "vq70.xif", Path("files/vq70.xif")));
        ASSERT_TRUE(QFile::copy(demo + "vq70.xfb", Path("files/vq70.xfb")));
        daemon =
            std::make_unique<vqfield::DaemonProcess>(qgetenv("VQ_TEST_BIN_DIR").toStdString() + "/vqsim", 0);
        // The client stays connected for the whole test, because the test later changes the rate
        // through it and reads the unit's memory after the tool has ended.
        client = std::make_unique<vqfield::Client>(vqfield::Connect(daemon->endpoint()));
        client->SetAnswerTimeout(200);
        // id is the Sarvik ID the unit was given, and Start passes it after --sarvik.
        id = client->AddUnit(vqfield::kVq70ProgramId);
        QFile f(Path("ovx/interfaces.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The interface's endpoint is the daemon's own, so the tool and the client reach the same
        // unit.
        f.write(QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "%1"}]})")
                    .arg(QString::fromStdString(daemon->endpoint()))
                    .toUtf8());
    }
    QString Path(const QString& relative) const { return dir.path() + "/" + relative; }
    void Write(const QString& relative, const Bytes& bytes) {
        QFile f(Path(relative));
        // Truncate is needed because events.etl and site.q70 are each written twice: the longer
        // files of the cancelled runs replace the short ones of the first run.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // An ASSERT failing in here leaves only Start; the calling test goes on with a process that
    // did not start.
    void Start(QProcess& p) {
        ASSERT_TRUE(vqtooltest::StartVqtool(p,
                                            QStringList{"load", "--interface", "VQNET1"} +
                                                vqtooltest::LoadFileArgs(dir.path()) +
                                                QStringList{"--sarvik", QString::fromStdString(id)},
                                            vqtooltest::VqtoolEnvironment(dir.path())));
    }

    QTemporaryDir dir;
    std::unique_ptr<vqfield::DaemonProcess> daemon;
    std::unique_ptr<vqfield::Client> client;
    std::string id;
};

TEST_F(VqtoolCancel, InterruptDuringATransferKeepsWhatTheUnitHeld) {
    Write("files/app.apb", vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(2048, 4)));
    // The first run loads small files so the unit holds a known state to compare against. The
    // event list is 17 records of 34 bytes, which is 578 bytes; byte k is k*7+3 cut to eight bits,
    // so k=37 gives 262, stored as 6.
    Bytes events(17 * 34);
    for (std::size_t k = 0; k < events.size(); ++k) events[k] = std::uint8_t(k * 7 + 3);
    Write("files/events.etl", events);
    Write("files/site.q70", SpreadDatabase(2));
    {
        QProcess first;
        Start(first);
        // The first load must end with 0 within a minute before the memory read below can serve as
        // the state to keep.
        ASSERT_TRUE(first.waitForFinished(60000));
        ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    }
    // before holds what a finished load left, and each cancelled run must leave the same bytes in
    // the area it was writing.
    const vqfield::UnitMemory before = client->Inspect(id);
    ASSERT_EQ(before.eventList, events);

    // Longer files, each about thirty seconds on the wire at the rate set below.
    Bytes longEvents(700 * 34);
    // These are 700 records, or 23800 bytes, with another pattern (k*13+1), so any part of them
    // landing in the unit would differ from the 578 bytes before.
    for (std::size_t k = 0; k < longEvents.size(); ++k) longEvents[k] = std::uint8_t(k * 13 + 1);
    Write("files/events.etl", longEvents);
    const Bytes longDatabase = SpreadDatabase(1300);
    Write("files/site.q70", longDatabase);
    // This guards that the longer database is big enough for its transfer to still be under way
    // when the signal comes.
    ASSERT_GT(longDatabase.size(), 20000u);

    // Each case names the line after which Ctrl-C is sent and, as a pointer to a member, the
    // memory area whose transfer that line begins; the check below reads that member from both
    // snapshots.
    struct Case {
        const char* line;  // Ctrl-C as soon as this is shown
        const Bytes vqfield::UnitMemory::*kept;
    } cases[] = {
        {"Loading event list into the VQ...", &vqfield::UnitMemory::eventList},
        {"Loading database into the VQ...", &vqfield::UnitMemory::database},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Every case starts from the same rate setting, and it is changed only after the awaited
        // line has been read, right before the signal.
        client->SetRate(1, 0);
        QProcess p;
        Start(p);
        QString seen;
        // waitForReadyRead gives false on its 30-second timeout or once the program has ended,
        // which stops the loop; the assertion after it then shows what was read.
        while (!seen.contains(c.line) && p.waitForReadyRead(30000))
            seen += QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(seen.contains(c.line)) << seen.toStdString();
        client->SetRate(1, 6400);
        ::kill(pid_t(p.processId()), SIGINT);
        // The timer starts right after the signal, so the limit below measures only how long the
        // cancel takes.
        QElapsedTimer sinceInterrupt;
        sinceInterrupt.start();
        ASSERT_TRUE(p.waitForFinished(30000));
        // Generous, for a loaded machine: the run stops within a second, and
        // the program then closes its databases and ends; the transfer alone
        // would take thirty.
        EXPECT_LT(sinceInterrupt.elapsed(), 10000);
        // Output written after the awaited line, including the line about the node object, is
        // still unread until here.
        seen += QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 3) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(seen.contains(
            "Enabled the node object of the VQ again and put the VQ offline after the cancel.\n"))
            << seen.toStdString();

        // The unit's memory is read after the program has ended, through the client that outlived
        // it.
        const vqfield::UnitMemory after = client->Inspect(id);
        // after.*c.kept picks eventList or database according to the case.
        EXPECT_EQ(after.*c.kept, before.*c.kept);
        // The database is compared in both cases, so in the event-list case it shows that none of
        // the longer database reached the unit either.
        EXPECT_EQ(after.database, before.database);
        EXPECT_TRUE(after.unit.raw.value("nodeEnabled", false));
        EXPECT_EQ(after.unit.state, 12);
    }
}

}  // namespace
