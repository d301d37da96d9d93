// Runs the program's start-up with command lines that carry the toolkit's own
// options next to ours; the wizard comes up and is left by Exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include <QFile>
#include <QMessageBox>

#include "app/MainWizard.h"
#include "app/SetupApp.h"
#include "app/WizardMain.h"
#include "ovx/errors.h"
#include "pages/CPageMain.h"

namespace {

struct StartCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    bool interp;
    bool maint;
};

class Startup : public ::testing::TestWithParam<StartCase> {};

TEST_P(Startup, SwitchesAreReadFromTheArgumentsAsGiven) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Vq"));
    QDir(dir.path()).mkpath(QStringLiteral("ovx"));
    qputenv("TESSARIN_PATH", dir.path().toLocal8Bit());
    qputenv("OVX_HOME", (dir.path() + QStringLiteral("/ovx")).toLocal8Bit());

    std::vector<std::string> storage{"vqwizard"};
    for (const auto& a : GetParam().args) storage.push_back(a);
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    bool shown = false, maintenanceButtons = false;
    QStringList otherWindows;
    const int rc = RunWizardProgram(int(storage.size()), argv.data(), [&](CMainWizard& w) {
        shown = true;
        maintenanceButtons =
            w.m_pageMain->m_btnDeleteTempDb->isVisible() && w.m_pageMain->m_btnDeleteLogFiles->isVisible();
        // The wizard is the program's only window.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != &w) otherWindows << top->metaObject()->className();
        QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
    });
    qunsetenv("TESSARIN_PATH");
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(TheApp().m_bInterpretedProgram, GetParam().interp);
    EXPECT_EQ(TheApp().m_bMaintenance, GetParam().maint);
    EXPECT_EQ(maintenanceButtons, GetParam().maint);
    EXPECT_TRUE(otherWindows.isEmpty()) << otherWindows.join(QLatin1Char(' ')).toStdString();
}

// The toolkit takes "-style X", "-session X", "-platform X" and "-reverse"
// out of the argument list; X may be one of our switches, and the option
// itself counts by its first two characters like any other argument.
INSTANTIATE_TEST_SUITE_P(
    Table, Startup,
    ::testing::Values(StartCase{"plain", {}, false, false},
                      StartCase{"bothSwitches", {"-d", "-i"}, true, true},
                      StartCase{"styleTakesI", {"-style", "-i"}, true, false},
                      StartCase{"sessionTakesD", {"-session", "-d"}, false, true},
                      StartCase{
                          "platformThenSwitches", {"-platform", "offscreen", "-interp", "-dump"}, true, true},
                      StartCase{"reverseIsNothing", {"-reverse"}, false, false},
                      StartCase{"caseCounts", {"-I", "-D", "--i"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An error that no operation caught and that reaches the event loop is
// written to the log file and shown in an "Error" box; the wizard goes on and
// is left by Exit as usual.
TEST(LastLineOfDefence, AnErrorReachingTheEventLoopIsLoggedAndShownAndTheWizardGoesOn) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Vq"));
    QDir(dir.path()).mkpath(QStringLiteral("ovx"));
    qputenv("TESSARIN_PATH", dir.path().toLocal8Bit());
    qputenv("OVX_HOME", (dir.path() + QStringLiteral("/ovx")).toLocal8Bit());
    std::string name = "vqwizard";
    char* argv[] = {name.data(), nullptr};

    QStringList boxes;
    bool upAfterTheBox = false;
    const int rc = RunWizardProgram(1, argv, [&](CMainWizard& w) {
        QTimer::singleShot(0, &w, [] { throw ovx::Error(ovx::kErrIo, "the disk went away"); });
        // Answers the box when it is up; then checks the wizard and leaves it.
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
                box->accept();
            } else if (!boxes.isEmpty()) {
                poll->stop();
                upAfterTheBox = w.isVisible() && QApplication::activeModalWidget() == &w;
                QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
            }
        });
        poll->start(10);
    });
    qunsetenv("TESSARIN_PATH");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: the disk went away")});
    EXPECT_TRUE(upAfterTheBox);
    const QStringList logs = QDir(dir.path() + QStringLiteral("/Vq")).entryList({QStringLiteral("*.vqlog")});
    ASSERT_EQ(logs.size(), 1);
    QFile f(dir.path() + QStringLiteral("/Vq/") + logs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(
        log.contains("Error: The operation stopped because of the error below:\r\nthe disk went away\r\n"))
        << log.constData();
    EXPECT_TRUE(log.contains("Ending program at"));
}

}  // namespace
