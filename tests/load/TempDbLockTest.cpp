// One load owns the temporary database: `vqtool load` runs and the wizard's
// load options page against each other, as separate processes on one user's
// object server, and a holder killed outright.
#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "LoadPagesSite.h"
#include "load/ui/CPageLoadOption.h"
#include "ns2vq/q70.h"
#include "vqfield/apb.h"

namespace {

// Test fixture that runs vqtool loads as child processes and drives the wizard through
// LoadPagesSite. The fixture's SetUp writes the shared input files, and its TearDown kills any
// child left running, so each test starts with no holder of the temporary database.
class TempDbLockTest : public ::testing::Test, public LoadPagesSite {
protected:
    // Unlimited rate by default. The event list gets 340 filler bytes and the database is a
    // default Q70File, so a load has real files to read and only the image transfer takes time.
    void SetUp() override {
        SetRate(0);
        QDir().mkpath(Path("Vq/EventList"));
        WriteFile("Vq/EventList/list.etl", QByteArray(340, '\x11'));
        const auto q70 = ns2vq::EncodeFile(ns2vq::Q70File{});
        WriteFile("files/site.q70",
                  QByteArray(reinterpret_cast<const char*>(q70.data()), qsizetype(q70.size())));
        // Long enough on a slow wire for another program to meet the holder.
        const auto apb = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(24 * 1024, 4));
        // At the 78125 bits/s the tests set, 24 * 1024 bytes are 196608 bits, about 2.5 s on the
        // wire. That gap lets a second program reach the lock while the first still holds it.
        WriteFile("files/app.apb",
                  QByteArray(reinterpret_cast<const char*>(apb.data()), qsizetype(apb.size())));
    }
    void TearDown() override {
        // A test that fails an assertion early can leave `a` or `b` running and still holding the
        // lock. They are killed here so the next test is not refused.
        for (QProcess* p : {&a, &b}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(30000);
            }
        }
    }

    void WriteFile(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile f(Path(relative));
        // A failed open is a fatal failure that returns from this helper only, and the caller
        // carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The units of VQNET1 at the given rate (0: unlimited); each process
    // hosts the field in itself.
    void SetRate(int bitsPerSecond) {
        // The first `.arg` fills %1 with the rate, and the two-string `.arg` fills %2 and %3 with
        // the unit ids. Tests rewrite the file before starting the process that should use the new
        // rate.
        WriteFile(QStringLiteral("ovx/interfaces.json"),
                  QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "field:lock",
                    "field": {"bitsPerSecond": %1, "units": [{"sarvikId": "%2"}, {"sarvikId": "%3"}]}}]})")
                      .arg(bitsPerSecond)
                      .arg(QLatin1String(kUnit1), QLatin1String(kUnit2))
                      .toUtf8());
    }
    QString UserTmp() const { return env.dir.path() + QStringLiteral("/tmp"); }
    // Every process and the wizard get UserTmp as their runtime directory, so they all meet at
    // this one lock file. A holder writes its pid and its name on two lines, as the kill test
    // checks.
    QString LockFile() const { return UserTmp() + QStringLiteral("/vaquor/~~~td.lock"); }

    // vqtool load of one unit on this user's object server; each run has
    // an install folder (for its log) and a report of its own.
    void StartLoad(QProcess& p, const QString& tag) {
        // OVX_HOME is the same for every run, so all loads share one object server.
        // XDG_RUNTIME_DIR puts their lock file at LockFile(), and TESSARIN_PATH keeps each run's
        // log apart by tag.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("OVX_HOME", env.OvxHome());
        e.insert("XDG_RUNTIME_DIR", UserTmp());
        e.insert("TESSARIN_PATH", Path("install-" + tag));
        QDir().mkpath(Path("install-" + tag + "/Vq"));
        p.setProcessEnvironment(e);
        // Every run loads kUnit1 and writes its own report-<tag>.json, which Outcome reads
        // afterwards.
        p.start(
            QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqtool",
            {"load", "--interface", "VQNET1", "--xif", Path("Import/Quillane/vq/Version 1.1/vq70.xif"),
             "--event-list", Path("Vq/EventList/list.etl"), "--database", Path("files/site.q70"), "--image",
             Path("files/app.apb"), "--json", Path("report-" + tag + ".json"), "--sarvik", kUnit1});
        ASSERT_TRUE(p.waitForStarted());
    }
    struct Finished {
        // Stays -1 when the process crashed rather than exiting normally.
        int exitCode = -1;
        QString out, err;
    };
    static Finished Wait(QProcess& p) {
        Finished f;
        // Allows two minutes, which covers a full load at the slow rate. Output is read only after
        // the wait, from what QProcess has buffered.
        EXPECT_TRUE(p.waitForFinished(120000));
        f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        f.out = QString::fromUtf8(p.readAllStandardOutput());
        f.err = QString::fromUtf8(p.readAllStandardError());
        return f;
    }
    // Reads the load's output until it shows text, within a deadline.
    static bool WaitForLine(QProcess& p, const QString& text, QString& seen) {
        const QDeadlineTimer deadline(60000);
        // Stops on the text, on the 60 s deadline, or when the process stops running. `seen` is
        // the caller's, so text read here is kept for the failure message.
        while (!seen.contains(text) && !deadline.hasExpired() && p.state() == QProcess::Running) {
            // The qMax keeps the wait at least 1 ms, so it never passes 0 or a negative timeout.
            p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            seen += QString::fromUtf8(p.readAllStandardOutput());
        }
        return seen.contains(text);
    }
    QString Outcome(const QString& tag) const {
        QFile f(Path("report-" + tag + ".json"));
        // Returns placeholder strings instead of failing, so a missing report or an entry count
        // other than one shows up in the assertion text.
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(no report)");
        const QJsonArray vqs = QJsonDocument::fromJson(f.readAll()).object().value("vqs").toArray();
        return vqs.size() == 1 ? vqs[0].toObject().value("outcome").toString() : QStringLiteral("(no VQ)");
    }
    // Builds the exact refusal. For pid 4242 and "vqtool load" it reads "...in use by process 4242
    // (vqtool load). Wait for...".
    static QString Refusal(qint64 pid, const char* holder) {
        return QStringLiteral(
                   "The temporary database is in use by process %1 (%2). Wait for that load to end or close "
                   "that program.")
            .arg(pid)
            .arg(QLatin1String(holder));
    }
    QByteArray LockFileText() const {
        QFile f(LockFile());
        // "(none)" never equals a pid-and-name text, so a missing lock file fails those
        // comparisons.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }

    // The wizard on the load options page, Next pressed; true when it moved on.
    void ShowLoadOptions() {
        // Starts the wizard only on the first call. Later calls re-activate the page, which
        // releases the database if Next had taken it.
        if (!w) Start(kPageLoadOption);
        w->SetActivePage(kPageLoadOption);
        QCoreApplication::processEvents();
        ASSERT_EQ(w->CurrentPageId(), kPageLoadOption);
    }
    bool WizardNext() {
        CPageLoadOption* page = w->m_pageLoadOption;
        // The xif and event list are given by the names that match files under the test site, and
        // `OnWizardNext` is called directly instead of clicking the button.
        page->m_comboNi->setCurrentText(QStringLiteral("VQNET1"));
        page->m_comboXif->setEditText(QStringLiteral("vq70"));
        page->m_comboEventList->setEditText(QStringLiteral("list"));
        page->OnWizardNext();
        // Lets any queued page change happen before the page id is compared.
        QCoreApplication::processEvents();
        return w->CurrentPageId() != kPageLoadOption;
    }

    // Fixture members rather than locals, so TearDown can reach them.
    QProcess a, b;
};

