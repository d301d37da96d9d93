// A cancel during each transfer of the load (event list, program, database)
// at a tenth, half and nine tenths of its data: the transfer stops, the run
// ends soon after, and the unit holds exactly what it held of that kind and
// of those not yet sent, its node object enabled and offline.
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <random>

#include "LoadFixture.h"
#include "SpreadDatabase.h"
#include "load/LoadMessages.h"
#include "ns2vq/q70.h"
#include "ovx/errors.h"
#include "ovx/faults.h"
#include "qpicg/compiler.h"
#include "qpicg/qpx.h"
#include "vqfield/apb.h"

namespace loadtest {
namespace {

using Clock = std::chrono::steady_clock;

// The targeted file spends about this long on the wire.
constexpr double kTransferSeconds = 1.5;
// The run must end within this of the cancel.
constexpr auto kStopDeadline = std::chrono::milliseconds(1000);

// A program the loader accepts, some kilobytes long, unlike the fixture's.
Bytes LongProgram() {
    std::string source = "var found = 0;\nwhen pin {\n";
    for (int k = 0; k < 600; ++k) source += "    found += " + std::to_string(k % 97 + 1) + ";\n";
    source += "}\n";
    qpicg::TypeSet types;
    qpicg::Diagnostic error;
    const std::string root = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")).toStdString();
    EXPECT_TRUE(qpicg::LoadTypeFolder(root + "/demo/types", &types, &error)) << error.Text();
    const qpicg::CompileResult r = qpicg::Compile(source, "Long.qpl", types);
    EXPECT_TRUE(r.ok) << r.error.Text();
    return qpx::Encode(r.program);
}

// Bit rate at which `bytes` take about kTransferSeconds on the wire.
std::uint64_t RateFor(std::size_t bytes) {
    const std::size_t frames = (bytes + vqfield::kFramePayload - 1) / vqfield::kFramePayload;
    return std::uint64_t(double(bytes + frames * vqfield::kFrameOverhead) * 8.0 / kTransferSeconds);
}

struct CancelCase {
    const char* kind;
    LoadMsg loadingLine;  // the status line that starts the transfer
    double share;         // of the transfer's data that has reached the unit when Cancel is pressed
};

// The order in which a load sends them.
const std::array<LoadMsg, 3> kOrder = {LoadMsg::LoadingEventList, LoadMsg::LoadingProgram,
                                       LoadMsg::LoadingDatabase};

const CancelCase kCases[] = {
    {"event list", LoadMsg::LoadingEventList, 0.1}, {"event list", LoadMsg::LoadingEventList, 0.5},
    {"event list", LoadMsg::LoadingEventList, 0.9}, {"program", LoadMsg::LoadingProgram, 0.1},
    {"program", LoadMsg::LoadingProgram, 0.5},      {"program", LoadMsg::LoadingProgram, 0.9},
    {"database", LoadMsg::LoadingDatabase, 0.1},    {"database", LoadMsg::LoadingDatabase, 0.5},
    {"database", LoadMsg::LoadingDatabase, 0.9},
};

// Loads the fixture's files into one unit, then runs the cases over it with
// longer, different files, pressing Cancel when the case's share of the
// targeted transfer has reached the unit.
void RunCancelCases(LoadTest& t, const std::vector<CancelCase>& cases) {
    t.OpenLoadSide(1);
    LoadRequest first = t.Request();
    first.interpretedProgram = true;
    first.programPath = t.programPath;
    ASSERT_EQ(LoadRun(t.Ctx(), first, *t.log).end, LoadRunEnd::Completed);
    const vqfield::UnitMemory before = t.Memory(0);
    ASSERT_EQ(before.eventList, t.eventList);
    ASSERT_EQ(before.database, t.database);

    // What the cancelled runs would send: all of it unlike what the unit holds.
    Bytes eventList(300 * 34);
    for (std::size_t k = 0; k < eventList.size(); ++k) eventList[k] = std::uint8_t(k * 13 + 1);
    WriteAll(t.eventListPath, eventList);
    const Bytes program = LongProgram();
    const std::string hex = qpx::ToHex(program);
    WriteAll(t.programPath, Bytes(hex.begin(), hex.end()));
    const Bytes database = SpreadDatabase(300);
    WriteAll(t.databasePath, database);
    const std::map<LoadMsg, std::size_t> sizes = {{LoadMsg::LoadingEventList, eventList.size()},
                                                  {LoadMsg::LoadingProgram, program.size() + 1},
                                                  {LoadMsg::LoadingDatabase, database.size()}};

    for (const CancelCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(int(c.share * 100)) + "%");
        t.client->SetRate(1, 0);
        bool armed = false;
        std::optional<Clock::time_point> pressed;
        std::uint64_t sentAtPress = 0;
        t.lineActions.clear();
        t.OnLine(LoadMessage(c.loadingLine, 1, 0), [&] {
            armed = true;
            t.client->SetRate(1, RateFor(sizes.at(c.loadingLine)));
        });
        LoadRunHooks hooks;
        std::uint64_t furthest = 0;  // of the targeted transfer, the cancel's effect included
        hooks.transferred = [&](std::uint64_t sent, std::uint64_t total) {
            if (total != sizes.at(c.loadingLine)) return;
            if (pressed) furthest = std::max(furthest, sent);
            if (!armed || double(sent) < c.share * double(total)) return;
            armed = false;
            sentAtPress = sent;
            pressed = Clock::now();
            t.Ctx().RequestCancel();
        };
        LoadRequest request = t.Request();
        request.loadImage = false;
        request.interpretedProgram = true;
        request.programPath = t.programPath;

        const LoadRunResult result = LoadRun(t.Ctx(), request, *t.log, hooks);
        const Clock::time_point ended = Clock::now();
        const QString text = t.view.lines.join("\n");

        ASSERT_TRUE(pressed.has_value()) << text.toStdString();
        EXPECT_LT(sentAtPress, sizes.at(c.loadingLine));  // pressed while data was still on its way
        EXPECT_LT(furthest, sizes.at(c.loadingLine));     // and the rest never went
        EXPECT_LE(ended - *pressed, kStopDeadline)
            << std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed).count() << " ms";
        EXPECT_EQ(result.end, LoadRunEnd::Cancelled);
        EXPECT_EQ(result.vqs[0].failedStep, "LoadDeviceContents");
        EXPECT_EQ(result.vqs[0].result, kCancelled);
        EXPECT_EQ(result.outcomes, QVector<std::int32_t>{0});

