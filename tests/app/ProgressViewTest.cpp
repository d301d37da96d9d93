// The progress box as a run's log view: every line reaches the box whole and
// in order, in both modes, while the log file gets each line at once; the
// batched mode shows held lines once events are let through; the paint pacer
// never leaves a page that does not paint.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWidget>

#include "WizardEnv.h"
#include "app/PageControls.h"
#include "app/PaintPacer.h"
#include "app/QtServices.h"
#include "log/Log.h"

namespace {

// A page-sized window with a progress box, and the program's log file.
class ProgressView : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLogFile();
        ASSERT_TRUE(IsLogFileOpen());
        auto* layout = new QVBoxLayout(&page);
        box = MakeProgressBox(&page, 1043);
        layout->addWidget(box);
        page.resize(480, 300);
        page.show();
        QCoreApplication::processEvents();
    }
    QStringList BoxLines() const {
        QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // after the last line end
        return lines;
    }

    WizardEnv env;
    QWidget page;
    QPlainTextEdit* box = nullptr;
};

// How a run writes: progress lines, status lines (which also go to the
// Cancel dialog's status), and an empty line.
struct WriteCase {
    const char* name;
    CEditLogView::Mode mode;
    int lines;
};

class ProgressViewWrites : public ProgressView, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProgressViewWrites, EveryLineReachesTheBoxInOrderAndTheFileUnchanged) {
    const WriteCase& c = GetParam();
    QStringList expected;
    QByteArray file;
    {
        CEditLogView view(box, c.mode);
        CLog log(&view);
        log.Clear();
        for (int i = 0; i < c.lines; ++i) {
            QString line =
                QStringLiteral("Adding far channel device: A01-F%1").arg(i, 4, 10, QLatin1Char('0'));
            if (i % 7 == 3) line.clear();
            if (i % 5 == 1)
                log.ShowStatus(line, true);
            else
                log.AddLine(line);
            expected << line;
            file += line.toUtf8() + "\r\n";
        }
        // The log file never waits for the box.
        EXPECT_TRUE(WizardEnv::LogFileBytes().endsWith(file));
    }
    // The run is over: the box holds every line, whole and in order.
    EXPECT_EQ(BoxLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgressViewWrites,
                         ::testing::Values(WriteCase{"EachLineFew", CEditLogView::Mode::EachLine, 12},
                                           WriteCase{"BatchedFew", CEditLogView::Mode::Batched, 12},
                                           WriteCase{"BatchedMoreThanABatchHolds",
                                                     CEditLogView::Mode::Batched,
                                                     3 * CEditLogView::kMaxHeldLines + 17}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgressView, EachLineModeShowsALineAsSoonAsItsEndArrives) {
    CEditLogView view(box);
    view.AppendAtEnd(QStringLiteral("Setting sarvik id of the VQs...\r"));
    EXPECT_TRUE(box->toPlainText().isEmpty());  // not whole yet
    view.AppendAtEnd(QStringLiteral("\nLoading application image"));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("Setting sarvik id of the VQs...\n"));
    view.AppendAtEnd(QStringLiteral("\r\n"));
    EXPECT_EQ(BoxLines(), (QStringList{QStringLiteral("Setting sarvik id of the VQs..."),
                                       QStringLiteral("Loading application image")}));
}

TEST_F(ProgressView, BatchedLinesShowWhileTheRunGoesOnAndNoBatchGrowsWithoutBound) {
    CEditLogView view(box, CEditLogView::Mode::Batched);
    CLog log(&view);
    QStringList expected;
    // More lines than a batch may hold, without letting events through.
    for (int i = 0; i <= CEditLogView::kMaxHeldLines; ++i) {
        expected << QStringLiteral("line %1").arg(i);
        log.AddLine(expected.last());
    }
    EXPECT_GE(BoxLines().size(), CEditLogView::kMaxHeldLines);
    EXPECT_EQ(BoxLines(), expected.mid(0, BoxLines().size()));
    // The rest shows once the run lets events through, the view still alive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return BoxLines() == expected; }, 5000))
        << BoxLines().size() << " of " << expected.size();
    EXPECT_FALSE(view.HoldsText());

    // Clear drops what is held, and the box starts again.
    log.AddLine(QStringLiteral("held"));
    log.Clear();
    log.AddLine(QStringLiteral("after clear"));
    view.Flush();
    EXPECT_EQ(BoxLines(), QStringList{QStringLiteral("after clear")});
}

TEST_F(ProgressView, TheBoxFollowsTheEndAndCanBeScrolledBackToTheFirstLine) {
    {
        CEditLogView view(box, CEditLogView::Mode::Batched);
        CLog log(&view);
        for (int i = 0; i < 2000; ++i) log.AddLine(QStringLiteral("line %1").arg(i));
    }
    QCoreApplication::processEvents();
    // The lowest line with text on show is the last one (below it only the
    // empty block after its line end).
    QString lowest;
    for (int y = box->viewport()->rect().bottom(); y > 0 && lowest.isEmpty(); y -= 2)
        lowest = box->cursorForPosition(QPoint(2, y)).block().text();
    EXPECT_EQ(lowest, QStringLiteral("line 1999"));
    box->verticalScrollBar()->setValue(0);
    EXPECT_EQ(box->cursorForPosition(QPoint(2, 2)).block().text(), QStringLiteral("line 0"));
}

// While the box's contents keep changing, its window paints at most once an
// interval, and always once more after the last change, with all of it; the
// pacer never holds anything inside the window (every part of it stays
// drawn), and a paint it holds comes when the pacer goes too.
struct PacerCase {
    const char* name;
    bool destroyWhileHolding;
};

// When a widget painted, on a clock started with it.
class PaintTimes : public QObject {
public:
    explicit PaintTimes(QWidget* w) : m_widget(w) {
        clock.start();
        w->installEventFilter(this);
    }
    ~PaintTimes() override { m_widget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) at.push_back(clock.elapsed());
        return false;
    }
    QElapsedTimer clock;
    std::vector<qint64> at;

private:
    QWidget* m_widget;
};