TEST_F(TempDbLockTest, TwoLoadsStartedTogetherOneRefusedNamingTheOther) {
    // Slow rate, both started back to back: whichever takes the lock first still holds it when the
    // other checks, so their exit codes must differ.
    SetRate(78125);
    StartLoad(a, "a");
    StartLoad(b, "b");
    const qint64 aPid = a.processId();
    const qint64 bPid = b.processId();
    const Finished fa = Wait(a);
    const Finished fb = Wait(b);
    ASSERT_NE(fa.exitCode, fb.exitCode) << fa.err.toStdString() << fb.err.toStdString();
    const bool aWon = fa.exitCode == 0;
    const Finished& won = aWon ? fa : fb;
    const Finished& refused = aWon ? fb : fa;
    const qint64 winner = aWon ? aPid : bPid;
    EXPECT_EQ(won.exitCode, 0) << won.err.toStdString();
    EXPECT_EQ(Outcome(aWon ? "a" : "b"), "loaded");
    EXPECT_TRUE(won.out.contains("Loaded database into the VQ successfully.")) << won.out.toStdString();
    // Refused at once, as a set-up error, before anything of a load.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(refused.out.contains("Loading")) << refused.out.toStdString();
    EXPECT_TRUE(refused.err.contains(Refusal(winner, "vqtool load"))) << refused.err.toStdString();
}

