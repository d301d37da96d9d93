#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "WizardEnv.h"
#include "app/CancelDlg.h"
#include "app/InputHold.h"
#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "app/QtServices.h"
#include "context/SetupContext.h"

namespace {

class CancelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_pContext = &ctx;
        wizard = std::make_unique<CMainWizard>();
        wizard->show();
        QCoreApplication::processEvents();
        dlg = wizard->m_pCancelDlg.get();
    }
    void TearDown() override {
        wizard.reset();
        g_pContext = nullptr;
    }
    WizardEnv env;
    CSetupContext ctx;
    std::unique_ptr<CMainWizard> wizard;
    CCancelDlg* dlg = nullptr;
};

TEST_F(CancelFixture, CancelSetsBothFlagsAndKeepsTheWindow) {
    dlg->m_bCancelled = true;  // left over from an earlier run
    dlg->ShowModeless();
    EXPECT_TRUE(dlg->HasWindow());
    EXPECT_FALSE(dlg->m_bCancelled);
    EXPECT_FALSE(ctx.m_cancelRequested);
    for (int i = 0; i < 2; ++i) {  // a second press repeats, nothing more
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        EXPECT_TRUE(dlg->m_bCancelled);
        EXPECT_TRUE(ctx.m_cancelRequested);
        EXPECT_EQ(dlg->StatusText(), QStringLiteral("Cancelling..."));
        EXPECT_TRUE(dlg->HasWindow());
        EXPECT_TRUE(dlg->isVisible());
    }
    dlg->DestroyWindow();
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(CancelFixture, EscapeOnAnyWindowCancelsWithoutClosingTheSheet) {
    dlg->ShowModeless();
    QTest::keyClick(wizard->NextButton(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->m_bCancelled);
    EXPECT_TRUE(ctx.m_cancelRequested);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), 0);
}

TEST_F(CancelFixture, SheetTakesNoInputWhileTheDialogIsUp) {
    wizard->NextButton()->setFocus();
    dlg->ShowModeless();
    // What takes nothing looks it.
    EXPECT_FALSE(wizard->NextButton()->isEnabled());
    EXPECT_FALSE(wizard->CancelButton()->isEnabled());
    QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
    QTest::keyClick(wizard->NextButton(), Qt::Key_Space);
    QTest::mouseClick(wizard->CancelButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard->CurrentPageId(), 0);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_FALSE(dlg->m_bCancelled);  // the click did not cancel either

    dlg->DestroyWindow();
    EXPECT_TRUE(wizard->NextButton()->isEnabled());
    EXPECT_TRUE(wizard->CancelButton()->isEnabled());
    EXPECT_EQ(wizard->focusWidget(), wizard->NextButton());
    QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard->CurrentPageId(), 1);
}

// The wheel and the scroll bar of a progress box still move it while input
// to the sheet is held back, under the Cancel dialog and under a wait's
// hold alike; a box that is not a progress box stays still, and the
// sheet's buttons still take nothing.
TEST_F(CancelFixture, AProgressBoxScrollsWhileTheSheetTakesNoOtherInput) {
    auto* box = MakeProgressBox(wizard.get(), 9001);
    auto* other = new QPlainTextEdit(wizard.get());
    for (QPlainTextEdit* e : {box, other}) {
        e->setGeometry(10, 10, 200, 120);
        QStringList lines;
        for (int i = 0; i < 400; ++i) lines << QStringLiteral("line %1").arg(i);
        e->setPlainText(lines.join(QLatin1Char('\n')));
        e->show();
    }
    QCoreApplication::processEvents();
    const auto wheelUp = [](QPlainTextEdit* e) {
        QWidget* port = e->viewport();
        const QPointF at(port->width() / 2.0, port->height() / 2.0);
        QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &wheel);
    };
    for (const bool underDialog : {true, false}) {
        SCOPED_TRACE(underDialog ? "Cancel dialog" : "input hold");
        std::unique_ptr<CInputHold> hold;
        if (underDialog)
            dlg->ShowModeless();
        else
            hold = std::make_unique<CInputHold>(wizard.get());
        for (QPlainTextEdit* e : {box, other})
            e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
        const int bottom = box->verticalScrollBar()->maximum();
        ASSERT_GT(bottom, 0);

        wheelUp(box);
        wheelUp(other);
        EXPECT_LT(box->verticalScrollBar()->value(), bottom);
        EXPECT_EQ(other->verticalScrollBar()->value(), other->verticalScrollBar()->maximum());

        // A press above the handle pages the box up.
        QScrollBar* bar = box->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->width() + 4));
        EXPECT_LT(bar->value(), bar->maximum());

        QTest::mouseClick(wizard->NextButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(wizard->CurrentPageId(), 0);
        if (underDialog) dlg->DestroyWindow();
    }
}

