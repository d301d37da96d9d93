// Database access of the wizard context against real network databases made
// with ovxctl in a private data folder, with the temporary directory inside
// the test folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>

#include "context/SetupContext.h"
#include "field_link.h"
#include "util/Prompter.h"

namespace {

// Everything a test touches lives inside one QTemporaryDir: an object server data folder and a
// temporary folder that TMPDIR and XDG_RUNTIME_DIR are pointed at. SetUp writes the interface list
// and installs a scripted prompter that records message boxes. TearDown restores the environment
// and global hooks.
class DatabaseAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Data());
        QDir().mkpath(Tmp());
        // The previous values are saved so TearDown can put them back.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", Tmp().toUtf8());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Both variables point at Tmp(), so the temporary database lands under Tmp()/vaquor,
        // inside the test folder.
        qputenv("XDG_RUNTIME_DIR", Tmp().toUtf8());
        // VQNET1 is an NSI and SERIAL1 is not; LoadModeOpenErrors depends on that difference and
        // on this order.
        WriteFile(Data() + "/interfaces.json",
                  R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "field:none"},
                                     {"name": "SERIAL1", "nsi": false, "endpoint": "field:none"}]})");
        // From here on, message boxes go to m_prompter instead of the screen.
        SetPrompter(&m_prompter);
    }
    void TearDown() override {
        // The context is destroyed first, while the prompter and field link hooks it might use are
        // still installed.
        m_context.reset();
        SetPrompter(nullptr);
        // Clears any field link factory a case installed, so it cannot carry into the next test.
        ovx::detail::SetFieldLinkFactory({});
        qputenv("TMPDIR", m_oldTmp);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    QString Data() const { return m_dir.path() + "/ovx"; }
    QString Tmp() const { return m_dir.path() + "/tmp"; }
    // The user's runtime folder holds the program's folder, which holds it.
    QString TempDb() const { return Tmp() + "/vaquor/~~~td"; }
    // A failed ASSERT here returns only from this helper, not from the test.
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Makes a network database with ovxctl; its folder is returned.
    QString Import(const QString& name) {
        // Each imported site has a single subsystem and a network named after the database.
        const QString site = m_dir.path() + "/" + name + ".json";
        const QString folder = m_dir.path() + "/db/" + name;
        WriteFile(site, QStringLiteral(R"({"network": "%1", "subsystems": [{"name": "Boiler House"}]})")
                            .arg(name)
                            .toUtf8());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // OVX_HOME points ovxctl at the same data folder the context opens, so the new network is
        // registered where the context will look.
        env.insert("OVX_HOME", Data());
        p.setProcessEnvironment(env);
        // ovxctl is taken from the folder named by VQ_TEST_BIN_DIR.
        p.start(QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/ovxctl",
                {"import", site, "--name", name, "--folder", folder});
        // These are EXPECTs rather than ASSERTs because the helper returns a value; a failed
        // import still returns the folder path.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return folder;
    }
    // Created on first use, so a test can import databases before the object server opens;
    // resetting m_context stands for a new run of the program.
    CSetupContext& Context() {
        if (!m_context) {
            m_context = std::make_unique<CSetupContext>();
            m_context->OpenObjectServer(Data().toStdString());
        }
        return *m_context;
    }
    // Each box is rendered as "caption|text", so whole messages can be compared at once.
    QStringList Boxes() const {
        QStringList out;
        for (const auto& b : m_prompter.boxes) out << b.caption + "|" + b.text;
        return out;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    QByteArray m_oldRuntime;
    // Records every message box shown while it is installed.
    ScriptedPrompter m_prompter;
    // Null until Context() is first called.
    std::unique_ptr<CSetupContext> m_context;
};

TEST_F(DatabaseAccess, UserDatabaseOpensAndNamesMatchCaseSensitively) {
    Import("Plant");
    CSetupContext& c = Context();
    // Matching is case-sensitive, so "plant" finds nothing; a database that is not found shows no
    // box.
    EXPECT_EQ(c.OpenNetworkDatabase("plant", 0), kDbNotFound);
    EXPECT_EQ(c.OpenNetworkDatabase("Elsewhere", 0), kDbNotFound);
    EXPECT_TRUE(Boxes().isEmpty());
    ASSERT_EQ(c.OpenNetworkDatabase("Plant", 0), kDbOk);
    // The user database is opened into the compress-side members.
    EXPECT_TRUE(c.m_compressNetwork->IsOpen());
    // An empty interface name is given when opening the user database's system.
    ASSERT_EQ(c.OpenSystem(QString(), 0), kDbOk);
    EXPECT_TRUE(c.m_compressSystem->IsOpen());
    EXPECT_EQ(c.m_compressSystem->OpenMode(), 2);
    EXPECT_EQ(c.m_compressSystem->OffNet(), 1);
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(DatabaseAccess, StaleEntriesAreRemoved) {
    const QString folder = Import("Plant");
    // The database stays registered but its folder is gone.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    CSetupContext& c = Context();
    EXPECT_EQ(c.OpenNetworkDatabase("Plant", 0), kDbNotFound);
    // The stale entry is dropped from the list as well.
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList());

    // A stale temporary database is made afresh in the temporary directory.
    const QString tdFolder = Import("~~~td");
    ASSERT_TRUE(QDir(tdFolder).removeRecursively());
    // A second context with its own object server over the same data folder.
    CSetupContext fresh;
    fresh.OpenObjectServer(Data().toStdString());
    ASSERT_EQ(fresh.OpenNetworkDatabase("~~~td", 1), kDbOk);
    // The new database is made under TempDb(), not in the imported folder that was removed.
    EXPECT_EQ(QString::fromStdString(fresh.m_loadNetwork->Path()), QDir(TempDb()).absolutePath());
    EXPECT_TRUE(QFileInfo(TempDb()).isDir());
    fresh.CloseAllDatabases();
}

TEST_F(DatabaseAccess, TemporaryDatabaseIsCreatedOnceThenReopened) {
    Import("Plant");
    CSetupContext& c = Context();
    ASSERT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_TRUE(QFileInfo(TempDb()).isDir());
    // The full list includes the temporary database; passing true leaves temporary names out.
    EXPECT_EQ(c.ListNetworkDatabases(false), (QStringList{"Plant", "~~~td"}));
    EXPECT_EQ(c.ListNetworkDatabases(true), QStringList{"Plant"});
    c.CloseAllDatabases();
    // The next run finds it registered and opens it again.
    m_context.reset();
    CSetupContext& again = Context();
    ASSERT_EQ(again.OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_EQ(again.ListNetworkDatabases(false), (QStringList{"Plant", "~~~td"}));
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(DatabaseAccess, UpperCaseTemporaryNameIsNotTheTemporaryDatabase) {
    Import("~~~TD");
    CSetupContext& c = Context();
    // Not found by its exact name, so a new one is made, which the object
    // server refuses because the name differs only in case.
    EXPECT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbCreateFailed);
    ASSERT_EQ(m_prompter.boxes.size(), 1u);
    EXPECT_EQ(m_prompter.boxes[0].caption, kErrorCaption);
    EXPECT_EQ(m_prompter.boxes[0].icon, MsgIcon::Stop);
    // The fixed prefix is followed by the object server's own words.
    EXPECT_TRUE(m_prompter.boxes[0].text.startsWith("Error creating temporary database:\nA network named"));
    EXPECT_FALSE(QFileInfo(TempDb()).exists());
}

TEST_F(DatabaseAccess, OpeningOneSideClosesTheOther) {
    Import("Plant");
    CSetupContext& c = Context();
    ASSERT_EQ(c.OpenNetworkDatabase("Plant", 0), kDbOk);
    ASSERT_EQ(c.OpenSystem(QString(), 0), kDbOk);
    // The old pointers are kept to check that they were closed, since the members get replaced.
    auto userNet = c.m_compressNetwork;
    auto userSys = c.m_compressSystem;
    // Opening the temporary database closes the user's network and system.
    ASSERT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_FALSE(userSys->IsOpen());
    EXPECT_FALSE(userNet->IsOpen());
    EXPECT_TRUE(c.m_loadNetwork->IsOpen());
    auto loadNet = c.m_loadNetwork;
    // Reopening the user's database closes the load side in turn.
    ASSERT_EQ(c.ReopenUserDatabase("Plant"), kDbOk);
    EXPECT_FALSE(loadNet->IsOpen());
    EXPECT_TRUE(c.m_compressNetwork->IsOpen());
    EXPECT_TRUE(c.m_compressSystem->IsOpen());
    c.CloseAllDatabases();
    EXPECT_FALSE(c.m_compressNetwork->IsOpen());
    EXPECT_FALSE(c.m_compressSystem->IsOpen());
}

TEST_F(DatabaseAccess, LoadModeOpenErrors) {
    const QString other =
        "Error opening system. (Make sure the database was not created OnNet. Also, try running the program "
        "with the -d option to delete the temporary database if the problem presist):\n";
    struct Case {
        QString interfaceName;
        bool factory;  // a field driver that cannot reach the endpoint
        int result;
        QString textStart;
        MsgIcon icon;
    };
    // The cases: an unknown interface; a non-NSI interface; an NSI whose driver cannot connect;
    // and an NSI with no driver hook at all, which gets the fallback message.
    const Case cases[] = {
        {"NoSuchCard", false, kDbInterfaceNotFound, "", MsgIcon::Stop},
        {"SERIAL1", false, kDbOpenSystemFailed,
         "Error opening system:\nThe Network interface must be an NSI.\n\nThe following cards are valid "
         "NSIs\n"
         "   NSI-10 PCI\tNSI-11 PC Card\n   NSI-20 USB\tNSI-30 IP\n",
         MsgIcon::Exclamation},
        {"VQNET1", true, kDbOpenSystemFailed,
         "Error opening system:\nUnable to communicate with the network interface.\nPlease verify that the "
         "network interface driver is working properly.",
         MsgIcon::Exclamation},
        {"VQNET1", false, kDbOpenSystemFailed, other, MsgIcon::Stop},
    };
    for (const auto& k : cases) {
        // A fresh prompter for each case, so only that case's box is counted.
        m_prompter = ScriptedPrompter();
        // Clears the previous case's factory before this case decides whether to install one.
        ovx::detail::SetFieldLinkFactory({});
        if (k.factory)
            ovx::detail::SetFieldLinkFactory(
                [](const std::string&,
                   const ovx::NetworkInterface&) -> std::unique_ptr<ovx::detail::FieldLink> {
                    // A null link stands for a driver that cannot reach the endpoint.
                    return nullptr;
                });
        // The same context is used across cases, so each case reopens the temporary database in
        // it.
        CSetupContext& c = Context();
        ASSERT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbOk);
        EXPECT_EQ(c.OpenSystem(k.interfaceName, 1), k.result) << k.interfaceName.toStdString();
        // The interface name is recorded even when the system fails to open.
        EXPECT_EQ(c.m_interfaceName, k.interfaceName);
        ASSERT_EQ(m_prompter.boxes.size(), 1u) << k.interfaceName.toStdString();
        EXPECT_EQ(m_prompter.boxes[0].caption, kErrorCaption);
        EXPECT_EQ(m_prompter.boxes[0].icon, k.icon);
        if (!k.textStart.isEmpty()) {
            EXPECT_TRUE(m_prompter.boxes[0].text.startsWith(k.textStart))
                << m_prompter.boxes[0].text.toStdString();
            if (k.textStart == other) {
                EXPECT_GT(m_prompter.boxes[0].text.size(), other.size());
            }
        }
        // The database stays open after a failed system open.
        EXPECT_TRUE(c.m_loadNetwork->IsOpen());
    }
}

TEST_F(DatabaseAccess, OpenSystemWithoutADatabaseFailsCleanly) {
    CSetupContext& c = Context();
    // No database was opened, so opening a system fails and shows a stop box.
    EXPECT_EQ(c.OpenSystem(QString(), 0), kDbOpenSystemFailed);
    ASSERT_EQ(m_prompter.boxes.size(), 1u);
    EXPECT_EQ(m_prompter.boxes[0].icon, MsgIcon::Stop);
}

TEST_F(DatabaseAccess, InterfacesAreListedInOrder) {
    // The order follows interfaces.json.
    EXPECT_EQ(Context().ListNetworkInterfaces(), (QStringList{"VQNET1", "SERIAL1"}));
}

TEST_F(DatabaseAccess, DeleteTemporaryDatabase) {
    Import("Plant");
    CSetupContext& c = Context();
    ASSERT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbOk);
    ASSERT_EQ(c.OpenSystem(QString(), 1), kDbOk);
    // Deleting the registered temporary database while it is open removes both its entry and its
    // folder, with no box.
    c.DeleteTemporaryDatabase();
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList{"Plant"});
    EXPECT_FALSE(QFileInfo(TempDb()).exists());
    EXPECT_TRUE(Boxes().isEmpty());

    // Not registered: nothing is removed from the list, the folder still goes.
    QDir().mkpath(TempDb() + "/leftover");
    // The file keeps the folder non-empty, so it is more than an empty directory.
    WriteFile(TempDb() + "/leftover/file.bin", "x");
    c.DeleteTemporaryDatabase();
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList{"Plant"});
    EXPECT_FALSE(QFileInfo(TempDb()).exists());
}

