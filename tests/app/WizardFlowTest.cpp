/*
 * Tests the wizard sheet with widgets on screen. One set of tests walks each main option's page
 * flow with Next and Back, checking the page and button state after every press. Others check the
 * side bitmap, how queued button requests are applied, editable combo boxes, word-wrapped progress
 * boxes, the About box and the window geometry kept in the profile. Each test builds a WizardEnv
 * before any wizard, so the application, install folder, private profile and scripted prompter
 * already exist when the pages read them. The flow tests also import and compress the demo site
 * with the project's tools and open the object server on it before the wizard is made.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "../common/WizardDriver.h"
#include "WizardEnv.h"
#include "app/AboutDlg.h"
#include "app/MainWizard.h"
#include "app/QtServices.h"
#include "app/SetupDlg.h"
#include "app/SysColorDialog.h"
#include "util/Registry.h"

namespace {

// One button press and what must hold after it; buttons is checked both against ButtonFlags and
// against the buttons' visibility and enabled state.
struct Step {
    bool next;    // true: Next, false: Back
    int page;     // page shown afterwards
    int buttons;  // Back/Next/Finish flags afterwards
};
// option picks the main page's radio button, and steps run in order starting from page 0.
struct FlowCase {
    const char* name;
    int option;
    std::vector<Step> steps;
};

class WizardFlow : public ::testing::TestWithParam<FlowCase> {};

void Press(QPushButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
    // Button states are applied through the event queue (see the two-request check in
    // WizardSheet), so without this the checks would still see the previous page's flags.
    QCoreApplication::processEvents();  // queued button states
}

// The flows run on the demo site, each page filled in before its Next.
TEST_P(WizardFlow, NextAndBackFollowTheFlowWithItsButtonStates) {
    WizardEnv env;
    const QString data = env.dir.path() + QStringLiteral("/ovx");
    // An empty string means the tool succeeded; the import must come first because vqtool
    // compresses from the same data folder.
    ASSERT_EQ(wizard_driver::ImportDemoSite(data), QString());
    const QString q70 = env.dir.path() + QStringLiteral("/Vq/CompressedDB/site.q70");
    QDir().mkpath(env.dir.path() + QStringLiteral("/Vq/CompressedDB"));
    ASSERT_EQ(wizard_driver::CompressDemoSite(data, q70), QString());
    OpenLogFile();
    // Declared before the wizard, so the context and its object server outlive it.
    CSetupDlg context;
    context.OpenObjectServer(data.toStdString());
    CMainWizard w;
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.CurrentPageId(), 0);
    EXPECT_EQ(w.ButtonFlags(), kWizNext);
    EXPECT_FALSE(w.BackButton()->isEnabled());
    // The radio's object name is 1000 plus the option, e.g. option 2 clicks "radio1002".
    w.m_pageMain->findChild<QRadioButton*>(QStringLiteral("radio%1").arg(1000 + GetParam().option))->click();
    for (const Step& s : GetParam().steps) {
        // Only a Next needs the page filled in; Back is pressed as the page stands.
        if (s.next) wizard_driver::FillPageForNext(w, env.prompter, q70);
        // On the last page Next is hidden and Finish takes its place, so a forward step presses
        // whichever is visible.
        Press(s.next ? (w.NextButton()->isVisible() ? w.NextButton() : w.FinishButton()) : w.BackButton());
        EXPECT_EQ(w.CurrentPageId(), s.page);
        EXPECT_EQ(w.ButtonFlags(), s.buttons) << "on page " << s.page;
        EXPECT_EQ(w.BackButton()->isEnabled(), bool(s.buttons & kWizBack));
        EXPECT_EQ(w.FinishButton()->isVisible(), bool(s.buttons & kWizFinish));
        EXPECT_EQ(w.NextButton()->isVisible(), !(s.buttons & kWizFinish));
        EXPECT_EQ(w.CancelButton()->text(), QStringLiteral("Exit"));
        EXPECT_EQ(w.m_curPageId >= 0, true);
    }
    // Pages 0 to 8 are asked whether they belong to the option's flow, and each answer must match
    // membership in the list Flow returns.
    for (int id = 0; id <= 8; ++id) {
        const auto& flow = CMainWizard::Flow(GetParam().option);
        EXPECT_EQ(w.IsPageInFlow(id), std::find(flow.begin(), flow.end(), id) != flow.end());
    }
}

// Short names for the flag sets used in the table below.
constexpr int BN = kWizBack | kWizNext;
constexpr int BF = kWizBack | kWizFinish;
constexpr int N = kWizNext;

// Each flow goes forward to page 8, where Finish replaces Next, then Back retraces the same pages
// to page 0, where only Next is left. Page 7 comes before page 6, so the order is not by id.
// Option 0 reaches page 5 through pages 1, 2 and 3, option 1 through page 4, and option 2 goes
// there directly; its last step checks that Next from page 0 starts the flow again.
INSTANTIATE_TEST_SUITE_P(AllOptions, WizardFlow,
                         ::testing::Values(FlowCase{"compressAndLoad",
                                                    0,
                                                    {{true, 1, BN},
                                                     {true, 2, BN},
                                                     {true, 3, BN},
                                                     {true, 5, BN},
                                                     {true, 7, BN},
                                                     {true, 6, BN},
                                                     {true, 8, BF},
                                                     {false, 6, BN},
                                                     {false, 7, BN},
                                                     {false, 5, BN},
                                                     {false, 3, BN},
                                                     {false, 2, BN},
                                                     {false, 1, BN},
                                                     {false, 0, N}}},
                                           FlowCase{"loadDatabase",
                                                    1,
                                                    {{true, 4, BN},
                                                     {true, 5, BN},
                                                     {true, 7, BN},
                                                     {true, 6, BN},
                                                     {true, 8, BF},
                                                     {false, 6, BN},
                                                     {false, 7, BN},
                                                     {false, 5, BN},
                                                     {false, 4, BN},
                                                     {false, 0, N}}},
                                           FlowCase{"loadApplicationOnly",
                                                    2,
                                                    {{true, 5, BN},
                                                     {true, 7, BN},
                                                     {true, 6, BN},
                                                     {true, 8, BF},
                                                     {false, 6, BN},
                                                     {false, 7, BN},
                                                     {false, 5, BN},
                                                     {false, 0, N},
                                                     {true, 5, BN}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WizardSheet, PagesShowTheSideBitmapAndThePageRequestWinsOverTheSheets) {
    WizardEnv env;
    CMainWizard w;
    w.show();
    QCoreApplication::processEvents();
    // The sheet's side bitmap must be loaded, and its top-left pixel is compared below with the
    // palette's button colour.
    ASSERT_FALSE(w.m_bmpSide.isNull());
    // The top-left pixel became the dialog face colour.
    EXPECT_EQ(w.m_bmpSide.toImage().pixelColor(0, 0).rgb(), w.palette().color(QPalette::Button).rgb());
    // All nine pages exist from the start, shown or not.
    for (int id = 0; id <= 8; ++id) ASSERT_NE(w.Page(id), nullptr) << id;

    // Two requests before the queue runs: the later one is applied.
    w.SetWizardButtons(kWizBack | kWizNext);
    // Both calls are made before events run; only the later flags appear, a visible but disabled
    // Finish.
    w.SetWizardButtons(kWizDisabledFinish);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.ButtonFlags(), kWizDisabledFinish);
    EXPECT_TRUE(w.FinishButton()->isVisible());
    EXPECT_FALSE(w.FinishButton()->isEnabled());

    // Every page that was shown carries the bitmap.
    w.m_choices.mainOption = 2;
    // Page 5 is the first page after the main page in option 2's flow, so its picture label must
    // have received the bitmap.
    w.GoToPage(0, true);
    auto* pic = w.Page(5)->findChild<QLabel*>(QStringLiteral("pic1045"));
    ASSERT_NE(pic, nullptr);
    EXPECT_FALSE(pic->pixmap().isNull());
}
TEST(WizardSheet, NoEditableBoxCompletesOrReplacesWhatIsTyped) {
    WizardEnv env;
    CMainWizard w;
    int editable = 0;
    for (QComboBox* box : w.findChildren<QComboBox*>()) {
        if (!box->isEditable()) continue;
        ++editable;
        const std::string name = box->objectName().toStdString();
        box->clear();
        box->addItems({QStringLiteral("plant"), QStringLiteral("Pl-2"), QStringLiteral("PLANT.q70")});
        box->setEditText(QString());
        // As when the user clicks into the box (its page need not be on show).
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(box->lineEdit(), &focusIn);
        // "pl" is a case-insensitive prefix of all three entries, yet the text must stay exactly
        // as typed.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("pl"));
        EXPECT_EQ(box->currentText().toStdString(), "pl") << name;
        // Picking an entry from the list still gives that entry.
        box->setCurrentIndex(1);
        EXPECT_EQ(box->currentText().toStdString(), "Pl-2") << name;
        // An entry's text in another case stays as typed.
        box->setEditText(QString());
        QTest::keyClicks(box->lineEdit(), QStringLiteral("Plant"));
        EXPECT_EQ(box->currentText().toStdString(), "Plant") << name;
    }
    // Counts the editable boxes checked, so the loop cannot pass by finding none.
    EXPECT_GE(editable, 7);  // every file-name box and the database box
}

TEST(WizardSheet, ProgressBoxesWrapLongLinesAtWordsWhileTheLogFileKeepsThemWhole) {
    WizardEnv env;
    OpenLogFile();
    CMainWizard w;
    w.resize(640, 420);
    w.show();
    const QString line = QStringLiteral(
        "The subsystem Boiler House.Pumps cannot be compressed because another VQ exists in the same "
        "subsystem hierarchy. There cannot be multiple VQs in the same subsystem hierarchy.");
    // Both progress pages carry the same box, "edit1043".
    for (int id : {kPageCompress, kPageLoad}) {
        w.SetActivePage(id);
        QCoreApplication::processEvents();
        auto* box = w.Page(id)->findChild<QPlainTextEdit*>(QStringLiteral("edit1043"));
        ASSERT_NE(box, nullptr) << id;
        ASSERT_TRUE(box->isVisible()) << id;
        CEditLogView view(box);
        // The log writes to the box and also to the open log file, which is read back at the end.
        CLog log(&view);
        log.Clear();
        log.AddLine(line);
        QCoreApplication::processEvents();
        const QTextBlock block = box->document()->firstBlock();
        EXPECT_EQ(block.text(), line) << id;  // one line of text, shown on several
        // Asking for the block's rectangle makes the layout run, so lineCount reflects the
        // wrapping.
        box->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        ASSERT_GT(layout->lineCount(), 1) << id;
        // Every wrapped line after the first must start right after a space, i.e. the break falls
        // between words.
        for (int i = 1; i < layout->lineCount(); ++i) {
            const int start = layout->lineAt(i).textStart();
            EXPECT_EQ(line.at(start - 1), QLatin1Char(' ')) << id << ": broken inside a word at " << start;
        }
        // A maximum of 0 means the box never scrolls sideways.
        EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0) << id;
    }
    QFile f(GetLogFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two copies, one per page, each whole and ending in CRLF.
    EXPECT_EQ(f.readAll().count(line.toUtf8() + "\r\n"), 2);
}

TEST(WizardSheet, AboutBoxFromTheSheetsMenuShowsTheVersion) {
    WizardEnv env;
    CMainWizard w;
    QAction* about = nullptr;
    for (QAction* a : w.actions())
        if (a->text() == QStringLiteral("&About VQ Setup Utility...")) about = a;
    ASSERT_NE(about, nullptr);
    // The box is modal: look at it once it is up, then close it.
    QString title, version;
    // Runs inside the modal loop that trigger starts, reads the box's texts and accepts it.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            version = box->findChild<QLabel*>(QStringLiteral("aboutText"))->text();
            box->accept();
        }
    });
    // Closes any modal still open after five seconds, so that a box that was not recognised cannot
    // hang the test.
    QTimer::singleShot(5000, [] {
        if (auto* box = QApplication::activeModalWidget()) box->close();
    });
    about->trigger();
    EXPECT_EQ(title, QStringLiteral("About Vaquor Loading Wizard"));
    EXPECT_EQ(version, QStringLiteral("VQ Loading Wizard Version 1.0"));
}
}  // namespace

namespace {

// The wizard grows with its pages, and comes back at the size and place it
// was left at, from the profile.
TEST(WizardWindow, ItsSizeAndPlaceAreRememberedInTheProfile) {
    WizardEnv env;
    CSetupContext ctx;
    // Points to a local, so it is cleared before the test returns and ctx is destroyed.
    g_pContext = &ctx;
    const QSize grown(1000, 760);
    {
        // Scoped so that the first wizard is destroyed before the second reads the profile.
        CMainWizard first;
        first.show();
        QCoreApplication::processEvents();
        const QSize before = first.m_pageMain->size();
        first.resize(grown);
        first.move(40, 30);
        // The page is resized only after a layout pass, hence the wait of up to two seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.m_pageMain->width() > before.width(); }, 2000));
        EXPECT_GT(first.m_pageMain->height(), before.height());
        first.CancelButton()->click();  // Exit
    }
    // By the time Exit has been pressed and the first wizard is gone, the profile must hold its
    // geometry.
    EXPECT_FALSE(OpenProfile()->value(QLatin1String(CMainWizard::kGeometryKey)).toByteArray().isEmpty());
    {
        CMainWizard second;
        second.show();
        QCoreApplication::processEvents();
        // The second wizard takes its size and place from what the first one stored.
        EXPECT_EQ(second.size(), grown);
        EXPECT_EQ(second.pos(), QPoint(40, 30));
    }
    g_pContext = nullptr;
}

}  // namespace