TEST_F(CancelFixture, StatusLinesReachTheDialogOnlyWhileItHasAWindow) {
    CLog log;
    dlg->ShowModeless();
    log.ShowStatus(QStringLiteral("Compressing Boiler House"), false);
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Compressing Boiler House"));
    dlg->DestroyWindow();
    log.ShowStatus(QStringLiteral("after"), false);
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Compressing Boiler House"));
}

TEST_F(CancelFixture, StatusLinesKeepTheDialogAnsweringDuringALongRun) {
    // An operation that only writes status lines still lets a click on
    // Cancel through, and the operation's poll sees it.
    CLog log;
    dlg->ShowModeless();
    QMetaObject::invokeMethod(dlg->CancelButton(), "click", Qt::QueuedConnection);
    log.ShowStatus(QStringLiteral("Adding near channel device: BH-Burner1"), true);
    EXPECT_TRUE(ctx.m_cancelRequested);
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Cancelling..."));
    // The operation ends and takes the window down from inside a status line.
    QMetaObject::invokeMethod(
        wizard.get(), [this] { wizard->DestroyCancelWindow(); }, Qt::QueuedConnection);
    log.ShowStatus(QStringLiteral("Compression cancelled"), false);
    EXPECT_FALSE(dlg->HasWindow());
}

// A run sets a status per object; the status line catches up with the latest
// once events pass, and the user's Cancel shows at once.
TEST_F(CancelFixture, StatusLineShowsTheLatestStatusAndCancellingAtOnce) {
    auto* label = dlg->findChild<QLabel*>(QStringLiteral("static1022"));
    ASSERT_NE(label, nullptr);
    CLog log;
    dlg->ShowModeless();
    QString last;
    for (int i = 0; i < 200; ++i) {
        last = QStringLiteral("Adding near channel device: BH-Pump%1").arg(i);
        log.ShowStatus(last, false);
        EXPECT_EQ(dlg->StatusText(), last);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == last; }, 5000)) << label->text().toStdString();
    log.ShowStatus(QStringLiteral("Adding router: BH-Router"), false);
    QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("Cancelling..."));
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Cancelling..."));
}

TEST_F(CancelFixture, EachShowingStartsOnFrameOneThenTicksOnFromTheSharedCounter) {
    auto* pic = dlg->findChild<QLabel*>(QStringLiteral("pic1021"));
    ASSERT_NE(pic, nullptr);
    CCancelDlg::s_frameCounter = 3;
    dlg->ShowModeless();
    EXPECT_EQ(dlg->ShownFrame(), 1);
    EXPECT_FALSE(pic->pixmap().isNull());
    QTRY_COMPARE_WITH_TIMEOUT(dlg->ShownFrame(), 4, 2000);  // the counter's next frame
    QTRY_COMPARE_WITH_TIMEOUT(dlg->ShownFrame(), 5, 2000);
    dlg->DestroyWindow();
    const int last = CCancelDlg::s_frameCounter;
    dlg->ShowModeless();
    EXPECT_EQ(dlg->ShownFrame(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dlg->ShownFrame(), last % 6 + 1, 2000);
    dlg->DestroyWindow();

    CCancelDlg::s_frameCounter = 6;  // wraps above 6
    dlg->ShowModeless();
    QTRY_VERIFY_WITH_TIMEOUT(CCancelDlg::s_frameCounter == 1, 2000);
    EXPECT_EQ(dlg->ShownFrame(), 1);
}

TEST_F(CancelFixture, EscapeOnAMessageBoxOfTheRunAnswersItAndEscapeElsewhereStillCancels) {
    QtPrompter boxes;  // real message boxes
    SetPrompter(&boxes);
    dlg->ShowModeless();
    QString seen;
    // Escape on the box once it is up (and close it in any case, so a failure cannot hang).
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text();
            // Through the window system, as a key press arrives.
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        }
    });
    QTimer::singleShot(5000, [] {
        if (auto* box = QApplication::activeModalWidget()) box->close();
    });
    const MsgResult answer =
        MessageBox(QStringLiteral("Replace the VQ's program?"), QStringLiteral("Vaquor Loading Wizard"),
                   MsgIcon::Question, MsgButtons::YesNo);
    SetPrompter(&env.prompter);
    EXPECT_EQ(seen, QStringLiteral("Replace the VQ's program?"));
    EXPECT_EQ(answer, MsgResult::No);
    EXPECT_FALSE(dlg->m_bCancelled);
    EXPECT_FALSE(ctx.m_cancelRequested);
    EXPECT_NE(dlg->StatusText(), QStringLiteral("Cancelling..."));

    QTest::keyClick(wizard->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->m_bCancelled);
    EXPECT_TRUE(ctx.m_cancelRequested);
}