TEST_F(TempDbLockTest, WizardAndVqtoolRefuseEachOther) {
    // The wizard holds it from Next on the load options page ...
    ShowLoadOptions();
    ASSERT_TRUE(WizardNext()) << Boxes().join('|').toStdString();
    StartLoad(a, "a");
    const Finished refused = Wait(a);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(Refusal(QCoreApplication::applicationPid(), kWizardHolderName)))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains("Loading")) << refused.out.toStdString();
    // After a successful Next, the wizard keeps the network and system open while it holds the
    // database.
    EXPECT_TRUE(context.m_loadNetwork->IsOpen());
    EXPECT_TRUE(context.m_loadSystem->IsOpen());
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();

    // ... until it comes back to that page, which closes the database.
    ShowLoadOptions();
    // Slow rate, so `b` still holds the lock during the wizard's Next below.
    SetRate(78125);
    StartLoad(b, "b");
    QString seen;
    // This line appears only after `b` has the lock and is mid-transfer.
    ASSERT_TRUE(WaitForLine(b, "Loading application image to the VQ...", seen)) << seen.toStdString();

    // Now the load holds it: the wizard's Next says so and stays.
    EXPECT_FALSE(WizardNext());
    EXPECT_EQ(Boxes(), QStringList{Refusal(b.processId(), "vqtool load")});
    ASSERT_EQ(env.prompter.boxes.size(), 1u);
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Error"));
    // A refused Next leaves the network either never created or closed.
    EXPECT_FALSE(context.m_loadNetwork && context.m_loadNetwork->IsOpen());

    const Finished held = Wait(b);
    EXPECT_EQ(held.exitCode, 0) << held.err.toStdString();
    EXPECT_EQ(Outcome("b"), "loaded");
    // The refusal's box is dropped, so the last Next is judged only on boxes it raises itself.
    env.prompter.boxes.clear();
    EXPECT_TRUE(WizardNext()) << Boxes().join('|').toStdString();
}

TEST_F(TempDbLockTest, AHolderKilledOutrightIsTakenOver) {
    // Round 1 takes over with vqtool and round 2 with the wizard. Each round's tag gives its
    // holder and taker their own install folder and report.
    struct Case {
        const char* taker;
    } cases[] = {{"vqtool"}, {"wizard"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taker);
        const QString tag = QString::number(++round);
        SetRate(78125);
        QProcess holder;
        StartLoad(holder, "holder" + tag);
        QString seen;
        ASSERT_TRUE(WaitForLine(holder, "Loading application image to the VQ...", seen))
            << seen.toStdString();
        const QByteArray holderText = QByteArray::number(holder.processId()) + "\nvqtool load\n";
        EXPECT_EQ(LockFileText(), holderText);
        ::kill(pid_t(holder.processId()), SIGKILL);
        ASSERT_TRUE(holder.waitForFinished(30000));
        EXPECT_EQ(holder.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(LockFileText(), holderText);  // the file still names the dead holder

        // The taker runs at full speed. It can succeed only by seeing that the named pid is dead
        // and taking the lock.
        SetRate(0);
        if (QLatin1String(c.taker) == QLatin1String("vqtool")) {
            StartLoad(a, "taker" + tag);
            const Finished took = Wait(a);
            EXPECT_EQ(took.exitCode, 0) << took.err.toStdString();
            EXPECT_EQ(Outcome("taker" + tag), "loaded");
        } else {
            ShowLoadOptions();
            env.prompter.boxes.clear();
            EXPECT_TRUE(WizardNext()) << Boxes().join('|').toStdString();
            // The wizard has replaced the dead holder's entry with its own pid and "vqwizard".
            EXPECT_EQ(LockFileText(),
                      QByteArray::number(QCoreApplication::applicationPid()) + "\nvqwizard\n");
            ShowLoadOptions();  // gives it up again
        }
    }
}

}  // namespace