        // A file is taken only when all of it has arrived and checks: the
        // files sent whole before the cancel are the new ones, the one cut
        // short and those never sent are exactly what the unit held.
        const vqfield::UnitMemory after = t.Memory(0);
        const int target = int(std::find(kOrder.begin(), kOrder.end(), c.loadingLine) - kOrder.begin());
        EXPECT_EQ(after.image, before.image);
        EXPECT_EQ(after.eventList, target > 0 ? eventList : before.eventList);
        Bytes sentProgram = program;
        sentProgram.push_back(0);
        EXPECT_EQ(after.program, target > 1 ? sentProgram : before.program);
        EXPECT_EQ(after.database, before.database);
        EXPECT_TRUE(after.unit.raw.value("nodeEnabled", false));
        EXPECT_EQ(after.unit.state, 12);  // offline

        // The way back is said after the lines of the step, before the run's end.
        const qsizetype restored = t.view.lines.indexOf(
            "Enabled the node object of the VQ again and put the VQ offline after the cancel.");
        EXPECT_GT(restored, t.view.lines.indexOf(LoadMessage(c.loadingLine, 1, 0))) << text.toStdString();
        EXPECT_LT(restored, t.view.lines.indexOf("The loading has been cancelled.")) << text.toStdString();
        EXPECT_FALSE(text.contains("Error:")) << text.toStdString();
        EXPECT_EQ(t.Counted().begins, t.Counted().ends);
        EXPECT_EQ(t.Counted().openTransactions, 0);
        EXPECT_FALSE(t.Ctx().DeviceTransferRunning());
    }
}

TEST_F(LoadTest, CancelDuringEachTransferKeepsWhatTheUnitHeld) {
    RunCancelCases(*this, std::vector<CancelCase>(std::begin(kCases), std::end(kCases)));
}

// The cancel crosses the daemon's link: the request on the wire is stopped
// there.
TEST_F(LoadOverVqsim, CancelDuringTheDatabaseKeepsWhatTheUnitHeld) {
    RunCancelCases(*this, {{"database", LoadMsg::LoadingDatabase, 0.5}});
}

// A cancel during a pause between download calls ends the pause and starts
// no further call; the unit keeps its database.
TEST_F(LoadTest, CancelDuringADownloadPauseStartsNoFurtherCall) {
    OpenLoadSide(1);
    // The library tries each piece four times before a call fails: the first
    // call fails, the second would load the database.
    client->Break(units[0], {{"busyDbDownloads", 4}});
    waiter.onWait = [this](int ms) {
        if (ms == 1000) Ctx().RequestCancel();
    };
    const LoadRunResult result = Run(Request());
    EXPECT_EQ(waiter.waits, (std::vector<int>{500, 1000}));
    EXPECT_EQ(result.end, LoadRunEnd::Cancelled);
    EXPECT_EQ(result.vqs[0].result, kCancelled);
    const vqfield::UnitMemory m = Memory(0);
    EXPECT_TRUE(m.database.empty());
    EXPECT_TRUE(m.unit.raw.value("nodeEnabled", false));
    EXPECT_EQ(m.unit.state, 12);
    EXPECT_TRUE(view.lines.contains(
        "Enabled the node object of the VQ again and put the VQ offline after the cancel."));
    EXPECT_EQ(Counted().openTransactions, 0);
}

