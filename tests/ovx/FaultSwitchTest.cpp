// The object server's fault switch: a named call fails once with the code
// and description armed, after the calls it was told to let through, and a
// commit that fails leaves its transaction for the cancel to roll back.
#include <cstdlib>

#include "OvxFixture.h"
#include "ovx/faults.h"

namespace ovxtest {
namespace {

class FaultSwitch : public OvxFixture {
protected:
    // Faults are cleared before the fixture imports and opens the site, so none left armed earlier
    // fires during that setup; TearDown clears again so none reach the next test.
    void SetUp() override {
        ovx::ClearFaults();
        OvxFixture::SetUp();
        ImportAndOpen(SmallSite());
    }
    void TearDown() override {
        ovx::ClearFaults();
        OvxFixture::TearDown();
    }
    // The first device of Area1 in SmallSite is VQ1, whose imported sarvik_id is 0102030405A6.
    ovx::Ptr<ovx::AppDevice> Vq1() {
        return system->GetSubsystems()->Item("Area1")->GetAppDevices()->Item(1);
    }
};

// One row per kind of call: a plain call, a const read, a collection and an
// operation that changes the database.
struct CallCase {
    const char* name;
    const char* operation;
    std::function<void(ovx::Ptr<ovx::System>&)> call;
};

struct CallRow : FaultSwitch, ::testing::WithParamInterface<CallCase> {};

TEST_P(CallRow, FailsTheArmedCallOnceWithItsCodeAndDescription) {
    const CallCase& c = GetParam();
    // The final 1 lets one call through: the first call succeeds, the second throws the armed code
    // and description, and PendingFaults drops from 1 to 0 as it fires.
    ovx::FailCall(c.operation, ovx::kErrIo, std::string("disk gone during ") + c.operation, 1);
    EXPECT_EQ(ovx::PendingFaults(), 1);
    EXPECT_NO_THROW(c.call(system));  // the one let through
    try {
        c.call(system);
        ADD_FAILURE() << c.operation << " did not fail";
    } catch (const ovx::Error& e) {
        EXPECT_EQ(e.code(), ovx::kErrIo);
        EXPECT_EQ(e.description(), std::string("disk gone during ") + c.operation);
    }
    EXPECT_EQ(ovx::PendingFaults(), 0);
    EXPECT_NO_THROW(c.call(system));  // only once
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallRow,
    ::testing::Values(CallCase{"begin", "System.BeginLongOperation",
                               [](ovx::Ptr<ovx::System>& s) { s->BeginLongOperation(1000); }},
                      CallCase{"handle", "AppDevice.Handle",
                               [](ovx::Ptr<ovx::System>& s) {
                                   s->GetSubsystems()->Item("Area1")->GetAppDevices()->Item(1)->Handle();
                               }},
                      CallCase{
                          "templates", "TemplateLibrary.GetDeviceTemplates",
                          [](ovx::Ptr<ovx::System>& s) { s->GetTemplateLibrary()->GetDeviceTemplates(); }},
                      CallCase{"itemByPath", "Subsystems.Item",
                               [](ovx::Ptr<ovx::System>& s) { s->GetSubsystems()->Item("Area1"); }},
                      CallCase{"setSarvikId", "AppDevice.SetSarvikId",
                               [](ovx::Ptr<ovx::System>& s) {
                                   // The id set is the one VQ1 already holds, so the calls that go
                                   // through leave the imported data as it was.
                                   s->GetSubsystems()->Item("Area1")->GetAppDevices()->Item(1)->SetSarvikId(
                                       "0102030405A6");
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultSwitch, AFailedCallChangesNothing) {
    // Armed with no count, the fault fires on the very next Add, and the lookup after it shows
    // that no "Extra" subsystem was made.
    ovx::FailCall("Subsystems.Add", ovx::kErrIo);
    EXPECT_EQ(CodeOf([&] { system->GetSubsystems()->Add("Extra"); }), ovx::kErrIo);
    EXPECT_EQ(CodeOf([&] { system->GetSubsystems()->Item("Extra"); }), ovx::kErrNotFound);
    ovx::FailCall("AppDevice.SetSarvikId", ovx::kErrDeviceBusy);
    EXPECT_EQ(CodeOf([&] { Vq1()->SetSarvikId("FFEEDDCCBBAA"); }), ovx::kErrDeviceBusy);
    // Still the imported id: the failed setter did not write its value.
    EXPECT_EQ(Vq1()->SarvikId(), "0102030405A6");
    // Without a description the operation is named.
    ovx::FailCall("System.GetMode", ovx::kErrOffNet);
    try {
        system->GetMode();
        ADD_FAILURE();
    } catch (const ovx::Error& e) {
        EXPECT_EQ(e.description(), "System.GetMode failed (fault switch)");
    }
}

TEST_F(FaultSwitch, FailuresOfOneOperationFireInTheOrderArmed) {
    ovx::FailCall("System.StartTransaction", ovx::kErrIo, "first");
    ovx::FailCall("System.StartTransaction", ovx::kErrDeviceBusy, "second");
    std::vector<std::uint32_t> codes;
    // Failures armed on one operation queue up: the three calls give kErrIo, then kErrDeviceBusy,
    // then 0 when nothing is thrown, and that third call leaves a transaction open for the cancel
    // below.
    for (int k = 0; k < 3; ++k) codes.push_back(CodeOf([&] { system->StartTransaction(); }));
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{ovx::kErrIo, ovx::kErrDeviceBusy, 0}));
    system->CancelTransaction();
}

// The transaction a failed commit leaves open is the one a cancel rolls back,
// both when the commit call fails before it starts and when its COMMIT does.
TEST_F(FaultSwitch, AFailedCommitLeavesTheTransactionForTheCancel) {
    for (const char* point : {"System.CommitTransaction", "Database.Commit"}) {
        SCOPED_TRACE(point);
        system->StartTransaction();
        system->GetSubsystems()->Add("Extra");
        ovx::FailCall(point, ovx::kErrIo);
        EXPECT_EQ(CodeOf([&] { system->CommitTransaction(); }), ovx::kErrIo);
        // The cancel succeeds and drops "Extra", and the second cancel finds no transaction open,
        // so the failed commit left one transaction and nothing more.
        EXPECT_EQ(CodeOf([&] { system->CancelTransaction(); }), 0u);
        EXPECT_EQ(CodeOf([&] { system->GetSubsystems()->Item("Extra"); }), ovx::kErrNotFound);
        EXPECT_EQ(CodeOf([&] { system->CancelTransaction(); }), ovx::kErrNoTransaction);
        // Reopening reads the database afresh, showing that nothing of "Extra" reached the disk.
        Reopen();
        EXPECT_EQ(CodeOf([&] { system->GetSubsystems()->Item("Extra"); }), ovx::kErrNotFound);
    }
    // A nested commit does not reach the COMMIT point; the outer one does.
    system->StartTransaction();
    system->StartTransaction();
    system->GetSubsystems()->Add("Kept");
    ovx::FailCall("Database.Commit", ovx::kErrIo);
    // Two starts nest: this first commit only leaves the inner level and returns 0 with the fault
    // still armed, the second is the outer one and fails at COMMIT, and the transaction it leaves
    // is committed by the third.
    EXPECT_EQ(CodeOf([&] { system->CommitTransaction(); }), 0u);
    EXPECT_EQ(CodeOf([&] { system->CommitTransaction(); }), ovx::kErrIo);
    EXPECT_EQ(CodeOf([&] { system->CommitTransaction(); }), 0u);  // COMMIT runs this time
    // After reopening, "Kept" is found, so the third commit stored it.
    Reopen();
    EXPECT_NO_THROW(system->GetSubsystems()->Item("Kept"));
}

// read is what FailCallsFromText is expected to return and armed the number of faults pending
// afterwards.
struct TextCase {
    const char* name;
    const char* text;
    bool read;
    int armed;
};
struct FaultText : ::testing::TestWithParam<TextCase> {};

// In "secondBad" the first entry is well formed, yet PendingFaults stays 0 because the second
// entry lacks its "=code".
TEST_P(FaultText, ListsAreArmedWholeOrNotAtAll) {
    ovx::ClearFaults();
    EXPECT_EQ(ovx::FailCallsFromText(GetParam().text), GetParam().read);
    EXPECT_EQ(ovx::PendingFaults(), GetParam().armed);
    ovx::ClearFaults();
}

// Codes may be hexadecimal with 0x or decimal, entries are split by ';' with a trailing one
// allowed, a value over 32 bits or a negative count after '@' rejects the text, and empty text is
// accepted and arms nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultText,
    ::testing::Values(TextCase{"one", "System.StartTransaction=0x80044005", true, 1},
                      TextCase{"twoWithSkip", "AppDevice.Wink=2147745797@2;System.GetMode=0x1", true, 2},
                      TextCase{"trailingSeparator", "AppDevice.Wink=1;", true, 1},
                      TextCase{"empty", "", true, 0}, TextCase{"noCode", "AppDevice.Wink=", false, 0},
                      TextCase{"noName", "=5", false, 0}, TextCase{"badCode", "AppDevice.Wink=12x", false, 0},
                      TextCase{"codeTooLarge", "AppDevice.Wink=0x100000000", false, 0},
                      TextCase{"badSkip", "AppDevice.Wink=1@-1", false, 0},
                      TextCase{"secondBad", "AppDevice.Wink=1;System.GetMode", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultSwitch, TheEnvironmentArmsANewServer) {
    ::setenv(ovx::kFailCallsVariable, "Networks.Count=0x80044003", 1);
    ovx::ServerOptions options;
    options.dataFolder = dataFolder.string();
    // The variable is read when the server is created: it is unset right after, before Open, yet
    // the fault still fires below.
    auto other = ovx::CreateObjectServer(options);
    ::unsetenv(ovx::kFailCallsVariable);
    other->Open();
    auto networks = other->GetNetworks();
    // The armed fault fails the first Count only; the second one returns normally.
    EXPECT_EQ(CodeOf([&] { networks->Count(); }), ovx::kErrCorruptDatabase);
    EXPECT_EQ(CodeOf([&] { networks->Count(); }), 0u);
}

}  // namespace
}  // namespace ovxtest