class PaintPacerPaces : public ProgressView, public ::testing::WithParamInterface<PacerCase> {};

TEST_P(PaintPacerPaces, AStreamOfChangesPaintsAtMostOnceAnIntervalAndItsEndAlways) {
    auto pacer = std::make_unique<CPaintPacer>(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    PaintTimes times(box->viewport());
    std::vector<qint64>& paints = times.at;
    pacer->Changing();  // after a quiet spell: through at once
    box->appendPlainText(QStringLiteral("first"));
    EXPECT_TRUE(pacer->PaintIfDue());
    ASSERT_FALSE(paints.empty());
    // Lines come faster than the interval, events passing after each.
    QElapsedTimer streaming;
    streaming.start();
    int n = 0;
    while (streaming.elapsed() < 300) {
        pacer->Changing();
        box->appendPlainText(QStringLiteral("line %1").arg(++n));
        QCoreApplication::processEvents();
    }
    for (std::size_t i = 1; i < paints.size(); ++i)
        EXPECT_GE(paints[i] - paints[i - 1], CPaintPacer::kIntervalMs - 2) << i;
    // The last line is painted: once more after the last change.
    const qint64 lastChange = times.clock.elapsed();
    pacer->Changing();
    box->appendPlainText(QStringLiteral("last"));
    QCoreApplication::processEvents();
    if (GetParam().destroyWhileHolding) pacer.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paints.empty() && paints.back() >= lastChange; }, 5000));
    EXPECT_TRUE(page.updatesEnabled());
    EXPECT_TRUE(box->updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(Ends, PaintPacerPaces,
                         ::testing::Values(PacerCase{"ByItself", false}, PacerCase{"WhenThePacerGoes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
