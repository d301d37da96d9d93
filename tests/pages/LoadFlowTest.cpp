// Every main option from the first page to the load page on the demo site,
// through the wizard as the program starts it, with the demo's field of
// simulated VQs in process: the run ends with the success summary and every
// unit then holds what was chosen. A batch of three whose second unit refuses
// to be commissioned names VQ #2, and Wink Failed winks that unit only.
// Cancel during the second of three stops the run there; Next with an empty
// batch is refused; Re-Load runs the same list again; Load More goes back to
// a batch page rebuilt by discovery, from which Next loads again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "../common/WizardDriver.h"
#include "WizardEnv.h"
#include "app/CancelDlg.h"
#include "app/SetupDlg.h"
#include "load/ui/CPageAppImage.h"
#include "load/ui/CPageLoad.h"
#include "log/Log.h"
#include "util/Prompter.h"
#include "util/Wait.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
}

class LoadFlow : public ::testing::Test {
protected:
    void SetUp() override {
        int argc = 1;
        static char name[] = "vqwizard";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QDir(dir.path()).mkpath(QStringLiteral("Vq/CompressedDB"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        data = dir.path() + QStringLiteral("/ovx");
        ASSERT_EQ(wizard_driver::ImportDemoSite(data), QString());
        q70 = dir.path() + QStringLiteral("/Vq/CompressedDB/site.q70");
        ASSERT_EQ(wizard_driver::CompressDemoSite(data, q70), QString());
        qputenv("TESSARIN_PATH", dir.path().toLocal8Bit());
        qputenv("OVX_HOME", data.toLocal8Bit());
        qputenv("TMPDIR", (dir.path() + QStringLiteral("/tmp")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (dir.path() + QStringLiteral("/tmp")).toLocal8Bit());
        wizard_driver::StartFreshWalk(dir.path());
        SetPrompter(&prompter);
        SetWaiter(&waiter);
        OpenLogFile();
    }
    void TearDown() override {
        CloseLogFile();
        SetWaiter(nullptr);
        SetPrompter(nullptr);
    }

    // Walks the flow of the option to the load page, lets its run end, then
    // runs atLoadPage on the sheet and leaves by Finish. beforeNext runs
    // just before each Next, after the driver has filled the page in.
    void Walk(int option, const std::function<void(CMainWizard&)>& beforeNext,
              const std::function<void(CMainWizard&)>& atLoadPage) {
        CSetupDlg dlg;
        dlg.onWizardShown = [&](CMainWizard& w) {
            QTimer::singleShot(120000, &w, [&w] {
                ADD_FAILURE() << "the walk did not end";
                w.done(QDialog::Rejected);
            });
            w.m_pageMain->findChild<QRadioButton*>(QStringLiteral("radio%1").arg(1000 + option))->click();
            NextToLoadPage(w, beforeNext);
            if (w.CurrentPageId() == kPageLoad) {
                if (atLoadPage) atLoadPage(w);
            } else {
                ADD_FAILURE() << "the walk stopped on page " << w.CurrentPageId();
            }
            QTest::mouseClick(w.FinishButton(), Qt::LeftButton);
        };
        dlg.Run();
    }

    // Fills in the page on show and presses Next until the load page is on
    // show and its run has ended, then takes what the run left. A page that
    // refuses Next is filled in again; the walk gives up after more Nexts
    // than the longest flow has pages.
    void NextToLoadPage(CMainWizard& w, const std::function<void(CMainWizard&)>& beforeNext) {
        const std::size_t most = CMainWizard::Flow(kOptionCompressAndLoad).size() + 2;
        for (std::size_t i = 0; i < most && w.CurrentPageId() != kPageLoad; ++i) {
            wizard_driver::FillPageForNext(w, prompter, q70);
            if (beforeNext) beforeNext(w);
            QTest::mouseClick(w.NextButton(), Qt::LeftButton);
            QCoreApplication::processEvents();  // the load page's posted start runs the load
        }
        if (w.CurrentPageId() == kPageLoad) TakeRun(w);
    }

    // The field, the choices and the progress box as the last run left them.
    void TakeRun(CMainWizard& w) {
        field = vqfield::FindField("demo");
        choices = w.m_choices;
        shown = w.m_pageLoad->m_progress->toPlainText().split(QLatin1Char('\n'));
    }

    vqfield::UnitMemory Memory(const QString& sarvikId) {
        vqfield::Client client(vqfield::ConnectInProcess(field));
        return client.Inspect(sarvikId.toStdString());
    }
    // The run's last lines before its closing empty line.
    QStringList Summary(int count) const { return shown.mid(shown.size() - 2 - count, count); }
    static QByteArray Log() { return WizardEnv::LogFileBytes(); }
    // On the batch page: the first count units that discovery listed are the batch.
    static void KeepFirst(CMainWizard& w, int count) {
        QListWidget* list = w.m_pageBatch->m_list;
        while (list->count() > count) delete list->takeItem(list->count() - 1);
    }
    // Every unit of the list holds the image, event list and database of the
    // walk, and is commissioned with its objects enabled.
    void ExpectLoaded(const QStringList& ids) {
        const Bytes image = ReadAll(choices.imagePath);
        const Bytes eventList = ReadAll(choices.eventListPath);
        const Bytes database = ReadAll(q70);
        ASSERT_FALSE(image.empty());
        ASSERT_FALSE(database.empty());
        for (const QString& id : ids) {
            SCOPED_TRACE(id.toStdString());
            const vqfield::UnitMemory m = Memory(id);
            EXPECT_EQ(m.image, image);
            EXPECT_EQ(m.eventList, eventList);
            EXPECT_EQ(m.database, database);
            EXPECT_TRUE(m.unit.commissioned);
            EXPECT_TRUE(m.unit.raw.value("nodeEnabled", false));
        }
    }

    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    QString data, q70;
    ScriptedPrompter prompter;
    RecordingWaiter waiter;
    std::shared_ptr<vqfield::Field> field;
    CWizardChoices choices;
    QStringList shown;
};

struct FlowCase {
    const char* name;
    int option;
};

class LoadFlowOption : public LoadFlow, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(LoadFlowOption, EveryUnitHoldsWhatWasChosen) {
    const bool appOnly = GetParam().option == kOptionLoadApplicationOnly;
    bool checkBoxHidden = false;
    Walk(GetParam().option,
         [&](CMainWizard& w) {
             if (w.CurrentPageId() == kPageAppImage)
                 checkBoxHidden = w.m_pageAppImage->m_checkLoad->isHidden();
         },
         {});
    ASSERT_TRUE(field);
    EXPECT_EQ(Summary(1), QStringList{QStringLiteral("All VQs are loaded SUCCESSFULLY.")})
        << shown.join(QLatin1Char('\n')).toStdString();
    const QString mode = appOnly ? QStringLiteral("Load application image only...")
                                 : QStringLiteral("Load both application image and compressed database...");
    EXPECT_EQ(shown.value(0), mode);
    // With the application image only, loading it is no choice.
    EXPECT_EQ(checkBoxHidden, appOnly);
    // Discovery listed every unit of the demo field.
    ASSERT_EQ(choices.sarvikIds.size(), 4);
    ASSERT_EQ(choices.vqCount, 4);
    EXPECT_TRUE(choices.loadImage);
    if (GetParam().option == kOptionLoadDatabase) {
        EXPECT_EQ(QFileInfo(choices.compressedFile), QFileInfo(q70));
    }
    const Bytes database = ReadAll(choices.compressedFile);
    const Bytes eventList = ReadAll(choices.eventListPath);
    const Bytes image = ReadAll(choices.imagePath);
    ASSERT_FALSE(image.empty());
    if (!appOnly) {
        ASSERT_FALSE(database.empty());
        ASSERT_FALSE(eventList.empty());
    }
    for (const QString& id : choices.sarvikIds) {
        SCOPED_TRACE(id.toStdString());
        const vqfield::UnitMemory m = Memory(id);
        EXPECT_EQ(m.image, image);
        if (appOnly) {
            EXPECT_TRUE(m.database.empty());
            EXPECT_TRUE(m.eventList.empty());
            EXPECT_TRUE(m.program.empty());
        } else {
            EXPECT_EQ(m.database, database);
            EXPECT_EQ(m.eventList, eventList);
            EXPECT_FALSE(m.program.empty());  // the default program
            EXPECT_TRUE(m.unit.commissioned);
        }
    }
}

// The units of the demo field that come holding an application image, as the
// demo's interface list describes them, and the image they hold.
QStringList FactoryImageHolders() {
    QFile f(wizard_driver::DemoPath(QStringLiteral("interfaces.json")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList ids;
    const QJsonArray interfaces =
        QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("interfaces")).toArray();
    for (const auto& i : interfaces)
        for (const auto& u :
             i.toObject().value(QStringLiteral("field")).toObject().value(QStringLiteral("units")).toArray())
            if (u.toObject().contains(QStringLiteral("image")))
                ids << u.toObject().value(QStringLiteral("sarvikId")).toString();
    return ids;
}

// On a fresh demo install the units that hold an application from the start
// take the database alone ("Load application image" cleared) in both options
// that load one, and the image alone in the third; the unit that came
// without an image is discovered too but left off the batch.
class FactoryUnits : public LoadFlow, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FactoryUnits, TheUnitsHoldingAnImageAreLoadedWithoutOne) {
    const bool appOnly = GetParam().option == kOptionLoadApplicationOnly;
    const QStringList holders = FactoryImageHolders();
    ASSERT_FALSE(holders.isEmpty());
    const Bytes factoryImage =
        ReadAll(dir.path() + QStringLiteral("/Import/Quillane/vq/Version 1.0/vq70.apb"));
    ASSERT_FALSE(factoryImage.empty());
    QStringList discovered;
    Walk(GetParam().option,
         [&](CMainWizard& w) {
             if (w.CurrentPageId() == kPageAppImage && !appOnly && w.m_pageAppImage->m_checkLoad->isChecked())
                 w.m_pageAppImage->m_checkLoad->click();
             if (w.CurrentPageId() != kPageBatch) return;
             QListWidget* list = w.m_pageBatch->m_list;
             discovered = w.m_pageBatch->Entries();
             for (int r = list->count() - 1; r >= 0; --r)
                 if (!holders.contains(list->item(r)->text())) delete list->takeItem(r);
         },
         {});
    ASSERT_TRUE(field);
    // Discovery found every unit: one that holds an image is still unconfigured.
    EXPECT_GT(discovered.size(), holders.size());
    for (const QString& id : holders) EXPECT_TRUE(discovered.contains(id)) << id.toStdString();
    EXPECT_EQ(choices.sarvikIds, holders);
    EXPECT_EQ(choices.loadImage, appOnly);
    EXPECT_EQ(shown.value(0), appOnly ? QStringLiteral("Load application image only...")
                                      : QStringLiteral("Load compressed database only..."));
    EXPECT_EQ(Summary(1), QStringList{QStringLiteral("All VQs are loaded SUCCESSFULLY.")})
        << shown.join(QLatin1Char('\n')).toStdString();
    const Bytes database = ReadAll(choices.compressedFile);
    for (const QString& id : holders) {
        SCOPED_TRACE(id.toStdString());
        const vqfield::UnitMemory m = Memory(id);
        if (appOnly) {
            EXPECT_EQ(m.image, ReadAll(choices.imagePath));
            continue;
        }
        EXPECT_EQ(m.image, factoryImage);
        EXPECT_EQ(m.unit.raw.value("imageLoads", -1), 0);
        EXPECT_EQ(m.database, database);
        EXPECT_TRUE(m.unit.commissioned);
    }
}

INSTANTIATE_TEST_SUITE_P(AllOptions, FactoryUnits,
                         ::testing::Values(FlowCase{"compressAndLoad", kOptionCompressAndLoad},
                                           FlowCase{"loadDatabase", kOptionLoadDatabase},
                                           FlowCase{"loadApplicationOnly", kOptionLoadApplicationOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(AllOptions, LoadFlowOption,
                         ::testing::Values(FlowCase{"compressAndLoad", kOptionCompressAndLoad},
                                           FlowCase{"loadDatabase", kOptionLoadDatabase},
                                           FlowCase{"loadApplicationOnly", kOptionLoadApplicationOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadFlow, SecondOfThreeFailingIsNamedAndWinkFailedWinksItOnly) {
    std::map<std::string, int> winks;
    QStringList shownForFirst;
    Walk(
        kOptionLoadDatabase,
        [&](CMainWizard& w) {
            if (w.CurrentPageId() != kPageBatch) return;
            // Three units, the second of which refuses to be commissioned.
            KeepFirst(w, 3);
            vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField("demo")));
            admin.Break(w.m_pageBatch->m_list->item(1)->text().toStdString(), {{"refuseCommission", true}});
            // What the table shows for VQ #1 while the run goes.
            QObject::connect(w.m_pageLoad->m_table, &QTableWidget::itemChanged, w.m_pageLoad,
                             [&shownForFirst](QTableWidgetItem* item) {
                                 const int col = item->column();
                                 if (item->row() != 0 ||
                                     (col != CPageLoad::kColStep && col != CPageLoad::kColOutcome) ||
                                     item->text().isEmpty())
                                     return;
                                 if (shownForFirst.isEmpty() || shownForFirst.last() != item->text())
                                     shownForFirst << item->text();
                             });
        },
        [&](CMainWizard& w) {
            CPageLoad* page = w.m_pageLoad;
            EXPECT_EQ(page->m_outcomes, (QVector<std::int32_t>{1, 0, 1}));
            EXPECT_TRUE(page->m_table->item(1, CPageLoad::kColOutcome)
                            ->text()
                            .startsWith(QStringLiteral("FAILED at commissioning")))
                << page->m_table->item(1, CPageLoad::kColOutcome)->text().toStdString();
            EXPECT_EQ(page->m_table->item(0, CPageLoad::kColOutcome)->text(), QStringLiteral("Loaded"));
            page->m_btnWinkFailed->click();
            vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField("demo")));
            for (const auto& u : admin.Units()) winks[u.sarvikId] = u.raw.value("winks", 0);
            // The row of the unit that winked flashes, then reads as before; the others do not.
            const QBrush highlight = page->palette().highlight();
            const auto rowLit = [page](int r, const QBrush& b) {
                for (int c = 0; c < page->m_table->columnCount(); ++c)
                    if (page->m_table->item(r, c)->background() != b) return false;
                return true;
            };
            EXPECT_TRUE(page->IsRowFlashing(1));
            EXPECT_TRUE(rowLit(1, highlight));
            EXPECT_FALSE(page->IsRowFlashing(0) || page->IsRowFlashing(2));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->IsRowFlashing(1); }, 5000));
            EXPECT_TRUE(rowLit(1, QBrush()));
            EXPECT_TRUE(prompter.boxes.empty());
        });
    ASSERT_EQ(choices.sarvikIds.size(), 3);
    // VQ #1 went through every step in turn, each part of a step as the log
    // says it, and was loaded.
    QStringList live;
    for (const char* shown :
         {"Waiting", "Setting Sarvik ID", "Running", "Loading image", "Commissioning", "Loading default CPs",
          "Commissioning", "Loading contents", "Disabling objects", "Loading event list", "Loading program",
          "Loading database", "Enabling objects", "Putting offline", "Loaded"})
        live << QString::fromLatin1(shown);
    EXPECT_EQ(shownForFirst, live) << shownForFirst.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Summary(2),
              (QStringList{QStringLiteral("The following VQs failed. Press Wink Failed to find out "
                                          "which ones failed."),
                           QStringLiteral("VQ #2")}))
        << shown.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(winks[choices.sarvikIds[i].toStdString()], i == 1 ? 1 : 0) << i;
    EXPECT_EQ(std::count(waiter.waits.begin(), waiter.waits.end(), 1000) >= 1, true);
    // The good units hold the database; the failed one does not.
    const Bytes database = ReadAll(q70);
    EXPECT_EQ(Memory(choices.sarvikIds[0]).database, database);
    EXPECT_TRUE(Memory(choices.sarvikIds[1]).database.empty());
    EXPECT_EQ(Memory(choices.sarvikIds[2]).database, database);
}

