// The load page offscreen on a small field of simulated units, loading the
// Sarvik ID only (application image only, no image): the summary of each
// kind of run, the table of VQs, Re-Load, Load More and Wink Failed.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>

#include "LoadPagesSite.h"
#include "app/CancelDlg.h"
#include "load/ui/CPageBatch.h"
#include "load/ui/CPageLoad.h"
#include "util/Wait.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

namespace {

const char* const kUnknown = "ZZZZZZZZZZZZ";  // a unit the field does not have
// Summary header the multi-VQ cases expect when some VQs fail. Each failed VQ then follows as its
// own "VQ #n" line. The one-VQ failure case ends with a different single line instead.
const char* const kFailedHeader =
    "The following VQs failed. Press Wink Failed to find out which ones failed.";

// Test fixture that adds LoadPagesSite's members to a gtest fixture. The tests below use w,
// context, env, Log, Boxes, Path and fieldName from that base.
class PageLoad : public ::testing::Test, public LoadPagesSite {
protected:
    // The waiter handed over is a member of this fixture, so TearDown withdraws it before the
    // fixture is destroyed.
    void SetUp() override { SetWaiter(&waiter); }
    void TearDown() override { SetWaiter(nullptr); }

    // Shows the load page for the batch; its run has ended on return.
    void Load(const QStringList& batch, const std::function<void()>& beforeRun = {},
              bool openLoadSide = true) {
        // Passing false skips opening the load side, so no temporary database exists; the
        // device-adding test depends on this. A failed ASSERT here returns from Load only, not
        // from the calling test.
        if (openLoadSide) {
            ASSERT_TRUE(OpenLoadSide());
            ASSERT_EQ(
                context.AddDeviceTemplate(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif")), 1),
                0);
        }
        // Builds the wizard at the batch page with the application-only option. The choices are
        // then written straight into w rather than entered through the batch page.
        LoadPagesSite::Start(kPageBatch, kOptionLoadApplicationOnly);
        w->m_choices.loadImage = false;
        w->m_choices.sarvikIds = batch;
        // vqCount follows the batch length. An empty batch gives zero, which the emptyBatch case
        // expects to end as "All VQs are loaded SUCCESSFULLY."
        w->m_choices.vqCount = int(batch.size());
        page = w->m_pageLoad;
        // Clearing the box first means every line checked afterwards comes from this run.
        page->m_progress->clear();
        w->SetActivePage(kPageLoad);
        ASSERT_EQ(w->CurrentPageId(), kPageLoad);
        EXPECT_FALSE(w->CancelButton()->isEnabled());
        // beforeRun runs after the page is active but before the posted start is processed. Hooks
        // it installs, such as signal connections, rate limits and cell observers, are therefore
        // in place for the whole run.
        if (beforeRun) beforeRun();
        QCoreApplication::processEvents();  // the posted start
    }
    // The box ends with a newline, so the last element of the split is always empty. The tests
    // read the final shown line at size()-2 for that reason.
    QStringList Shown() const { return page->m_progress->toPlainText().split(QLatin1Char('\n')); }
    QString Cell(int row, int col) const {
        // A cell that was never filled gives a null item. It is returned as an empty string, so a
        // comparison fails instead of dereferencing null.
        QTableWidgetItem* item = page->m_table->item(row, col);
        return item ? item->text() : QString();
    }

    // Records every wait made during the test. The Wink Failed test clears it and checks it stays
    // empty, to prove no unit was winked.
    RecordingWaiter waiter;
    CPageLoad* page = nullptr;
};

// One parameterised case. The name becomes the test-name suffix. outcomes is the expected
// m_outcomes, with 1 for a loaded VQ and 0 for a failed one.
struct SummaryCase {
    const char* name;
    QStringList batch;
    QVector<std::int32_t> outcomes;
    QStringList summary;  // the run's last lines before the empty one
};

class PageLoadSummary : public PageLoad, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(PageLoadSummary, RunEndsWithTheSummaryOfItsOutcomes) {
    Load(GetParam().batch);
    EXPECT_EQ(page->m_outcomes, GetParam().outcomes);
    const QStringList lines = Shown();
    // There must be room for the summary plus the two trailing lines. For oneLoaded, the lines end
    // "...", "The VQ is loaded SUCCESSFULLY.", "", "", so mid() starts at size()-3 and takes one
    // line.
    ASSERT_GE(lines.size(), GetParam().summary.size() + 2);
    // The summary, then an empty line (and the box's own empty last line).
    EXPECT_EQ(lines.mid(lines.size() - 2 - GetParam().summary.size(), GetParam().summary.size()),
              GetParam().summary)
        << lines.join(QLatin1Char('\n')).toStdString();
    // These two header lines open every run, including one with an empty batch.
    EXPECT_EQ(lines.at(0), QStringLiteral("Load application image only..."));
    EXPECT_EQ(lines.at(1), QStringLiteral("Adding temporary VQ devices..."));
    // The table keeps a row per VQ with its outcome.
    ASSERT_EQ(page->m_table->rowCount(), GetParam().batch.size());
    // Column 0 holds the 1-based position and column 1 the Sarvik ID as given. Only the prefix of
    // a failed outcome cell is compared.
    for (int r = 0; r < page->m_table->rowCount(); ++r) {
        EXPECT_EQ(Cell(r, 0), QString::number(r + 1));
        EXPECT_EQ(Cell(r, 1), GetParam().batch[r]);
        if (GetParam().outcomes[r])
            EXPECT_EQ(Cell(r, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
        else
            EXPECT_TRUE(
                Cell(r, CPageLoad::kColOutcome).startsWith(QStringLiteral("FAILED at setting Sarvik ID")))
                << Cell(r, CPageLoad::kColOutcome).toStdString();
    }
    // The log file has the same lines between its section titles.
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains("Begin Loading")) << log.constData();
    // The log uses CRLF line ends. The expected summary is therefore joined with "\r\n" and given
    // a trailing one, so it matches whole lines.
    EXPECT_TRUE(
        log.contains((GetParam().summary.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1()));
    EXPECT_TRUE(log.contains("End Loading"));
    // After the run ends, no cancel dialog window is left and the wizard's Cancel stays disabled.
    EXPECT_FALSE(w->m_pCancelDlg && w->m_pCancelDlg->HasWindow());
    EXPECT_FALSE(w->CancelButton()->isEnabled());
}

// bad is the unit the field lacks; the cases expect its load to fail at setting the Sarvik ID.
// kUnit1 and kUnit2 come from the fixture base.
const QString u1 = QString::fromLatin1(kUnit1), u2 = QString::fromLatin1(kUnit2),
              bad = QString::fromLatin1(kUnknown);

// The lambda names each instantiated test after its case's name field, for example
// PageLoadSummary.RunEndsWithTheSummaryOfItsOutcomes/oneFailed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageLoadSummary,
    ::testing::Values(
        SummaryCase{"emptyBatch", {}, {}, {QStringLiteral("All VQs are loaded SUCCESSFULLY.")}},
        SummaryCase{"oneLoaded", {u1}, {1}, {QStringLiteral("The VQ is loaded SUCCESSFULLY.")}},
        SummaryCase{"oneFailed", {bad}, {0}, {QStringLiteral("FAILED to load into the VQ.")}},
        SummaryCase{"noneFailed", {u1, u2}, {1, 1}, {QStringLiteral("All VQs are loaded SUCCESSFULLY.")}},
        SummaryCase{"secondOfThreeFailed",
                    {u1, bad, u2},
                    {1, 0, 1},
                    {QString::fromLatin1(kFailedHeader), QStringLiteral("VQ #2")}},
        SummaryCase{"firstAndThirdFailed",
                    {bad, u1, bad},
                    {0, 1, 0},
                    {QString::fromLatin1(kFailedHeader), QStringLiteral("VQ #1"), QStringLiteral("VQ #3")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageLoad, CancelDuringTheSecondOfThreeStopsThereAndLeavesTheRestUnmarked) {
    int started = 0;
    Load({u1, u2, u1}, [&] {
        // The lambda counts "Setting sarvik id" each time the box changes and clicks Cancel when
        // the count first reaches 2, that is, when VQ #2 starts. started is then 2, so later
        // changes with the count still at 2 do not click again.
        QObject::connect(page->m_progress, &QPlainTextEdit::textChanged, page, [&] {
            const int now = int(page->m_progress->toPlainText().count(QStringLiteral("Setting sarvik id")));
            if (now == 2 && started < 2) w->m_pCancelDlg->CancelButton()->click();
            started = now;
        });
    });
    const QStringList lines = Shown();
    // Only two VQs reached the Sarvik ID step; the third never started.
    EXPECT_EQ(lines.count(QStringLiteral("Setting sarvik id of the VQs...")), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Loading Cancelled."));
    EXPECT_FALSE(lines.contains(QStringLiteral("All VQs are loaded SUCCESSFULLY.")));
    // m_outcomes stays 1 for the cancelled and unreached VQs. Only the table's outcome cells tell
    // the three rows apart.
    EXPECT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
    EXPECT_EQ(Cell(1, CPageLoad::kColOutcome), QStringLiteral("Cancelled"));
    EXPECT_EQ(Cell(2, CPageLoad::kColOutcome), QStringLiteral("Not reached"));
    EXPECT_TRUE(Log().contains("Loading Cancelled.\r\n"));
    EXPECT_FALSE(w->m_pCancelDlg->HasWindow());
    // Nothing was marked failed, so nothing winks.
    page->m_btnWinkFailed->click();
    EXPECT_EQ(Boxes().value(0), QStringLiteral("No VQs failed."));
}

// While the application image goes out, VQ #1's Step cell is a bar that
// fills as the field reports the bytes it took; no bar is left once the run
// ends.
TEST_F(PageLoad, TheRunningTransferFillsItsRowsBar) {
    // The pattern body's 16 KiB size, at the slowed rate, makes the image step last long enough
    // for the bar to be seen partway.
    const QString image = Path(QStringLiteral("app.apb"));
    {
        const auto bytes = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(16 * 1024, 9));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // Snapshot of row 0's Step cell at one change notification. It holds the cell text, whether a
    // QProgressBar sits in the cell, and that bar's value and text (-1 and empty when there is
    // none).
    struct Seen {
        QString step;
        bool shown;
        int percent;
        QString text;
    };
    std::vector<Seen> seen;
    Load({u1}, [&] {
        // Set inside beforeRun, so the run started by the posted event loads the image from this
        // file.
        w->m_choices.loadImage = true;
        w->m_choices.imagePath = image;
        // About half a second on the wire.
        vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField(fieldName)));
        admin.SetRate(1, 300000);
        // The page's own callback is copied into the lambda by value before the member is
        // replaced, so the page still updates first. Capturing the member by reference would call
        // the new lambda from itself.
        auto shown = page->m_progressRows.changed;
        page->m_progressRows.changed = [&, shown](int r) {
            shown(r);
            if (r != 0) return;
            auto* bar = qobject_cast<QProgressBar*>(page->m_table->cellWidget(0, CPageLoad::kColStep));
            seen.push_back({Cell(0, CPageLoad::kColStep), bar != nullptr, bar ? bar->value() : -1,
                            bar ? bar->text() : QString()});
        };
    });
    EXPECT_EQ(page->m_outcomes, QVector<std::int32_t>{1});
    ASSERT_FALSE(seen.empty());
    // The bar shows during the image step only, filling and never going back.
    int last = -1;
    bool between = false;
    for (const Seen& s : seen) {
        // Snapshots without a bar, taken before and after the image step, are not checked here.
        if (!s.shown) continue;
        EXPECT_EQ(s.step, QStringLiteral("Loading image"));
        EXPECT_EQ(s.text, QStringLiteral("Loading image %1%").arg(s.percent));
        EXPECT_GE(s.percent, last);
        last = s.percent;
        // At least one reading must lie strictly between 0 and 100. This proves the bar was seen
        // filling, not only empty and then full.
        between = between || (s.percent > 0 && s.percent < 100);
    }
    EXPECT_TRUE(between);
    EXPECT_EQ(last, 100);
    EXPECT_FALSE(seen.back().shown);
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
}

TEST_F(PageLoad, WinkFailedBeforeAnyRunAndAfterAGoodRunSaysNoneFailed) {
    // Starts a wizard without any run. Wink Failed must already answer with the information box.
    LoadPagesSite::Start(kPageBatch, kOptionLoadApplicationOnly);
    w->m_pageLoad->m_btnWinkFailed->click();
    ASSERT_EQ(env.prompter.boxes.size(), 1u);
    EXPECT_EQ(env.prompter.boxes[0].text, QStringLiteral("No VQs failed."));
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Vaquor Loading Wizard"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Information);
    // Destroys the first wizard so that Load builds a new one, opens the load side and adds the
    // device template again.
    w.reset();

    Load({u1, u2});
    // Waits recorded during the run are dropped, so only waits caused by the click are counted.
    waiter.waits.clear();
    page->m_btnWinkFailed->click();
    EXPECT_EQ(Boxes().last(), QStringLiteral("No VQs failed."));
    EXPECT_TRUE(waiter.waits.empty());  // no unit winked
}

TEST_F(PageLoad, ReloadRunsTheSameListAgainAndLogsTheButton) {
    Load({bad, u1});
    EXPECT_EQ(page->m_outcomes, (QVector<std::int32_t>{0, 1}));
    // Replacing the failing ID after the first run shows Re-Load reads the list as it now stands.
    // The outcomes go from {0, 1} to {1, 1}.
    w->m_choices.sarvikIds = {u2, u1};  // the run takes the list as it stands
    page->m_btnReload->click();
    EXPECT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 1}));
    const QStringList lines = Shown();
    EXPECT_EQ(lines.at(0), QStringLiteral("Load application image only..."));  // the box starts afresh
    // The summary sits at size()-3, above the run's empty line and the box's own empty last line.
    EXPECT_EQ(lines.at(lines.size() - 3), QStringLiteral("All VQs are loaded SUCCESSFULLY."));
    EXPECT_EQ(Cell(0, 1), u2);
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
    const QByteArray log = Log();
    // The press line must sit past the log's start, and the second "Begin Loading" must come after
    // it. This proves the press is logged before the new run begins.
    const qsizetype pressed = log.indexOf("The Re-Load button is pressed.\r\n");
    ASSERT_GT(pressed, 0);
    EXPECT_EQ(log.count("Begin Loading"), 2);
    EXPECT_GT(log.indexOf("Begin Loading", pressed), pressed);
}

TEST_F(PageLoad, LoadMoreAsksForNewUnitsAndGoesBackToARediscoveredBatch) {
    Load({u1});
    // The batch list is filled with an entry discovery does not return, so the later list check
    // proves the list was rebuilt.
    w->m_pageBatch->m_list->clear();
    w->m_pageBatch->m_list->addItem(QStringLiteral("AAAAAAAAAAAA"));
    // A new unit is plugged in.
    auto field = vqfield::FindField(fieldName);
    ASSERT_TRUE(field);
    vqfield::Client admin(vqfield::ConnectInProcess(field));
    admin.AddUnit("900001013C8A0400", 1, "04A1B2C3D409");
    // Load More shows its prompt box and then returns the wizard to the batch page.
    page->m_btnLoadMore->click();
    ASSERT_EQ(env.prompter.boxes.size(), 1u);
    EXPECT_EQ(
        env.prompter.boxes[0].text,
        QStringLiteral(
            "Unplug the VQs that you've just loaded to, then plug in the new VQs to load and press OK."));
    EXPECT_EQ(env.prompter.boxes[0].caption, QStringLiteral("Vaquor Loading Wizard"));
    EXPECT_EQ(env.prompter.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(w->CurrentPageId(), kPageBatch);
    // Pending events run before the batch page's buttons, Cancel and list are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->ButtonFlags(), kWizBack | kWizNext);
    EXPECT_TRUE(w->CancelButton()->isEnabled());
    // The list is what discovery finds now, the new unit included.
    QStringList found = w->m_pageBatch->Entries();
    // Discovery order is not relied on, so the found IDs are sorted before comparing.
    found.sort();
    EXPECT_EQ(found, (QStringList{u1, u2, QStringLiteral("04A1B2C3D409")}));
    EXPECT_EQ(w->m_pageBatch->m_count->text(), QStringLiteral("3"));
    EXPECT_TRUE(Log().contains("The Load More button is pressed.\r\n"));
}

TEST_F(PageLoad, DoubleClickOnAFailedRowSelectsItsLinesInTheBox) {
    Load({u1, bad, u2});
    const QStringList lines = Shown();
    // Row 1 is the second VQ, the one that failed.
    page->SelectVqLines(1);
    const QString selected =
        page->m_progress->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
    // QTextCursor::selectedText returns line breaks as U+2029, which the line above turns into
    // '\n' before these comparisons.
    EXPECT_TRUE(selected.startsWith(
        QStringLiteral("Setting sarvik id of the VQs...\nError: Failed to set sarvik ID of VQ #2")))
        << selected.toStdString();
    // The selection stops before the next VQ's lines and holds one "Setting sarvik id" line.
    EXPECT_FALSE(selected.contains(QStringLiteral("VQ #3")));
    EXPECT_EQ(selected.count(QStringLiteral("Setting sarvik id")), 1);
    // A row that did not fail selects nothing.
    page->m_progress->moveCursor(QTextCursor::End);
    page->SelectVqLines(0);
    EXPECT_FALSE(page->m_progress->textCursor().hasSelection());
}

TEST_F(PageLoad, DevicesThatCannotBeAddedStopTheRunBeforeTheFirstVq) {
    // Without the temporary database, adding the VQ devices fails and the run stops before VQ #1.
    Load({u1, u2}, {}, false);  // no temporary database to add the devices to
    const QStringList lines = Shown();
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("Cannot proceed because failed to add temporary VQ devices."));
    EXPECT_FALSE(lines.contains(QStringLiteral("Setting sarvik id of the VQs...")));
    EXPECT_FALSE(w->m_pCancelDlg->HasWindow());
    EXPECT_TRUE(Log().contains("Cannot proceed because failed to add temporary VQ devices.\r\n"));
    // Row 0 exists even though no VQ ran, and it reads "Not reached".
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Not reached"));
    EXPECT_EQ(Boxes().size(), 1);  // the setup's own error box
}

}  // namespace
