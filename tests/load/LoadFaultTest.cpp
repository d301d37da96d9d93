// Object-server errors at each load-side call that the steps do not catch
// where the call is made (the long-operation brackets, the transactions and
// the device's handle): the run goes on, the VQ fails with its step's own
// line and the error's description, and nothing is left open.
#include "LoadFixture.h"
#include "load/LoadMessages.h"
#include "ovx/errors.h"
#include "ovx/faults.h"

namespace loadtest {
namespace {

// No transaction is open in the object server: a cancel finds none.
bool NoTransactionOpen(CSetupContext& c) {
    try {
        c.m_loadSystem->CancelTransaction();
    } catch (const ovx::Error& e) {
        return e.code() == ovx::kErrNoTransaction;
    }
    return false;
}

class LoadFaults : public LoadTest {
protected:
    void SetUp() override {
        ovx::ClearFaults();
        LoadTest::SetUp();
    }
    void TearDown() override {
        ovx::ClearFaults();
        LoadTest::TearDown();
    }
};

struct StepFault {
    const char* name;
    const char* operation;
    int skip;          // calls of it let through first in the run
    LoadMsg line;      // VQ #1's line, with the description
    const char* step;  // the step that failed
    bool cancelsOnce;  // a commit that failed: its transaction is cancelled
};

TEST_F(LoadFaults, AnErrorInAStepFailsThatVqWithTheStepsLine) {
    const StepFault cases[] = {
        {"bracket of the image step", "System.BeginLongOperation", 0, LoadMsg::ImageFailed,
         "LoadApplicationImage", false},
        {"bracket of commissioning", "System.BeginLongOperation", 1, LoadMsg::CommissionFailed,
         "CommissionDevice", false},
        {"bracket of the contents", "System.BeginLongOperation", 2, LoadMsg::DatabaseFailed,
         "LoadDeviceContents", false},
        {"transaction of the database", "System.StartTransaction", 1, LoadMsg::DatabaseFailed,
         "LoadDeviceContents", false},
        {"handle for the download", "AppDevice.Handle", 2, LoadMsg::DatabaseFailed, "LoadDeviceContents",
         true},
        {"commit of the database step", "System.CommitTransaction", 1, LoadMsg::DatabaseFailed,
         "LoadDeviceContents", true},
        {"COMMIT of the database step", "Database.Commit", 1, LoadMsg::DatabaseFailed, "LoadDeviceContents",
         true},
    };
    OpenLoadSide(2);
    for (const StepFault& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string description = std::string("fault at the ") + c.name;
        ovx::FailCall(c.operation, ovx::kErrIo, description, c.skip);
        const int cancelsBefore = Counted().cancels;
        const int beginsBefore = Counted().begins, endsBefore = Counted().ends;
        const LoadRunResult result = Run(Request());
        EXPECT_EQ(ovx::PendingFaults(), 0);

        const QString expected = LoadMessage(c.line, 2, 0, {QString::fromStdString(description)});
        EXPECT_EQ(result.end, LoadRunEnd::Completed);
        EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{0, 1}));
        EXPECT_TRUE(view.lines.contains(expected)) << view.lines.join("\n").toStdString();
        EXPECT_EQ(result.vqs[0].failedStep, QString(c.step));
        EXPECT_EQ(result.vqs[0].message, expected);
        EXPECT_EQ(result.vqs[0].result, kLoadFailed);
        // VQ #2 went through every step.
        EXPECT_EQ(Memory(1).database, database);
        EXPECT_EQ(Memory(1).unit.state, 12);
        // Every bracket that began has ended (a begin that failed opened none).
        const bool beginFailed = std::string(c.operation) == "System.BeginLongOperation";
        EXPECT_EQ(Counted().begins - beginsBefore - (beginFailed ? 1 : 0), Counted().ends - endsBefore);
        // The transaction open at the failure is cancelled once; nothing else is.
        EXPECT_EQ(Counted().cancels - cancelsBefore, c.cancelsOnce ? 1 : 0);
        EXPECT_TRUE(NoTransactionOpen(Ctx()));
        EXPECT_TRUE(prompter.boxes.empty()) << BoxTexts().join("; ").toStdString();
        EXPECT_FALSE(Ctx().m_appImageLoading);
    }
}

struct SetupFault {
    const char* name;
    const char* operation;
    bool cancelsOnce;
};

// The temporary devices: the "Error" box with the description, the run
// stops before the first VQ, the transaction is closed and no device stays.
TEST_F(LoadFaults, AnErrorWhileAddingTheDevicesStopsTheRunWithTheBox) {
    const SetupFault cases[] = {
        {"start of the transaction", "System.StartTransaction", false},
        {"channel list", "Network.GetChannels", true},
        {"device add", "AppDevices.Add", true},
        {"commit", "System.CommitTransaction", true},
        {"COMMIT", "Database.Commit", true},
    };
    OpenLoadSide(2);
    for (const SetupFault& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.boxes.clear();
        const std::string description = std::string("fault at the ") + c.name;
        ovx::FailCall(c.operation, ovx::kErrIo, description);
        const int cancelsBefore = Counted().cancels;
        const LoadRunResult result = Run(Request());
        EXPECT_EQ(result.end, LoadRunEnd::DevicesNotAdded);
        EXPECT_EQ(view.lines.last(), "Cannot proceed because failed to add temporary VQ devices.");
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text, QString::fromStdString("Error adding VQ device\n" + description));
        EXPECT_EQ(prompter.boxes[0].caption, "Error");
        EXPECT_EQ(prompter.boxes[0].icon, MsgIcon::Stop);
        EXPECT_EQ(Counted().cancels - cancelsBefore, c.cancelsOnce ? 1 : 0);
        EXPECT_TRUE(NoTransactionOpen(Ctx()));
        EXPECT_EQ(Ctx().m_loadSubsystem->GetAppDevices()->Count(), 0);
    }
    // Nothing is left behind for the next run.
    prompter.boxes.clear();
    EXPECT_EQ(Run(Request()).outcomes, (QVector<std::int32_t>{1, 1}));
    EXPECT_TRUE(prompter.boxes.empty());
}

// A cancel that fails, on the user's cancel or on the error path of the add,
// is not tried again and leaves the result as it was.
TEST_F(LoadFaults, AFailingCancelOfTheDevicesIsNotRepeatedNorChangesTheResult) {
    OpenLoadSide(3);
    Counted().afterStartTransaction = [this] {
        Ctx().m_cancelRequested = true;
        Counted().afterStartTransaction = nullptr;
    };
    ovx::FailCall("System.CancelTransaction", ovx::kErrIo, "the rollback failed");
    EXPECT_EQ(Ctx().AddTemporaryDevices(3), kCancelled);
    EXPECT_EQ(Counted().cancels, 1);
    EXPECT_TRUE(prompter.boxes.empty()) << BoxTexts().join("; ").toStdString();
    EXPECT_EQ(ovx::PendingFaults(), 0);
    Ctx().m_loadSystem->CancelTransaction();  // what the failed cancel left open

    ovx::FailCall("AppDevices.Add", ovx::kErrIo, "the add failed", 1);
    ovx::FailCall("System.CancelTransaction", ovx::kErrIo, "the rollback failed");
    EXPECT_EQ(Ctx().AddTemporaryDevices(3), kAddDevicesFailed);
    EXPECT_EQ(Counted().cancels, 3);
    EXPECT_EQ(BoxTexts(), QStringList{"Error|Error adding VQ device\nthe add failed"});
    EXPECT_EQ(ovx::PendingFaults(), 0);
}

}  // namespace
}  // namespace loadtest