// A failed unit that cannot be made to wink: Wink Failed says which VQ, by
// its number and Sarvik ID (not its temporary device), could not be winked,
// and flashes no row. One never answered, so its Sarvik ID was never set;
// one failed later and stopped answering before the wink.
struct SilentCase {
    const char* name;
    bool silentFromTheStart;  // else: refuses commissioning, silent only before the wink
    const char* says;         // after "VQ #2 (Sarvik ID ...) could not be winked"
};

class LoadFlowSilent : public LoadFlow, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(LoadFlowSilent, WinkFailedNamesTheVqThatCouldNotWink) {
    const SilentCase& c = GetParam();
    QString silent;
    std::vector<MessageBoxRequest> boxes;
    bool flashed = true;
    Walk(
        kOptionLoadDatabase,
        [&](CMainWizard& w) {
            if (w.CurrentPageId() != kPageBatch) return;
            KeepFirst(w, 2);
            silent = w.m_pageBatch->m_list->item(1)->text();
            vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField("demo")));
            admin.Break(silent.toStdString(), c.silentFromTheStart
                                                  ? vqfield::Json{{"silent", true}}
                                                  : vqfield::Json{{"refuseCommission", true}});
        },
        [&](CMainWizard& w) {
            EXPECT_EQ(w.m_pageLoad->m_outcomes, (QVector<std::int32_t>{1, 0}));
            vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField("demo")));
            admin.Break(silent.toStdString(), {{"silent", true}});
            prompter.boxes.clear();
            w.m_pageLoad->m_btnWinkFailed->click();
            boxes = prompter.boxes;
            flashed = w.m_pageLoad->IsRowFlashing(1);
        });
    ASSERT_FALSE(silent.isEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        QStringLiteral("VQ #2 (Sarvik ID %1) could not be winked: %2").arg(silent, QLatin1String(c.says)))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(flashed);
}