// Two holders of the wizard context in one process stand for two programs:
// the lock is the file's, not the process's.
TEST_F(DatabaseAccess, TemporaryDatabaseHasOneHolderAtATime) {
    CSetupContext& first = Context();
    ASSERT_EQ(first.OpenNetworkDatabase("~~~td", 1), kDbOk);
    ASSERT_EQ(first.OpenSystem(QString(), 1), kDbOk);
    // The lock is a file beside the database folder.
    EXPECT_TRUE(QFileInfo(Tmp() + "/vaquor/~~~td.lock").isFile());

    CSetupContext second;
    second.OpenObjectServer(Data().toStdString());
    // The second holder gets its own name. The refusal shows the first holder as "vqwizard", and
    // both holders report the same process ID because they share one process.
    second.m_tempDbLock.SetHolderName("vqtool load");
    const QString refusal =
        QStringLiteral(
            "Error|The temporary database is in use by process %1 (vqwizard). Wait for that "
            "load to end or close that program.")
            .arg(QCoreApplication::applicationPid());
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"open", [&] { EXPECT_EQ(second.OpenNetworkDatabase("~~~td", 1), kDbTempInUse); }},
        {"delete", [&] { second.DeleteTemporaryDatabase(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompter = ScriptedPrompter();
        c.act();
        EXPECT_EQ(Boxes(), QStringList{refusal});
        ASSERT_EQ(m_prompter.boxes.size(), 1u);
        EXPECT_EQ(m_prompter.boxes[0].icon, MsgIcon::Exclamation);
        // A refused open leaves the second context with no load network.
        EXPECT_FALSE(second.m_loadNetwork);
        // The holder goes on undisturbed.
        EXPECT_TRUE(first.m_loadNetwork->IsOpen());
        EXPECT_TRUE(first.m_loadSystem->IsOpen());
        EXPECT_TRUE(QFileInfo(TempDb() + "/network.ovxdb").isFile());
        // After the refused delete, the database is still registered.
        EXPECT_EQ(second.ListNetworkDatabases(false), QStringList{"~~~td"});
    }

    // Closed by the holder, it is free; the holder is then refused in turn.
    first.CloseAllDatabases();
    m_prompter = ScriptedPrompter();
    ASSERT_EQ(second.OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_EQ(first.OpenNetworkDatabase("~~~td", 1), kDbTempInUse);
    ASSERT_EQ(m_prompter.boxes.size(), 1u);
    EXPECT_TRUE(m_prompter.boxes[0].text.contains(
        QStringLiteral("process %1 (vqtool load)").arg(QCoreApplication::applicationPid())))
        << m_prompter.boxes[0].text.toStdString();
    second.CloseAllDatabases();
}

// A station's workers each own the temporary database of their interface:
// two interfaces at once, each locked as "~~~td" is, none offered as a
// user's database, and a name that is always a plain file name.
TEST_F(DatabaseAccess, WorkersOwnATemporaryDatabasePerInterface) {
    struct Name {
        const char* iface;
        const char* expected;
    } names[] = {{"VQNET1", "~~~td-VQNET1"}, {"vqnet1", "~~~td-VQNET1"}, {"a/b c", "~~~td-A%2FB%20C"}};
    for (const Name& n : names) EXPECT_EQ(WorkerTempDbName(n.iface), n.expected) << n.iface;
    // Only "~~~td" itself or "~~~td-" followed by a suffix counts as a temporary name; "~~~tdX"
    // and "~~~TD" do not.
    for (const char* name : {"~~~td", "~~~td-VQNET1"}) EXPECT_TRUE(IsTempDbName(name)) << name;
    for (const char* name : {"Plant", "~~~tdX", "~~~TD"}) EXPECT_FALSE(IsTempDbName(name)) << name;

    Import("Plant");
    CSetupContext& one = Context();
    CSetupContext two, again;
    // Each context stands for a separate worker with its own object server.
    for (CSetupContext* c : {&two, &again}) c->OpenObjectServer(Data().toStdString());
    ASSERT_EQ(one.OpenNetworkDatabase(WorkerTempDbName("VQNET1"), 1), kDbOk);
    ASSERT_EQ(two.OpenNetworkDatabase(WorkerTempDbName("SERIAL1"), 1), kDbOk);
    EXPECT_TRUE(QFileInfo(Tmp() + "/vaquor/~~~td-VQNET1/network.ovxdb").isFile());
    EXPECT_TRUE(QFileInfo(Tmp() + "/vaquor/~~~td-SERIAL1.lock").isFile());
    // "vqnet1" maps to the same name as VQNET1, so it runs into the first worker's lock.
    EXPECT_EQ(again.OpenNetworkDatabase(WorkerTempDbName("vqnet1"), 1), kDbTempInUse);
    // Worker temporary databases are left out of the user list too.
    EXPECT_EQ(again.ListNetworkDatabases(true), QStringList{"Plant"});
    one.CloseAllDatabases();
    two.CloseAllDatabases();
    // Once its holder has closed it, the database opens for another worker.
    EXPECT_EQ(again.OpenNetworkDatabase(WorkerTempDbName("VQNET1"), 1), kDbOk);
    again.CloseAllDatabases();
}

// One registered by an earlier version in the shared temporary folder (or by
// another user) is left where it is, and a new one is made in this user's.
TEST_F(DatabaseAccess, TemporaryDatabaseOutsideTheUsersFolderIsMadeAfresh) {
    // Imported under db/~~~td, which is outside TempDb().
    const QString shared = Import("~~~td");
    CSetupContext& c = Context();
    ASSERT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_EQ(QString::fromStdString(c.m_loadNetwork->Path()), QDir(TempDb()).absolutePath());
    // Only one entry is listed, not one per copy.
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList{"~~~td"});
    // The imported copy is left on disk untouched.
    EXPECT_TRUE(QFileInfo(shared + "/network.ovxdb").isFile());
    EXPECT_TRUE(Boxes().isEmpty());
    c.CloseAllDatabases();
    // The one in the user's folder is found again as it is.
    m_context.reset();
    ASSERT_EQ(Context().OpenNetworkDatabase("~~~td", 1), kDbOk);
    EXPECT_EQ(QString::fromStdString(Context().m_loadNetwork->Path()), QDir(TempDb()).absolutePath());
}

TEST_F(DatabaseAccess, AFolderThatCannotHoldTheLockIsACreationError) {
    // A plain file sits where the vaquor folder should be, so the lock file cannot be created.
    WriteFile(Tmp() + "/vaquor", "not a folder");
    CSetupContext& c = Context();
    EXPECT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbCreateFailed);
    ASSERT_EQ(m_prompter.boxes.size(), 1u);
    EXPECT_EQ(m_prompter.boxes[0].icon, MsgIcon::Stop);
    EXPECT_TRUE(m_prompter.boxes[0].text.startsWith("Error creating temporary database:\nCannot open " +
                                                    Tmp() + "/vaquor/~~~td.lock"))
        << m_prompter.boxes[0].text.toStdString();
    // Nothing was opened or registered.
    EXPECT_FALSE(c.m_loadNetwork);
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList());
}

