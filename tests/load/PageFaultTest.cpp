// The load side's pages offscreen against object-server errors and against
// input during their waits: an error at each page action is said (an "Error"
// box, or the VQ's line in the progress box) and the wizard stays on a page
// that still works; a press during the load page's wait, a wink or a
// discovery starts nothing and leaves no page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "LoadPagesSite.h"
#include "load/ui/CPageBatch.h"
#include "load/ui/CPageLoad.h"
#include "load/ui/CPageLoadOption.h"
#include "ovx/errors.h"
#include "ovx/faults.h"
#include "util/Wait.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

namespace {

void Press(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
    QCoreApplication::processEvents();  // queued button states
}

class PageFaults : public ::testing::Test, public LoadPagesSite {
public:  // the table's rows reach the fixture from lambdas
    void SetUp() override {
        ovx::ClearFaults();
        SetWaiter(&waiter);
        // A valid event list where the page completes "Default".
        QDir().mkpath(Path(QStringLiteral("Vq/EventList")));
        QFile f(Path(QStringLiteral("Vq/EventList/Default.etl")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(34 * 10, '\1'));
    }
    void TearDown() override {
        SetWaiter(nullptr);
        ovx::ClearFaults();
    }

    // The load options page with its fields filled in.
    void ShowOptions() {
        Start(kPageLoadOption, kOptionLoadApplicationOnly);
        CPageLoadOption* p = w->m_pageLoadOption;
        p->m_comboNi->setCurrentText(QStringLiteral("VQNET1"));
        p->m_comboXif->setEditText(QStringLiteral("vq70"));
        p->m_comboEventList->setEditText(QStringLiteral("Default"));
    }
    void OptionsNext() { Press(w->NextButton()); }

    // The load page for the batch, its buttons as a forward move sets them;
    // the run has ended on return.
    void PrepareLoadSide() {
        ASSERT_TRUE(OpenLoadSide());
        ASSERT_EQ(
            context.AddDeviceTemplate(Path(QStringLiteral("Import/Quillane/vq/Version 1.1/vq70.xif")), 1), 0);
    }
    void ShowLoad(const QStringList& batch, const QString& image = {}) {
        if (!context.m_deviceTemplate) PrepareLoadSide();
        Start(kPageBatch, kOptionLoadApplicationOnly);
        w->m_choices.loadImage = !image.isEmpty();
        w->m_choices.imagePath = image;
        w->m_choices.sarvikIds = batch;
        w->m_choices.vqCount = int(batch.size());
        load = w->m_pageLoad;
        w->SetWizardButtons(kWizBack | kWizFinish);
        QCoreApplication::processEvents();
        w->SetActivePage(kPageLoad);
        QCoreApplication::processEvents();  // the posted run
    }
    void ShowBatch() {
        ASSERT_TRUE(OpenLoadSide());
        Start(kPageBatch, kOptionLoadApplicationOnly);
        w->SetWizardButtons(kWizBack | kWizNext);
        QCoreApplication::processEvents();
    }

    // Said in an "Error" box (stop icon) or in the load page's progress box.
    bool Said(const QString& description) const {
        for (const MessageBoxRequest& b : env.prompter.boxes)
            if (b.text.endsWith(description) && b.caption == QStringLiteral("Error") &&
                b.icon == MsgIcon::Stop)
                return true;
        return load && load->m_progress->toPlainText().contains(description);
    }
    int Runs() const { return int(Log().count("Begin Loading")); }

    RecordingWaiter waiter;
    CPageLoad* load = nullptr;
};

const QString u1 = QString::fromLatin1(kUnit1);

struct PageFault {
    const char* name;
    const char* operation;
    std::function<void(PageFaults&)> arrange;  // up to the action, the fault armed before it
    std::function<void(PageFaults&)> act;      // the action during which the call fails
    int page;                                  // where the sheet stands afterwards
    std::function<void(PageFaults&)> usable;   // the page works on: checks an action that goes through
};

class PageFaultRow : public PageFaults, public ::testing::WithParamInterface<PageFault> {};

TEST_P(PageFaultRow, TheErrorIsSaidAndTheWizardGoesOn) {
    const PageFault& c = GetParam();
    const QString description = QStringLiteral("fault during %1").arg(QLatin1String(c.name));
    if (c.arrange) c.arrange(*this);
    ovx::FailCall(c.operation, ovx::kErrIo, description.toStdString());
    c.act(*this);
    EXPECT_EQ(ovx::PendingFaults(), 0) << "the call was not made";
    EXPECT_TRUE(Said(description)) << Boxes().join(QStringLiteral(" | ")).toStdString()
                                   << (load ? load->m_progress->toPlainText().toStdString() : std::string());
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->CurrentPageId(), c.page);
    c.usable(*this);
}

const auto kShowOptions = [](PageFaults& t) { t.ShowOptions(); };
const auto kPrepareLoadSide = [](PageFaults& t) { t.PrepareLoadSide(); };
const auto kGoesOnToTheImagePage = [](PageFaults& t) {
    t.OptionsNext();
    EXPECT_EQ(t.w->CurrentPageId(), kPageAppImage);
};
const auto kReloadLoads = [](PageFaults& t) {
    Press(t.load->m_btnReload);
    EXPECT_EQ(t.load->m_outcomes, QVector<std::int32_t>{1});
};

INSTANTIATE_TEST_SUITE_P(
    Table, PageFaultRow,
    ::testing::Values(
        // Next on the load options page: the database, the system, the template.
        PageFault{"listingNetworks", "Networks.Count", [](PageFaults& t) { t.ShowOptions(); },
                  [](PageFaults& t) { t.OptionsNext(); }, kPageLoadOption, kGoesOnToTheImagePage},
        PageFault{"systemOfTheDatabase", "Network.GetSystems", [](PageFaults& t) { t.ShowOptions(); },
                  [](PageFaults& t) { t.OptionsNext(); }, kPageLoadOption, kGoesOnToTheImagePage},
        PageFault{"hostInterface", "HostNode.SetNetworkInterface", [](PageFaults& t) { t.ShowOptions(); },
                  [](PageFaults& t) { t.OptionsNext(); }, kPageLoadOption, kGoesOnToTheImagePage},
        PageFault{"templateLibrary", "TemplateLibrary.GetDeviceTemplates",
                  [](PageFaults& t) { t.ShowOptions(); }, [](PageFaults& t) { t.OptionsNext(); },
                  kPageLoadOption, kGoesOnToTheImagePage},
        PageFault{"templateBracket", "System.BeginLongOperation", [](PageFaults& t) { t.ShowOptions(); },
                  [](PageFaults& t) { t.OptionsNext(); }, kPageLoadOption, kGoesOnToTheImagePage},
        PageFault{"templateList", "DeviceTemplates.Count", [](PageFaults& t) { t.ShowOptions(); },
                  [](PageFaults& t) { t.OptionsNext(); }, kPageLoadOption, kGoesOnToTheImagePage},
        // Showing the load options page closes the load side's database.
        PageFault{"closingTheDatabase", "System.Close", [](PageFaults& t) { ASSERT_TRUE(t.OpenLoadSide()); },
                  kShowOptions, kPageLoadOption, kGoesOnToTheImagePage},
        // The batch page's service-pin capture, on showing it and on Load More.
        PageFault{"capture", "System.GetMode", [](PageFaults& t) { ASSERT_TRUE(t.OpenLoadSide()); },
                  [](PageFaults& t) { t.Start(kPageBatch, kOptionLoadApplicationOnly); }, kPageBatch,
                  [](PageFaults& t) {
                      t.w->m_pageBatch->m_editSarvikId->setText(QStringLiteral("AAAAAAAAAAAA"));
                      Press(t.w->m_pageBatch->m_btnAdd);
                      EXPECT_TRUE(t.w->m_pageBatch->Entries().contains(QStringLiteral("AAAAAAAAAAAA")));
                  }},
        PageFault{"captureOnLoadMore", "System.GetMode", [](PageFaults& t) { t.ShowLoad({u1}); },
                  [](PageFaults& t) { Press(t.load->m_btnLoadMore); }, kPageBatch,
                  [](PageFaults& t) {
                      Press(t.w->NextButton());
                      EXPECT_EQ(t.w->CurrentPageId(), kPageLoad);
                  }},
        // The load run: its devices, and a step.
        PageFault{"devicesTransaction", "System.StartTransaction", kPrepareLoadSide,
                  [](PageFaults& t) { t.ShowLoad({u1}); }, kPageLoad, kReloadLoads},
        PageFault{"sarvikIdStep", "AppDevice.SetSarvikId", kPrepareLoadSide,
                  [](PageFaults& t) { t.ShowLoad({u1}); }, kPageLoad, kReloadLoads},
        // Wink Failed, after a run whose VQ failed after its Sarvik ID was set.
        PageFault{"winkFailed", "AppDevice.Wink",
                  [](PageFaults& t) { t.ShowLoad({u1}, t.Path(QStringLiteral("missing.apb"))); },
                  [](PageFaults& t) { Press(t.load->m_btnWinkFailed); }, kPageLoad,
                  [](PageFaults& t) {
                      t.waiter.waits.clear();
                      Press(t.load->m_btnWinkFailed);
                      EXPECT_EQ(t.waiter.waits, std::vector<int>{1000});  // it winked
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- input during the waits

enum class During { RunWait, WinkFailed, BatchWink, Discovery };

struct HoldCase {
    const char* name;
    During during;
    int runs;  // runs in the log afterwards
    int page;  // where the sheet stands afterwards
};

class InputHold : public PageFaults, public ::testing::WithParamInterface<HoldCase> {
protected:
    // Every button a user could press, the sheet's close and Escape.
    void PressEverything() {
        ++pressed;
        // What does nothing now must not look as if it would.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisible() && b->isEnabled()) lookedEnabled << b->text();
        for (QPushButton* b : {w->m_pageLoad->m_btnReload, w->BackButton(), w->FinishButton(),
                               w->m_pageLoad->m_btnLoadMore, w->NextButton()})
            QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QTest::keyClick(w.get(), Qt::Key_R, Qt::AltModifier);  // &Re-Load
        w->close();
        QCoreApplication::processEvents();
    }
    int pressed = 0;
    QStringList lookedEnabled;
};

TEST_P(InputHold, PressesDuringTheWaitStartNothingAndLeaveNoPage) {
    const HoldCase& c = GetParam();
    const auto pressOnce = [this] {
        if (pressed == 0) PressEverything();
    };
    switch (c.during) {
        case During::RunWait:
            waiter.onWait = [&](int ms) {
                if (ms == 1000) pressOnce();
            };
            ShowLoad({u1});
            break;
        case During::WinkFailed:
            // The VQ fails after its Sarvik ID is set, so it can wink.
            ShowLoad({u1}, Path(QStringLiteral("missing.apb")));
            ASSERT_EQ(load->m_outcomes, QVector<std::int32_t>{0});
            waiter.onWait = [&](int) { pressOnce(); };
            Press(load->m_btnWinkFailed);
            break;
        case During::BatchWink:
            ShowBatch();
            ASSERT_FALSE(w->m_pageBatch->Entries().isEmpty());
            waiter.onWait = [&](int) { pressOnce(); };
            w->m_pageBatch->m_list->setCurrentRow(0);
            Press(w->m_pageBatch->m_btnWink);
            break;
        case During::Discovery: {
            ShowLoad({u1});
            // Discovery takes a while on a slow channel; the busy pump runs.
            vqfield::Client admin(vqfield::ConnectInProcess(vqfield::FindField(fieldName)));
            admin.SetRate(1, 2000);
            context.m_objectServer.SetProgressHandler(pressOnce);
            Press(load->m_btnLoadMore);
            context.m_objectServer.SetProgressHandler({});
            break;
        }
    }
    ASSERT_EQ(pressed, 1) << "nothing was pressed during the wait";
    EXPECT_EQ(lookedEnabled.join(QStringLiteral(", ")).toStdString(), "")
        << "buttons that looked enabled during the wait";
    EXPECT_EQ(Runs(), c.runs) << Log().constData();
    EXPECT_EQ(w->CurrentPageId(), c.page);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(
        Boxes().count(QStringLiteral(
            "Unplug the VQs that you've just loaded to, then plug in the new VQs to load and press OK.")),
        c.during == During::Discovery ? 1 : 0);
    // Nothing is held back once the wait is over.
    waiter.onWait = nullptr;
    const int before = w->CurrentPageId();
    EXPECT_TRUE(w->BackButton()->isEnabled());
    Press(w->BackButton());
    EXPECT_NE(w->CurrentPageId(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, InputHold,
                         ::testing::Values(HoldCase{"loadPageWait", During::RunWait, 1, kPageLoad},
                                           HoldCase{"winkFailed", During::WinkFailed, 1, kPageLoad},
                                           HoldCase{"batchWink", During::BatchWink, 0, kPageBatch},
                                           HoldCase{"discoveryOfLoadMore", During::Discovery, 1, kPageBatch}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