INSTANTIATE_TEST_SUITE_P(
    Units, LoadFlowSilent,
    ::testing::Values(SilentCase{"neverAnswered", true, "its Sarvik ID could not be set."},
                      SilentCase{"stoppedAnsweringAfterTheRun", false, "it did not answer."}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel pressed while VQ #2 of three goes, at three moments: as its Sarvik
// ID is set, as its application image goes (the step ends, then the run stops
// before the next one), and as its database goes.
struct CancelCase {
    const char* name;
    const char* line;  // Cancel is pressed as this line appears in the box
    int occurrence;    // ... for this time
    QVector<std::int32_t> outcomes;
    VqOutcome second;  // what the run says of VQ #2
    bool secondHoldsImage;
    bool secondCommissioned;
};

class LoadFlowCancel : public LoadFlow, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(LoadFlowCancel, TheRunStopsAtTheSecondOfThree) {
    const CancelCase& c = GetParam();
    bool pressed = false, dialogShown = false;
    LoadRunResult run;
    Walk(
        kOptionLoadDatabase,
        [&](CMainWizard& w) {
            if (w.CurrentPageId() != kPageBatch) return;
            KeepFirst(w, 3);
            QPlainTextEdit* box = w.m_pageLoad->m_progress;
            QObject::connect(box, &QPlainTextEdit::textChanged, box, [&w, &c, &pressed, &dialogShown, box] {
                if (pressed || box->toPlainText().count(QLatin1String(c.line)) < c.occurrence) return;
                pressed = true;
                dialogShown = w.m_pCancelDlg && w.m_pCancelDlg->HasWindow();
                w.m_pCancelDlg->CancelButton()->click();
            });
        },
        [&](CMainWizard& w) {
            run = w.m_pageLoad->m_lastRun;
            EXPECT_EQ(w.m_pageLoad->m_outcomes, c.outcomes);
            EXPECT_FALSE(w.m_pCancelDlg && w.m_pCancelDlg->HasWindow());
        });
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(dialogShown);
    ASSERT_EQ(choices.sarvikIds.size(), 3);
    EXPECT_EQ(run.end, LoadRunEnd::Cancelled);
    ASSERT_EQ(run.vqs.size(), 3u);
    EXPECT_EQ(run.vqs[0].outcome, VqOutcome::Loaded);
    EXPECT_EQ(run.vqs[1].outcome, c.second);
    // A step that saw the cancel ends as cancelled, not with an error of its own.
    if (c.second == VqOutcome::Failed) {
        EXPECT_EQ(run.vqs[1].message, QStringLiteral("Cancelled"));
    }
    EXPECT_EQ(run.vqs[2].outcome, VqOutcome::NotReached);
    // The run's last line, and no summary.
    EXPECT_EQ(shown.value(shown.size() - 2), QStringLiteral("Loading Cancelled."))
        << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("Setting sarvik id of the VQs...")), 2);
    EXPECT_FALSE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("VQ #3")));
    // The log file closes the section on it.
    const QByteArray log = Log();
    const qsizetype cancelled = log.indexOf("Loading Cancelled.\r\n");
    ASSERT_GT(cancelled, 0) << log.constData();
    EXPECT_GT(log.indexOf("End Loading", cancelled), cancelled);
    EXPECT_FALSE(log.contains("SUCCESSFULLY"));
    // VQ #1 holds what was chosen; VQ #3 was never reached.
    ExpectLoaded({choices.sarvikIds[0]});
    const vqfield::UnitMemory second = Memory(choices.sarvikIds[1]);
    // (It came holding the demo's factory image: what counts is whether the walk's reached it.)
    EXPECT_EQ(second.image == ReadAll(choices.imagePath), c.secondHoldsImage);
    EXPECT_EQ(second.unit.commissioned, c.secondCommissioned);
    if (!c.secondCommissioned) {
        EXPECT_TRUE(second.database.empty());
    }
    const vqfield::UnitMemory third = Memory(choices.sarvikIds[2]);
    EXPECT_TRUE(third.image.empty());
    EXPECT_TRUE(third.eventList.empty());
    EXPECT_TRUE(third.program.empty());
    EXPECT_TRUE(third.database.empty());
    EXPECT_FALSE(third.unit.commissioned);
    EXPECT_EQ(third.unit.raw.value("imageLoads", -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LoadFlowCancel,
    ::testing::Values(
        // Here and during the database the step under way sees the cancel and ends as cancelled.
        CancelCase{"asItsSarvikIdIsSet",
                   "Setting sarvik id of the VQs...",
                   2,
                   {1, 0, 1},
                   VqOutcome::Failed,
                   false,
                   false},
        // The image step ends; the run stops before commissioning.
        CancelCase{"asItsImageGoes",
                   "Loading application image to VQ #2...",
                   1,
                   {1, 1, 1},
                   VqOutcome::Stopped,
                   true,
                   false},
        CancelCase{"asItsDatabaseGoes",
                   "Loading database into VQ #2...",
                   1,
                   {1, 0, 1},
                   VqOutcome::Failed,
                   true,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Next with every unit taken off the batch list is refused with a message,
// and the page stays; with a unit added the walk goes on.
TEST_F(LoadFlow, AnEmptyBatchIsRefusedAndThePageStays) {
    QVector<int> pagesAtNext;
    bool emptied = false;
    Walk(kOptionLoadDatabase,
         [&](CMainWizard& w) {
             pagesAtNext << w.CurrentPageId();
             if (w.CurrentPageId() != kPageBatch || emptied) return;
             emptied = true;
             CPageBatch& page = *w.m_pageBatch;
             ASSERT_GT(page.m_list->count(), 0);  // discovery listed the field
             page.m_list->selectAll();
             page.m_btnDelete->click();
             EXPECT_EQ(page.m_list->count(), 0);
             EXPECT_EQ(page.m_count->text(), QStringLiteral("0"));
         },
         {});
    ASSERT_TRUE(emptied);
    // Next was pressed twice on the batch page: the refused one, then the one that went on.
    EXPECT_EQ(pagesAtNext.count(kPageBatch), 2);
    EXPECT_EQ(pagesAtNext.value(pagesAtNext.size() - 1), kPageBatch);
    EXPECT_EQ(pagesAtNext.value(pagesAtNext.size() - 2), kPageBatch);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("Must choose at least one VQ before proceeding."));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(prompter.boxes[0].icon, MsgIcon::Stop);
    // Only the batch that went on was stored, and loaded.
    const QByteArray log = Log();
    EXPECT_FALSE(log.contains("Number of VQs to be batch loaded: 0")) << log.constData();
    EXPECT_EQ(log.count("Number of VQs to be batch loaded: 1\r\n"), 1);
    EXPECT_EQ(choices.sarvikIds, QStringList{QStringLiteral("04A1B2C3D401")});
    EXPECT_EQ(Summary(1), QStringList{QStringLiteral("The VQ is loaded SUCCESSFULLY.")});
    ExpectLoaded(choices.sarvikIds);
}

TEST_F(LoadFlow, ReloadRunsTheSameListAgain) {
    QStringList firstRun;
    QVector<std::int32_t> outcomes;
    Walk(
        kOptionLoadDatabase,
        [&](CMainWizard& w) {
            if (w.CurrentPageId() == kPageBatch) KeepFirst(w, 2);
        },
        [&](CMainWizard& w) {
            firstRun = shown;
            w.m_pageLoad->m_btnReload->click();
            TakeRun(w);
            outcomes = w.m_pageLoad->m_outcomes;
        });
    ASSERT_EQ(choices.sarvikIds.size(), 2);
    EXPECT_EQ(outcomes, (QVector<std::int32_t>{1, 1}));
    // The box holds the second run only, as full as the first.
    EXPECT_EQ(shown, firstRun);
    EXPECT_EQ(Summary(1), QStringList{QStringLiteral("All VQs are loaded SUCCESSFULLY.")})
        << shown.join(QLatin1Char('\n')).toStdString();
    const QByteArray log = Log();
    const qsizetype pressed = log.indexOf("The Re-Load button is pressed.\r\n");
    ASSERT_GT(pressed, 0) << log.constData();
    EXPECT_EQ(log.count("Begin Loading"), 2);
    EXPECT_EQ(log.count("End Loading"), 2);
    EXPECT_GT(log.indexOf("End Loading"), 0);
    EXPECT_LT(log.indexOf("End Loading"), pressed);
    EXPECT_GT(log.indexOf("Begin Loading", pressed), pressed);
    EXPECT_EQ(log.count("All VQs are loaded SUCCESSFULLY.\r\n"), 2);
    // The same batch, not stored again.
    EXPECT_EQ(log.count("Number of VQs to be batch loaded"), 1);
    // Each unit took its image twice and holds what was chosen.
    for (const QString& id : choices.sarvikIds)
        EXPECT_EQ(Memory(id).unit.raw.value("imageLoads", 0), 2) << id.toStdString();
    ExpectLoaded(choices.sarvikIds);
}

TEST_F(LoadFlow, LoadMoreGoesBackToTheBatchAndNextLoadsAgain) {
    const QString plugged = QStringLiteral("04A1B2C3D409");
    QStringList firstBatch, rebuilt;
    int pageAfterLoadMore = -1;
    Walk(
        kOptionLoadDatabase,
        [&](CMainWizard& w) {
            if (w.CurrentPageId() == kPageBatch) KeepFirst(w, 2);
        },
        [&](CMainWizard& w) {
            firstBatch = choices.sarvikIds;
            // A new unit is plugged in.
            vqfield::Client admin(vqfield::ConnectInProcess(field));
            admin.AddUnit("900001013C8A0400", 1, plugged.toStdString());
            w.m_pageLoad->m_btnLoadMore->click();
            QCoreApplication::processEvents();  // the buttons are set from the queue
            pageAfterLoadMore = w.CurrentPageId();
            rebuilt = w.m_pageBatch->Entries();
            EXPECT_EQ(w.m_pageBatch->m_count->text(), QString::number(rebuilt.size()));
            EXPECT_EQ(w.ButtonFlags(), kWizBack | kWizNext);
            // Next from the batch page, nothing else changed.
            NextToLoadPage(w, {});
        });
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(
        prompter.boxes[0].text,
        QStringLiteral("Unplug the VQs that you've just loaded to, then plug in the new VQs to load and "
                       "press OK."));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("Vaquor Loading Wizard"));
    EXPECT_EQ(prompter.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(pageAfterLoadMore, kPageBatch);
    ASSERT_EQ(firstBatch.size(), 2);
    // Discovery found the units not yet loaded and the new one, and no longer
    // the two just loaded (configured now).
    QStringList sorted = rebuilt;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("04A1B2C3D403"), QStringLiteral("04A1B2C3D404"), plugged}))
        << rebuilt.join(' ').toStdString();
    // The second run took the list as rebuilt, to the end.
    EXPECT_EQ(choices.sarvikIds, rebuilt);
    EXPECT_EQ(choices.vqCount, rebuilt.size());
    EXPECT_EQ(Summary(1), QStringList{QStringLiteral("All VQs are loaded SUCCESSFULLY.")})
        << shown.join(QLatin1Char('\n')).toStdString();
    const QByteArray log = Log();
    const qsizetype pressed = log.indexOf("The Load More button is pressed.\r\n");
    ASSERT_GT(pressed, 0) << log.constData();
    EXPECT_GT(
        log.indexOf(QStringLiteral("Number of VQs to be batch loaded: %1\r\n").arg(rebuilt.size()).toLatin1(),
                    pressed),
        pressed);
    EXPECT_GT(log.indexOf("Begin Loading", pressed), pressed);
    EXPECT_EQ(log.count("End Loading"), 2);
    ExpectLoaded(firstBatch);
    ExpectLoaded(choices.sarvikIds);
}

}  // namespace
