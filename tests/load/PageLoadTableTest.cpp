// The load page's table at every moment of a run, and "Load Failed Again":
// what a row reads while its steps run and once they ended, its time, the
// outcome's tool tip and details line, the line above the table, and a run
// over the VQs that were not loaded, on an in-process field.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "LoadPagesSite.h"
#include "app/CancelDlg.h"
#include "load/LoadMessages.h"
#include "load/LoadProgress.h"
#include "load/ui/CPageLoad.h"
#include "ns2vq/q70.h"
#include "ovx/errors.h"
#include "ovx/faults.h"
#include "util/Wait.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

namespace {

const char* const kUnknown = "ZZZZZZZZZZZZ";  // a unit the field does not have
const QString u1 = QString::fromLatin1(kUnit1), u2 = QString::fromLatin1(kUnit2),
              bad = QString::fromLatin1(kUnknown);

class PageLoadTable : public ::testing::Test, public LoadPagesSite {
protected:
    void SetUp() override {
        ovx::ClearFaults();
        SetWaiter(&waiter);
        apb = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(1024, 7));
        Write(image, QByteArray(reinterpret_cast<const char*>(apb.data()), qsizetype(apb.size())));
        Write(events, QByteArray(34 * 40, '\1'));
        const auto q70 = ns2vq::EncodeFile(ns2vq::Q70File{});
        Write(database, QByteArray(reinterpret_cast<const char*>(q70.data()), qsizetype(q70.size())));
    }
    void TearDown() override {
        SetWaiter(nullptr);
        ovx::ClearFaults();
    }
    void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Shows the load page for the batch; its run has ended on return.
    // Option 2 loads the image; option 1 the database only.
    void Load(const QStringList& batch, int option, const std::function<void()>& beforeRun = {}) {
        ASSERT_TRUE(OpenLoadSide());
        ASSERT_EQ(
            context.AddDeviceTemplate(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif")), 1), 0);
        LoadPagesSite::Start(kPageBatch, option);
        w->m_choices.loadImage = option == kOptionLoadApplicationOnly;
        w->m_choices.imagePath = image;
        w->m_choices.compressedFile = database;
        w->m_choices.eventListPath = events;
        w->m_choices.sarvikIds = batch;
        w->m_choices.vqCount = int(batch.size());
        page = w->m_pageLoad;
        // A database is loaded into units that hold an application already.
        if (option != kOptionLoadApplicationOnly)
            for (const QString& id : batch)
                if (id != bad) Admin().LoadImage(id.toStdString(), apb);
        EXPECT_FALSE(page->m_btnLoadFailedAgain->isEnabled());
        w->SetActivePage(kPageLoad);
        if (beforeRun) beforeRun();
        QCoreApplication::processEvents();  // the posted start
    }
    QString Cell(int row, int col) const {
        QTableWidgetItem* item = page->m_table->item(row, col);
        return item ? item->text() : QString();
    }
    QString Tip(int row, int col) const {
        QTableWidgetItem* item = page->m_table->item(row, col);
        return item ? item->toolTip() : QString();
    }
    QStringList Shown() const { return page->m_progress->toPlainText().split(QLatin1Char('\n')); }
    QString LastLine() const {
        const QStringList lines = Shown();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->isEmpty()) return *it;
        return {};
    }
    vqfield::Client Admin() const {
        return vqfield::Client(vqfield::ConnectInProcess(vqfield::FindField(fieldName)));
    }

    RecordingWaiter waiter;
    CPageLoad* page = nullptr;
    vqfield::Bytes apb;
    QString image = Path(QStringLiteral("app.apb"));
    QString events = Path(QStringLiteral("events.etl"));
    QString database = Path(QStringLiteral("site.q70"));
};

struct RowTruthCase {
    const char* name;
    int option;
    LoadMsg lastLine;  // the VQ's last line: its last step has ended
    // While the log's last line is one of these (a transfer, which the row
    // follows), the row runs that step.
    std::vector<std::pair<LoadMsg, const char*>> during;
};

class PageLoadRowTruth : public PageLoadTable, public ::testing::WithParamInterface<RowTruthCase> {};

// A row reads "Running" from its first step until its last step ended, and
// "Loaded" only then; meanwhile its Step cell names the step the log shows.
TEST_P(PageLoadRowTruth, ARowRunsUntilItsLastStepEnded) {
    const RowTruthCase& c = GetParam();
    const QString last = LoadMessage(c.lastLine, 1, 0);
    struct Seen {
        QString outcome, step, logLine;
        bool lastShown;
    };
    std::vector<Seen> seen;
    Load({u1}, c.option, [&] {
        Admin().SetRate(1, 20000);  // the transfers take a moment and report on their way
        auto shown = page->m_progressRows.changed;
        page->m_progressRows.changed = [&, shown](int r) {
            shown(r);
            if (r == 0)
                seen.push_back({Cell(0, CPageLoad::kColOutcome), Cell(0, CPageLoad::kColStep), LastLine(),
                                page->m_progress->toPlainText().contains(last)});
        };
    });
    ASSERT_EQ(page->m_outcomes, QVector<std::int32_t>{1}) << Shown().join('\n').toStdString();
    ASSERT_FALSE(seen.empty());
    bool running = false;
    std::set<const char*> stepsSeen;
    for (const Seen& s : seen) {
        if (!s.lastShown) {
            EXPECT_TRUE(s.outcome == QLatin1String("Waiting") || s.outcome == QLatin1String("Running"))
                << s.outcome.toStdString() << " while the log shows " << s.logLine.toStdString();
        }
        running = running || s.outcome == QLatin1String("Running");
        for (const auto& [line, step] : c.during)
            if (s.logLine == LoadMessage(line, 1, 0) && s.outcome == QLatin1String("Running")) {
                EXPECT_EQ(s.step, QString::fromLatin1(step)) << s.logLine.toStdString();
                stepsSeen.insert(step);
            }
    }
    EXPECT_TRUE(running);
    for (const auto& [line, step] : c.during) EXPECT_TRUE(stepsSeen.count(step)) << step;
    EXPECT_EQ(seen.back().outcome, QStringLiteral("Loaded"));
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
    // Its time is the time its steps took.
    std::int64_t took = 0;
    for (const auto& [name, ms] : page->m_lastRun.vqs.at(0).stepMs) took += ms;
    EXPECT_EQ(Cell(0, CPageLoad::kColTime), CLoadProgress::FormatDuration(took));
    EXPECT_FALSE(page->m_btnLoadFailedAgain->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Runs, PageLoadRowTruth,
                         ::testing::Values(RowTruthCase{"databaseOnly",
                                                        kOptionLoadDatabase,
                                                        LoadMsg::PuttingOffline,
                                                        {{LoadMsg::LoadingCps, "Loading default CPs"},
                                                         {LoadMsg::LoadingEventList, "Loading event list"},
                                                         {LoadMsg::LoadingDatabase, "Loading database"}}},
                                           RowTruthCase{"imageOnly",
                                                        kOptionLoadApplicationOnly,
                                                        LoadMsg::ImageLoaded,
                                                        {{LoadMsg::LoadingImage, "Loading image"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A VQ whose node object could not be enabled again counts loaded, and says
// so with the log's line as its tool tip and in the details line.
TEST_F(PageLoadTable, ANodeObjectNotEnabledAgainIsLoadedWithItsLine) {
    Load({u1}, kOptionLoadDatabase,
         [] { ovx::FailCall("FunctionalBlock.SetDisabled", ovx::kErrIo, "stuck", 1); });
    EXPECT_EQ(page->m_outcomes, QVector<std::int32_t>{1});
    const QString line = LoadMessage(LoadMsg::ReEnableFailed, 1, 0, {QStringLiteral("stuck")});
    EXPECT_TRUE(page->m_progress->toPlainText().contains(QString(line).replace("\r\n", "\n")));
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded, node object not enabled again"));
    EXPECT_EQ(Tip(0, CPageLoad::kColOutcome), line.trimmed().replace("\r\n", "\n"));
    page->m_table->selectRow(0);
    EXPECT_EQ(page->m_details->text(), QStringLiteral("VQ #1 (%1): Loaded, node object not enabled again: %2")
                                           .arg(u1, line.trimmed().replace("\r\n", " ")));
    EXPECT_FALSE(page->m_btnLoadFailedAgain->isEnabled());
    EXPECT_TRUE(Shown().contains(QStringLiteral("The VQ is loaded SUCCESSFULLY.")));
}

// A failed outcome stays on one line at any width: the cell elides it, the
// tool tip and the details line of the selected row give it whole.
TEST_F(PageLoadTable, AFailedOutcomeIsOneLineWithTheWholeTextInItsTipAndDetails) {
    Load({u1, bad}, kOptionLoadApplicationOnly);
    QTableWidget* table = page->m_table;
    const QString whole = Cell(1, CPageLoad::kColOutcome);
    ASSERT_TRUE(whole.startsWith(QStringLiteral("FAILED at setting Sarvik ID: "))) << whole.toStdString();
    EXPECT_EQ(Tip(1, CPageLoad::kColOutcome), whole);
    EXPECT_FALSE(table->wordWrap());
    EXPECT_EQ(table->textElideMode(), Qt::ElideRight);
    for (const int width : {480, 2400}) {
        w->resize(width, w->height());
        EXPECT_TRUE(QTest::qWaitFor([&] { return table->columnWidth(CPageLoad::kColOutcome) > 0; }, 2000));
        EXPECT_EQ(table->rowHeight(1), table->rowHeight(0)) << width;
    }
    // The failed VQ is selected after the run: its whole outcome shows at once.
    EXPECT_EQ(page->m_details->text(), QStringLiteral("VQ #2 (%1): %2").arg(bad, whole));
    const struct {
        int row;
        QString details;
    } rows[] = {{1, QStringLiteral("VQ #2 (%1): %2").arg(bad, whole)},
                {0, QStringLiteral("VQ #1 (%1): Loaded").arg(u1)}};
    for (const auto& r : rows) {
        table->selectRow(r.row);
        EXPECT_EQ(page->m_details->text(), r.details);
    }
    EXPECT_TRUE(page->m_btnLoadFailedAgain->isEnabled());
}

// In a database run each part of the step that sends data fills its own bar:
// a new part shows no bar until its own transfer reports, and a bar never
// goes back within its part.
TEST_F(PageLoadTable, EachPartThatSendsDataFillsItsOwnBar) {
    struct Seen {
        QString step;
        int percent;  // -1: no bar
    };
    std::vector<Seen> seen;
    Load({u1}, kOptionLoadDatabase, [&] {
        Admin().SetRate(1, 20000);
        auto shown = page->m_progressRows.changed;
        page->m_progressRows.changed = [&, shown](int r) {
            shown(r);
            if (r != 0) return;
            auto* bar = qobject_cast<QProgressBar*>(page->m_table->cellWidget(0, CPageLoad::kColStep));
            seen.push_back({Cell(0, CPageLoad::kColStep), bar && bar->isVisible() ? bar->value() : -1});
        };
    });
    ASSERT_EQ(page->m_outcomes, QVector<std::int32_t>{1});
    std::set<QString> filled;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        if (s.step != seen[i - 1].step) {
            EXPECT_EQ(s.percent, -1) << s.step.toStdString() << " began with a bar";
        } else if (s.percent >= 0) {
            EXPECT_GE(s.percent, seen[i - 1].percent) << s.step.toStdString();
            filled.insert(s.step);
        }
    }
    EXPECT_TRUE(filled.count(QStringLiteral("Loading event list")));
}

// A failed row names the part of its step that failed, as the log's last
// line before the error did: "Loading default CPs into VQ #1..." and the
// error make "FAILED at loading default CPs".
struct FailedPartCase {
    const char* name;
    std::function<void(vqfield::Client&)> breakUnit;
    const char* outcome;  // how the outcome begins
};

class PageLoadFailedPart : public PageLoadTable, public ::testing::WithParamInterface<FailedPartCase> {};

TEST_P(PageLoadFailedPart, TheOutcomeNamesThePartOfTheStepThatFailed) {
    Load({u1}, kOptionLoadDatabase, [&] {
        vqfield::Client admin = Admin();
        GetParam().breakUnit(admin);
    });
    ASSERT_EQ(page->m_outcomes, QVector<std::int32_t>{0});
    const QString outcome = Cell(0, CPageLoad::kColOutcome);
    EXPECT_TRUE(outcome.startsWith(QString::fromLatin1(GetParam().outcome))) << outcome.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Parts, PageLoadFailedPart,
                         ::testing::Values(FailedPartCase{"noImage",
                                                          [](vqfield::Client& admin) {
                                                              // As it came from the factory without an
                                                              // application.
                                                              admin.RemoveUnit(kUnit1);
                                                              admin.AddUnit(vqfield::kVq70ProgramId, 1,
                                                                            kUnit1);
                                                          },
                                                          "FAILED at loading default CPs: "},
                                           FailedPartCase{
                                               "commissionRefused",
                                               [](vqfield::Client& admin) {
                                                   admin.Break(kUnit1, {{"refuseCommission", true}});
                                               },
                                               "FAILED at commissioning: "},
                                           FailedPartCase{"objectsNotDisabled",
                                                          [](vqfield::Client&) {
                                                              ovx::FailCall("FunctionalBlock.SetDisabled",
                                                                            ovx::kErrIo, "the disk is gone");
                                                          },
                                                          "FAILED at disabling objects: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line above the table follows the batch: which VQ of how many, and the
// time left once a transfer has shown the interface's rate; the count of
// loaded VQs afterwards. An image run and a database run alike.
class PageLoadHeader : public PageLoadTable, public ::testing::WithParamInterface<int> {};

TEST_P(PageLoadHeader, TheHeaderShowsTheBatchsProgress) {
    QStringList headers;
    Load({u1, u2}, GetParam(), [&] {
        Admin().SetRate(1, 300000);
        auto shown = page->m_progressRows.changed;
        page->m_progressRows.changed = [&, shown](int r) {
            shown(r);
            if (headers.isEmpty() || headers.last() != page->m_header->text())
                headers << page->m_header->text();
        };
    });
    ASSERT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 1}));
    const QRegularExpression during(
        QStringLiteral("^VQ ([12]) of 2(, (about \\d+ s|less than a second) left)?$"));
    QStringList which;
    bool estimated = false;
    for (const QString& h : headers.mid(0, headers.size() - 1)) {
        if (h.isEmpty()) continue;
        const auto m = during.match(h);
        ASSERT_TRUE(m.hasMatch()) << h.toStdString();
        if (which.isEmpty() || which.last() != m.captured(1)) which << m.captured(1);
        estimated = estimated || m.capturedLength(2) > 0;
    }
    EXPECT_EQ(which, (QStringList{"1", "2"})) << headers.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(estimated) << headers.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(page->m_header->text(), QStringLiteral("2 of 2 VQs loaded"));
}

INSTANTIATE_TEST_SUITE_P(Runs, PageLoadHeader,
                         ::testing::Values(kOptionLoadApplicationOnly, kOptionLoadDatabase),
                         [](const auto& info) {
                             return std::string(info.param == kOptionLoadDatabase ? "database" : "image");
                         });

// The page follows the wizard's size both ways: the table's columns fill its
// width after the wizard has grown and again after it has shrunk, and at the
// default size every row of a batch of four shows whole.
TEST_F(PageLoadTable, TheTableFollowsTheWizardsSizeBothWays) {
    Load({u1, u2, bad, u1}, kOptionLoadApplicationOnly);
    const auto columnsWidth = [&] {
        int sum = 0;
        for (int c = 0; c < page->m_table->columnCount(); ++c) sum += page->m_table->columnWidth(c);
        return sum;
    };
    const auto settle = [&](QSize size) {
        w->resize(size);
        return QTest::qWaitFor(
            [&] {
                return w->size() == size &&
                       std::abs(columnsWidth() - page->m_table->viewport()->width()) <= 1;
            },
            5000);
    };
    EXPECT_TRUE(settle(QSize(720, 480))) << columnsWidth() << " " << page->m_table->viewport()->width();
    const int rows = page->m_table->rowCount();
    ASSERT_EQ(rows, 4);
    EXPECT_LE(page->m_table->rowViewportPosition(rows - 1) + page->m_table->rowHeight(rows - 1),
              page->m_table->viewport()->height());
    const int outcomeAtDefault = page->m_table->columnWidth(CPageLoad::kColOutcome);
    EXPECT_TRUE(settle(QSize(1280, 800))) << columnsWidth() << " " << page->m_table->viewport()->width();
    EXPECT_GT(page->m_table->columnWidth(CPageLoad::kColOutcome), outcomeAtDefault);
    EXPECT_TRUE(settle(QSize(720, 480))) << columnsWidth() << " " << page->m_table->viewport()->width();
    EXPECT_EQ(page->m_table->columnWidth(CPageLoad::kColOutcome), outcomeAtDefault);
}

// While a run goes, the Cancel dialog covers neither the log nor the table.
TEST_F(PageLoadTable, TheCancelDialogOpensOffTheLogAndTheTable) {
    QRect dialog, log, table;
    Load({u1}, kOptionLoadApplicationOnly, [&] {
        auto shown = page->m_progressRows.changed;
        page->m_progressRows.changed = [&, shown](int r) {
            shown(r);
            if (!dialog.isNull() || !w->m_pCancelDlg->isVisible()) return;
            dialog = w->m_pCancelDlg->frameGeometry();
            log = QRect(page->m_progress->mapToGlobal(QPoint(0, 0)), page->m_progress->size());
            table = QRect(page->m_table->mapToGlobal(QPoint(0, 0)), page->m_table->size());
        };
    });
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog.intersects(log));
    EXPECT_FALSE(dialog.intersects(table));
}

// Load Failed Again runs the same run over the VQs that were not loaded, in
// their order and by their numbers in the batch; the other rows stay.
TEST_F(PageLoadTable, LoadFailedAgainLoadsOnlyTheVqsThatWereNotLoaded) {
    // VQ #2's Sarvik ID is refused once; VQ #3 is not on the field.
    Load({u1, u2, bad}, kOptionLoadApplicationOnly,
         [] { ovx::FailCall("AppDevice.SetSarvikId", ovx::kErrIo, "refused", 1); });
    ASSERT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 0, 0}));
    ASSERT_TRUE(page->m_btnLoadFailedAgain->isEnabled());
    EXPECT_EQ(page->m_btnLoadFailedAgain->text(), QStringLiteral("Load &Failed Again"));
    // Its accelerator is no other control's on the page.
    for (QAbstractButton* other : page->findChildren<QAbstractButton*>())
        if (other != page->m_btnLoadFailedAgain) {
            EXPECT_FALSE(other->text().contains(QStringLiteral("&F"), Qt::CaseInsensitive))
                << other->text().toStdString();
        }
    vqfield::Client admin = Admin();
    const auto loadedImage = admin.Inspect(kUnit1).image;
    ASSERT_FALSE(loadedImage.empty());
    EXPECT_TRUE(admin.Inspect(kUnit2).image.empty());
    const QString firstTime = Cell(0, CPageLoad::kColTime);

    bool disabledDuring = false;
    auto shown = page->m_progressRows.changed;
    page->m_progressRows.changed = [&, shown](int r) {
        shown(r);
        disabledDuring = disabledDuring || !page->m_btnLoadFailedAgain->isEnabled();
    };
    page->m_btnLoadFailedAgain->click();
    EXPECT_TRUE(disabledDuring);

    const QStringList lines = Shown();
    EXPECT_EQ(lines.at(0), QStringLiteral("Load application image only..."));
    EXPECT_EQ(lines.count(QStringLiteral("Setting sarvik id of the VQs...")), 2);
    EXPECT_TRUE(lines.contains(LoadMessage(LoadMsg::ImageLoaded, 3, 1)));
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("VQ #1")));
    // The summary names the failed VQ by its number in the batch.
    EXPECT_EQ(lines.mid(lines.size() - 4, 2),
              (QStringList{QStringLiteral(
                               "The following VQs failed. Press Wink Failed to find out which ones failed."),
                           QStringLiteral("VQ #3")}));
    // The log file: the button, then a run from its first to its last line.
    const QByteArray log = Log();
    const qsizetype pressed = log.indexOf("The Load Failed Again button is pressed.\r\n");
    ASSERT_GT(pressed, 0);
    const qsizetype begin = log.indexOf("Begin Loading", pressed);
    ASSERT_GT(begin, pressed);
    EXPECT_GT(log.indexOf("VQ #3\r\n", begin), begin);
    EXPECT_GT(log.indexOf("End Loading", begin), begin);