// A failure after the node object was disabled: the step's error line, then
// the way back (node object enabled, offline), or what of it could not be
// done; VQ #2 is loaded all the same.
TEST_F(LoadTest, FailureAfterDisablingGivesTheNodeObjectBackAndPutsTheVqOffline) {
    struct Case {
        const char* name;
        std::function<void(LoadTest&)> arrange;
        QString errorLine;    // the step's own line, first
        QStringList wayBack;  // then these, in order
        bool nodeEnabled;
        int state;
    } cases[] = {
        {"link dropped during the event list",
         [](LoadTest& t) {
             t.OnLine("Loading event list into VQ #1...", [&t] {
                 t.client->Break(t.units[0], {{"dropAfterBytes", 100}});
             });
         },
         "Error: Failed to load the event list to VQ #1 because of the error below:",
         {"Enabled the node object of VQ #1 again and put the VQ offline after the failure."},
         true,
         12},
        {"link dropped during the program",
         [](LoadTest& t) {
             t.OnLine("Loading default interpreted program into VQ #1...", [&t] {
                 t.client->Break(t.units[0], {{"dropAfterBytes", 10}});
             });
         },
         "Error: Failed to load the default interpreted program to VQ #1 because of the error below:",
         {"Enabled the node object of VQ #1 again and put the VQ offline after the failure."},
         true,
         12},
        {"unit busy through every download call",
         [](LoadTest& t) {
             t.client->Break(t.units[0], {{"busyDbDownloads", 100}});
         },
         QString("Error: VQ #1 could not be downloaded.  File Transfer Error #%1")
             .arg(ovx::kErrDeviceBusy & 0xFFFF),
         {"Enabled the node object of VQ #1 again and put the VQ offline after the failure."},
         true,
         12},
        {"database transaction that cannot start",
         [](LoadTest&) { ovx::FailCall("System.StartTransaction", ovx::kErrIo, "no transaction today", 1); },
         "Error: Failed to load database into VQ #1 because of the error below:\r\nno transaction today",
         {"Enabled the node object of VQ #1 again and put the VQ offline after the failure."},
         true,
         12},
        {"node object that cannot be enabled again",
         [](LoadTest& t) {
             t.OnLine("Loading event list into VQ #1...", [&t] {
                 t.client->Break(t.units[0], {{"dropAfterBytes", 100}});
             });
             ovx::FailCall("FunctionalBlock.SetDisabled", ovx::kErrIo, "stuck", 1);
         },
         "Error: Failed to load the event list to VQ #1 because of the error below:",
         {"Error: Failed to enable the node object of VQ #1 again after the failure because of the error "
          "below:\r\nstuck",
          "Put VQ #1 offline after the failure."},
         false,
         12},
        {"VQ that cannot be put offline",
         [](LoadTest& t) {
             t.OnLine("Loading event list into VQ #1...", [&t] {
                 t.client->Break(t.units[0], {{"dropAfterBytes", 100}});
             });
             ovx::FailCall("AppDevice.SetState", ovx::kErrIo, "stays on", 1);
         },
         "Error: Failed to load the event list to VQ #1 because of the error below:",
         {"Enabled the node object of VQ #1 again after the failure.",
          "Error: Failed to put VQ #1 offline after the failure because of the error below:\r\nstays on"},
         true,
         4},
    };
    OpenLoadSide(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovx::ClearFaults();
        client->Repair(units[0]);
        lineActions.clear();
        c.arrange(*this);
        const LoadRunResult result = Run(Request());
        ovx::ClearFaults();
        const QString text = view.lines.join("\n");

        EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{0, 1})) << text.toStdString();
        EXPECT_EQ(result.vqs[0].failedStep, "LoadDeviceContents");
        EXPECT_TRUE(result.vqs[0].message.startsWith(c.errorLine)) << result.vqs[0].message.toStdString();
        qsizetype at = -1;
        for (qsizetype k = 0; k < view.lines.size() && at < 0; ++k)
            if (view.lines[k].startsWith(c.errorLine)) at = k;
        ASSERT_GE(at, 0) << text.toStdString();
        for (const QString& line : c.wayBack) {
            EXPECT_EQ(view.lines.value(++at), line) << text.toStdString();
        }
        const vqfield::UnitMemory m = Memory(0);
        EXPECT_EQ(m.unit.raw.value("nodeEnabled", false), c.nodeEnabled);
        EXPECT_EQ(m.unit.state, c.state);
        EXPECT_EQ(Memory(1).database, database);
        EXPECT_TRUE(Memory(1).unit.raw.value("nodeEnabled", false));
        EXPECT_EQ(Counted().begins, Counted().ends);
        EXPECT_EQ(Counted().openTransactions, 0);
    }
}

}  // namespace
}  // namespace loadtest
