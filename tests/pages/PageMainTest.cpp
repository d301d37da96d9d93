// The main page offscreen: the option from the profile, what Next stores
// and logs, and the two maintenance buttons.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "../common/WizardDriver.h"
#include "WizardEnv.h"
#include "app/MainWizard.h"
#include "app/SetupApp.h"
#include "context/SetupContext.h"
#include "pages/CPageMain.h"
#include "util/Registry.h"
#include "util/UserTempDir.h"

namespace {

// Reads the whole log file at the path GetLogFilePath gives, or returns an empty array when it
// cannot be opened, so a missing log makes the contains checks fail instead of throwing.
QByteArray ReadLog() {
    QFile f(GetLogFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks the radio button up by object name, the option plus 1000, so option 2 is "radio1002"; a
// missing child gives null, and callers use the result without a check.
QRadioButton* Radio(CMainWizard& w, int option) {
    return w.m_pageMain->findChild<QRadioButton*>(QStringLiteral("radio%1").arg(1000 + option));
}

// Each case gets a fresh WizardEnv, so the profile value written in one case cannot reach the
// next.
TEST(PageMain, TheOptionComesFromTheProfile) {
    struct Case {
        QVariant stored;  // invalid: no value yet
        int shown;
    };
    // With no stored value the page falls back to option 0; stored values 1 and 2 are shown
    // unchanged.
    for (const Case& c : {Case{QVariant(), 0}, Case{1, 1}, Case{2, 2}}) {
        WizardEnv env;
        // Only a valid value is written, so the first case starts with no "Main Option" key at
        // all.
        if (c.stored.isValid()) OpenProfile()->setValue(QStringLiteral("Main Option"), c.stored);
        CMainWizard w;
        w.show();
        // Lets the show finish before the page's option and radio state are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.m_pageMain->m_nOption, c.shown);
        EXPECT_TRUE(Radio(w, c.shown)->isChecked()) << c.shown;
        // On the main page Next is the only button flag, and Cancel is labelled "Exit".
        EXPECT_EQ(w.ButtonFlags(), kWizNext);
        EXPECT_EQ(w.CancelButton()->text(), QStringLiteral("Exit"));
    }
}

// Each option is paired with the text the log must name and the page id Next must reach; for
// example option 1 must log "Load Database" and land on page 4.
TEST(PageMain, NextStoresTheOptionLogsItAndMovesAlongItsFlow) {
    const struct {
        int option;
        const char* logName;
        int nextPage;
    } cases[] = {
        {0, "Compress and Load Database", 1}, {1, "Load Database", 4}, {2, "Load Application Only", 5}};
    for (const auto& c : cases) {
        WizardEnv env;
        // The log is opened before the wizard exists, so the line written by Next goes to the file
        // ReadLog reads.
        OpenLogFile();
        CMainWizard w;
        w.show();
        QCoreApplication::processEvents();
        // The click changes the choice on the page only; it is stored and logged only when Next is
        // pressed.
        Radio(w, c.option)->click();
        w.NextButton()->click();
        QCoreApplication::processEvents();
        // Next must update three places: the wizard's choices, the current page and the profile.
        EXPECT_EQ(w.m_choices.mainOption, c.option);
        EXPECT_EQ(w.CurrentPageId(), c.nextPage);
        EXPECT_EQ(OpenProfile()->value(QStringLiteral("Main Option")).toInt(), c.option);
        // The expected line has a CRLF before it and an empty line after it; option 2 gives
        // "\r\nMain option chosen: Load Application Only\r\n\r\n".
        const QByteArray line = QByteArray("\r\nMain option chosen: ") + c.logName + "\r\n\r\n";
        EXPECT_TRUE(ReadLog().contains(line)) << ReadLog().constData();

        // Back shows the stored option again, not a click that was never confirmed.
        w.BackButton()->click();
        QCoreApplication::processEvents();
        // Asserted because the radio and flag checks below only make sense on page 0.
        ASSERT_EQ(w.CurrentPageId(), 0);
        EXPECT_TRUE(Radio(w, c.option)->isChecked());
        EXPECT_EQ(w.ButtonFlags(), kWizNext);
    }
}

TEST(PageMain, MaintenanceButtonsOnlyWithTheSwitch) {
    for (bool maintenance : {false, true}) {
        WizardEnv env;
        TheApp().m_bMaintenance = maintenance;
        CMainWizard w;
        w.show();
        QCoreApplication::processEvents();
        // The switch is on only while the wizard is built and shown; turning it off here shows
        // that the buttons keep the visibility they got at show time.
        TheApp().m_bMaintenance = false;
        EXPECT_EQ(w.m_pageMain->m_btnDeleteTempDb->isVisible(), maintenance);
        EXPECT_EQ(w.m_pageMain->m_btnDeleteLogFiles->isVisible(), maintenance);
        // Both labels are checked in both cases, so the text is set whether or not the buttons are
        // shown.
        EXPECT_EQ(w.m_pageMain->m_btnDeleteTempDb->text(), QStringLiteral("Delete &Temporary DB"));
        EXPECT_EQ(w.m_pageMain->m_btnDeleteLogFiles->text(), QStringLiteral("Delete All &Log Files"));
    }
}

TEST(PageMain, DeleteAllLogFilesAsksAndKeepsTheCurrentLog) {
    WizardEnv env;
    OpenLogFile();
    // A .vqlog file in the Vq folder of the install path, next to a .txt file that must survive
    // the deletion.
    const QString old = env.InstallPath(QStringLiteral("/Vq/01 Jan 26_10 00 00.vqlog"));
    const QString other = env.InstallPath(QStringLiteral("/Vq/notes.txt"));
    for (const QString& p : {old, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TheApp().m_bMaintenance = true;
    CMainWizard w;
    w.show();
    TheApp().m_bMaintenance = false;

    // The scripted prompter answers No to the next box, so this click must ask once and delete
    // nothing.
    env.prompter.Answer(MsgResult::No);
    w.m_pageMain->m_btnDeleteLogFiles->click();
    ASSERT_EQ(env.prompter.boxes.size(), 1u);
    const auto& box = env.prompter.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Are you sure you want to delete all your log files?"));
    EXPECT_EQ(box.caption, QStringLiteral("Vaquor Loading Wizard"));
    EXPECT_EQ(box.icon, MsgIcon::Question);
    EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    EXPECT_TRUE(QFile::exists(old));

    // With Yes the .vqlog file goes, while the .txt file and the log opened for this run stay.
    env.prompter.Answer(MsgResult::Yes);
    w.m_pageMain->m_btnDeleteLogFiles->click();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(GetLogFilePath()));
}

TEST(PageMain, DeleteTemporaryDbRemovesItFromTheListAndTheDisk) {
    WizardEnv env;
    // ImportDemoSite returns an empty string on success; any other text is printed by the failed
    // assertion.
    ASSERT_EQ(wizard_driver::ImportDemoSite(env.OvxHome()), QString());
    CSetupContext context;
    // The global points at a local context, so it is cleared at the end of the test.
    g_pContext = &context;
    context.OpenObjectServer(env.OvxHome().toStdString());
    // Registering the database named ~~~td must leave a folder of that name under TempDirectory.
    ASSERT_EQ(context.OpenNetworkDatabase(QStringLiteral("~~~td"), 1), kDbOk);
    const QString folder = TempDirectory() + QStringLiteral("~~~td");
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The folder must lie inside the test's own directory, so the deletion cannot reach anything
    // outside it.
    ASSERT_TRUE(folder.startsWith(env.dir.path()));

    TheApp().m_bMaintenance = true;
    CMainWizard w;
    w.show();
    TheApp().m_bMaintenance = false;
    w.m_pageMain->m_btnDeleteTempDb->click();
    // Only the demo site's "Demo Plant" stays registered, the folder is gone, and no box is shown.
    EXPECT_EQ(context.ListNetworkDatabases(false), QStringList{QStringLiteral("Demo Plant")});
    EXPECT_FALSE(QFileInfo(folder).exists());
    EXPECT_TRUE(env.prompter.boxes.empty());

    // Nothing registered: the folder still goes, quietly.
    QDir().mkpath(folder + QStringLiteral("/left"));
    w.m_pageMain->m_btnDeleteTempDb->click();
    EXPECT_FALSE(QFileInfo(folder).exists());
    EXPECT_TRUE(env.prompter.boxes.empty());
    g_pContext = nullptr;
}

// The context is never opened, yet the button must still remove the folder without showing a box.
TEST(PageMain, DeleteTemporaryDbWithoutAnObjectServerOnlyDeletesTheFolder) {
    WizardEnv env;
    CSetupContext context;  // never opened
    g_pContext = &context;
    const QString folder = TempDirectory() + QStringLiteral("~~~td");
    QDir().mkpath(folder + QStringLiteral("/left"));
    TheApp().m_bMaintenance = true;
    CMainWizard w;
    w.show();
    TheApp().m_bMaintenance = false;
    w.m_pageMain->m_btnDeleteTempDb->click();
    EXPECT_FALSE(QFileInfo(folder).exists());
    EXPECT_TRUE(env.prompter.boxes.empty());
    g_pContext = nullptr;
}

}  // namespace