    // The table keeps VQ #1's row; VQ #2 is loaded now, VQ #3 failed again.
    EXPECT_EQ(Cell(0, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
    EXPECT_EQ(Cell(0, CPageLoad::kColTime), firstTime);
    EXPECT_EQ(Cell(1, CPageLoad::kColOutcome), QStringLiteral("Loaded"));
    EXPECT_TRUE(Cell(2, CPageLoad::kColOutcome).startsWith(QStringLiteral("FAILED at setting Sarvik ID")));
    EXPECT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(admin.Inspect(kUnit2).image, loadedImage);
    EXPECT_TRUE(page->m_btnLoadFailedAgain->isEnabled());
}

TEST_F(PageLoadTable, LoadFailedAgainIsEnabledOnlyAfterARunThatLeftVqsNotLoaded) {
    const struct {
        const char* name;
        QStringList batch;
        bool cancelSecond;
        bool enabled;
        QStringList again;  // the Sarvik IDs it would load
    } cases[] = {
        {"allLoaded", {u1, u2}, false, false, {}},
        {"oneFailed", {bad, u1}, false, true, {bad}},
        {"cancelledDuringTheSecond", {u1, u2, u1}, true, true, {u2, u1}},
    };
    for (const auto& c : cases) {
        int started = 0;
        Load(c.batch, kOptionLoadApplicationOnly, [&] {
            if (!c.cancelSecond) return;
            QObject::connect(page->m_progress, &QPlainTextEdit::textChanged, page, [&] {
                const int now =
                    int(page->m_progress->toPlainText().count(QStringLiteral("Setting sarvik id")));
                if (now == 2 && started < 2) w->m_pCancelDlg->CancelButton()->click();
                started = now;
            });
        });
        EXPECT_EQ(page->m_btnLoadFailedAgain->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(page->FailedAgainRequest().sarvikIds, c.again) << c.name;
        w.reset();
    }
}

// The tracker without a page, on a clock of its own: image runs over a batch,
// each VQ getting an image of 20,000 bytes.
class LoadProgressTracker : public ::testing::Test {
protected:
    void Start(const QStringList& batch) {
        ASSERT_TRUE(dir.isValid());
        const QString image = dir.filePath(QStringLiteral("app.apb"));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'x'));
        f.close();
        LoadRequest request;
        request.mainOption = kOptionLoadApplicationOnly;
        request.loadImage = true;
        request.imagePath = image;
        request.sarvikIds = batch;
        request.vqCount = int(batch.size());
        progress.Start(request);
    }
    QTemporaryDir dir;
    std::int64_t now = 0;
    CLoadProgress progress{[this] { return now; }};
};

// The time left from the bytes still to send at the rate the transfer showed.
TEST_F(LoadProgressTracker, TimeLeftIsTheBytesStillToSendAtTheMeasuredRate) {
    Start({u1, u2});
    EXPECT_EQ(progress.HeaderText(), QStringLiteral("VQ 1 of 2"));
    progress.OnVqStarted(0);
    progress.OnStepStarted(0, QStringLiteral("SetSarvikId"));
    progress.OnStepStarted(0, QStringLiteral("LoadApplicationImage"));
    progress.OnTransfer(0, 20000);
    EXPECT_EQ(progress.HeaderText(), QStringLiteral("VQ 1 of 2"));  // no rate yet
    now = 1000;
    progress.OnTransfer(10000, 20000);  // 10,000 bytes a second
    EXPECT_EQ(progress.BytesLeft(), 30000u);
    EXPECT_EQ(progress.HeaderText(), QStringLiteral("VQ 1 of 2, about 3 s left"));
    EXPECT_EQ(progress.TimeText(progress.Rows()[0]), QStringLiteral("1.0 s"));
}

// Each VQ also takes time beside its transfers (its steps' own work and
// waits): once one has ended, each VQ not yet begun adds what that took.
TEST_F(LoadProgressTracker, TimeLeftAddsTheTimeEachVqTakesBesideItsTransfers) {
    Start({u1, u2, u1});
    progress.OnVqStarted(0);
    progress.OnStepStarted(0, QStringLiteral("LoadApplicationImage"));
    progress.OnTransfer(0, 20000);
    now = 2000;
    progress.OnTransfer(20000, 20000);  // 10,000 bytes a second, 2 s of transfer
    EXPECT_EQ(progress.MsBesideTransfers(), 0);
    now = 5000;  // the VQ took 5 s: 3 s beside its transfer
    VqRecord loaded;
    loaded.outcome = VqOutcome::Loaded;
    progress.OnVqEnded(0, loaded);
    EXPECT_EQ(progress.MsBesideTransfers(), 3000);
    progress.OnVqStarted(1);
    // 40,000 bytes at 10,000 a second, and 3 s for the VQ not yet begun.
    EXPECT_EQ(progress.BytesLeft(), 40000u);
    EXPECT_EQ(progress.HeaderText(), QStringLiteral("VQ 2 of 3, about 7 s left"));
}

TEST_F(LoadProgressTracker, DurationsAndTimesLeftReadAsTheTableShowsThem) {
    const struct {
        std::int64_t ms;
        const char* shown;
    } durations[] = {
        {0, "0.0 s"}, {12345, "12.3 s"}, {59949, "59.9 s"}, {65000, "1 min 05 s"}, {3600000, "60 min 00 s"}};
    for (const auto& d : durations)
        EXPECT_EQ(CLoadProgress::FormatDuration(d.ms), QString::fromLatin1(d.shown));
    const struct {
        double s;
        const char* shown;
    } left[] = {{0.2, "about 1 s left"},
                {0.0, "less than a second left"},
                {39.2, "about 40 s left"},
                {150, "about 3 min left"}};
    for (const auto& l : left) EXPECT_EQ(CLoadProgress::FormatTimeLeft(l.s), QString::fromLatin1(l.shown));
}

}  // namespace