TEST_F(CancelFixture, ClosingTheSheetDuringARunCancelsItAndTheSheetStays) {
    dlg->ShowModeless();
    // The window system's close request (close box, Alt+F4), then a close from the program.
    QCloseEvent request;
    QCoreApplication::sendEvent(wizard->windowHandle(), &request);
    EXPECT_TRUE(dlg->m_bCancelled);
    EXPECT_TRUE(ctx.m_cancelRequested);
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(wizard->close());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), 0);
    EXPECT_TRUE(dlg->HasWindow());

    // Once the run is over, the close box is the sheet's own again.
    dlg->DestroyWindow();
    EXPECT_TRUE(wizard->close());
    EXPECT_FALSE(wizard->isVisible());
}

TEST_F(CancelFixture, BusyPumpRunsPendingEventsAndEscapeInsideItCancels) {
    dlg->ShowModeless();
    bool ran = false;
    QMetaObject::invokeMethod(
        wizard.get(), [&] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(wizard->NextButton(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    BusyPump(dlg);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dlg->m_bCancelled);
    EXPECT_TRUE(ctx.m_cancelRequested);
}
}  // namespace

namespace {

// The Cancel dialog opens beside the wizard's boxes: over the side picture
// when it fits there, else below, above, right or left of the wizard on the
// screen, and over the picture's corner when nothing fits.
TEST(CancelDlgPlace, OpensWhereItCoversNeitherTheLogNorTheTable) {
    const QRect screen(0, 0, 1280, 800);
    const QRect wizard(300, 100, 640, 420);
    const QRect picture(310, 110, 120, 300);
    // Centred on the wizard's side as QRect::center() counts (right = left + width - 1).
    const struct {
        const char* name;
        QRect wizard;
        QSize dialog;
        QRect picture;
        QRect screen;
        QPoint at;
    } cases[] = {
        {"overThePicture", wizard, QSize(100, 80), picture, screen, QPoint(320, 220)},
        {"below", wizard, QSize(380, 110), picture, screen, QPoint(429, 520)},
        {"aboveWhenTheWizardSitsLow", wizard.translated(0, 270), QSize(380, 110), picture.translated(0, 270),
         screen, QPoint(429, 260)},
        {"rightOfAFullHeightWizard", QRect(0, 0, 800, 800), QSize(380, 110), QRect(10, 10, 120, 300), screen,
         QPoint(800, 344)},
        {"leftOfAFullHeightWizard", QRect(480, 0, 800, 800), QSize(380, 110), QRect(490, 10, 120, 300),
         screen, QPoint(100, 344)},
        {"nowhereFree", screen, QSize(380, 110), QRect(10, 10, 120, 300), screen, QPoint(10, 10)},
    };
    for (const auto& c : cases) {
        const QPoint at = CCancelDlg::PlaceBeside(c.wizard, c.picture, c.dialog, c.screen);
        EXPECT_EQ(at, c.at) << c.name << ": " << at.x() << "," << at.y();
        const QRect placed(at, c.dialog);
        if (std::string(c.name) != "nowhereFree") {
            EXPECT_TRUE(c.screen.contains(placed)) << c.name;
            // What it covers of the wizard is the side picture at most.
            const QRect covered = placed.intersected(c.wizard);
            EXPECT_TRUE(covered.isEmpty() || c.picture.contains(covered)) << c.name;
        }
    }
}

}  // namespace