TEST_F(DatabaseAccess, WithoutAnObjectServerNothingOpensAndNothingCrashes) {
    // The data folder is a plain file: the object server does not open.
    WriteFile(m_dir.path() + "/blocked", "x");
    CSetupContext c;
    c.OpenObjectServer((m_dir.path() + "/blocked").toStdString());
    // With no object server there is no network collection.
    ASSERT_FALSE(c.m_networks);
    m_prompter = ScriptedPrompter();
    EXPECT_EQ(c.OpenNetworkDatabase("Plant", 0), kDbNotFound);
    EXPECT_TRUE(Boxes().isEmpty());
    // Creating the temporary database still reports through a stop box rather than crashing.
    EXPECT_EQ(c.OpenNetworkDatabase("~~~td", 1), kDbCreateFailed);
    ASSERT_EQ(m_prompter.boxes.size(), 1u);
    EXPECT_TRUE(m_prompter.boxes[0].text.startsWith("Error creating temporary database:\n"));
    EXPECT_EQ(m_prompter.boxes[0].icon, MsgIcon::Stop);
    EXPECT_EQ(c.ReopenUserDatabase("Plant"), kDbNotFound);
    EXPECT_EQ(c.ListNetworkDatabases(false), QStringList());
    EXPECT_EQ(c.ListNetworkInterfaces(), QStringList());
    // Nothing was made on disk.
    EXPECT_FALSE(QFileInfo(TempDb()).exists());
}

}  // namespace
