// The per-VQ steps on simulated VQs: what reaches the unit, the lines of both
// message forms, the retries with their waits, the faults of the field and a
// cancel at each step.
#include <QFile>
#include <QRegularExpression>

#include "LoadFixture.h"
#include "load/HexProgram.h"
#include "load/LoadMessages.h"
#include "load/LoadProgress.h"
#include "ovx/errors.h"
#include "vqfield/apb.h"

namespace loadtest {
namespace {

// No bracket or transaction is left open, whatever the run went through.
void ExpectClosed(const CountingSystem& s) {
    // Begins and ends must match in count. openTransactions cannot drop below zero on a cancel, so
    // zero here means each started transaction was committed or cancelled.
    EXPECT_EQ(s.begins, s.ends);
    EXPECT_EQ(s.openTransactions, 0);
}

// One unit goes through every step with an interpreted program read from programPath. The unit
// must end up holding each file byte for byte, commissioned and offline.
TEST_F(LoadTest, OneVqThroughEveryStepHoldsExactlyTheFilesChosen) {
    OpenLoadSide(1);
    LoadRequest request = Request();
    request.interpretedProgram = true;
    request.programPath = programPath;
    const LoadRunResult result = Run(request);

    EXPECT_EQ(result.end, LoadRunEnd::Completed);
    EXPECT_EQ(result.outcomes, QVector<std::int32_t>{1});
    const vqfield::UnitMemory m = Memory(0);
    EXPECT_EQ(m.image, image);
    EXPECT_EQ(m.eventList, eventList);
    // Pairs in either case decoded, the line end ignored, a closing zero byte.
    Bytes sent = program;
    sent.push_back(0);
    EXPECT_EQ(m.program, sent);
    EXPECT_EQ(m.database, database);
    EXPECT_TRUE(m.unit.commissioned);
    EXPECT_EQ(m.unit.state, 12);  // offline
    EXPECT_EQ(Ctx().m_loadDevices.at(0)->SarvikId(), units[0]);

    const QStringList expected = {
        "Load both application image and compressed database...",
        "Adding temporary VQ devices...",
        "Setting sarvik id of the VQs...",
        "",
        "Loading application image to the VQ...",
        "Loaded application image to the VQ successfully.",
        "Loading default CPs into the VQ...",
        "Loaded the default CPs into the VQ successfully.",
        "",
        "Commissioning the VQ...",
        "Commissioned the VQ successfully.",
        "",
        "Disabling all Verdane Objects of the VQ...",
        "",
        "Loading event list into the VQ...",
        "Loaded event list into the VQ successfully.",
        "",
        "Loading interpreted program into the VQ...",
        "Loaded interpreter program into the VQ successfully.",
        "",
        "Loading database into the VQ...",
        "Loaded database into the VQ successfully.",
        "",
        "Re-Enabling VQ Verdane Object of the VQ...",
        "Putting the VQ offline...",
        "The VQ is loaded SUCCESSFULLY.",
        "",
    };
    EXPECT_EQ(view.lines, expected);
    // A run without faults still takes one 500 ms wait. The retry tables below show image retries
    // waiting 1000 ms before it and download retries waiting after it.
    EXPECT_EQ(waiter.waits, std::vector<int>{500});
    ExpectClosed(Counted());
    EXPECT_EQ(Counted().starts, 2);  // the devices, the database download
    EXPECT_TRUE(prompter.boxes.empty()) << BoxTexts().join("; ").toStdString();

    const QString file = LogFileText();
    // The log file uses CRLF line ends and brackets the run between begin and end markers.
    EXPECT_TRUE(file.contains("************************* Begin Loading\r\n"));
    EXPECT_TRUE(file.contains("Loading database into the VQ...\r\n"));
    EXPECT_TRUE(file.contains("************************* End Loading\r\n"));
}

// The same over TCP to vqsim, with an image that fails once on the way.
TEST_F(LoadOverVqsim, TwoVqsWithARetryHoldTheirFiles) {
    OpenLoadSide(2);
    // Unit 2 refuses its first image load only.
    client->Break(units[1], {{"failImageLoads", 1}});
    LoadRequest request = Request();
    request.interpretedProgram = true;
    request.programPath = programPath;
    const LoadRunResult result = Run(request);
    EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{1, 1}));
    Bytes sent = program;
    sent.push_back(0);
    for (int vq = 0; vq < 2; ++vq) {
        const vqfield::UnitMemory m = Memory(vq);
        EXPECT_EQ(m.image, image);
        EXPECT_EQ(m.eventList, eventList);
        EXPECT_EQ(m.program, sent);
        EXPECT_EQ(m.database, database);
        EXPECT_EQ(m.unit.state, 12);
    }
    // First VQ #1's 500 ms wait, then VQ #2's single image retry at 1000 ms, then VQ #2's own 500
    // ms wait.
    EXPECT_EQ(waiter.waits, (std::vector<int>{500, 1000, 500}));
    EXPECT_TRUE(LogFileText().contains("Retry loading application image to VQ #2. Retry #1\r\n"));
    ExpectClosed(Counted());
}

// Without an interpreted program in the request, the unit receives 40 zero bytes and the line
// names the default program.
TEST_F(LoadTest, DefaultProgramIsFortyZeroBytes) {
    OpenLoadSide(1);
    EXPECT_EQ(Run(Request()).outcomes, QVector<std::int32_t>{1});
    EXPECT_EQ(Memory(0).program, Bytes(40, 0));
    EXPECT_TRUE(view.lines.contains("Loaded default interpreter program into the VQ successfully."));
}

TEST_F(LoadTest, TwoVqsAreNumberedFromOne) {
    OpenLoadSide(2);
    const LoadRunResult result = Run(Request());
    EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{1, 1}));
    for (int vq = 1; vq <= 2; ++vq) {
        // Sample lines of four steps, formatted for both VQ numbers.
        for (const QString& line :
             {QString("Loading application image to VQ #%1..."), QString("Commissioned VQ #%1 successfully."),
              QString("Loaded database into VQ #%1 successfully."), QString("Putting VQ #%1 offline...")})
            EXPECT_TRUE(view.lines.contains(line.arg(vq))) << line.arg(vq).toStdString();
        EXPECT_EQ(Memory(vq - 1).database, database);
    }
    // The lookahead lets "the VQs" through, as in the sarvik id line, and catches the single-VQ
    // wording "the VQ" that a batch of two must not use.
    EXPECT_FALSE(view.lines.join("\n").contains(QRegularExpression("the VQ(?!s)")));
    EXPECT_EQ(view.lines.mid(view.lines.size() - 2), (QStringList{"All VQs are loaded SUCCESSFULLY.", ""}));
}

// Both forms of a sample of the table, as the steps write them.
TEST(LoadMessages, BothForms) {
    struct Case {
        LoadMsg id;
        QStringList args;
        QString single, numbered;  // numbered for index 2 (VQ #3)
    } cases[] = {
        {LoadMsg::SarvikIdFailed,
         {"bad 100%s"},
         "Error: Failed to set sarvik ID of the VQ because of the error below:\r\nbad 100%s",
         "Error: Failed to set sarvik ID of VQ #3 because of the error below:\r\nbad 100%s"},
        {LoadMsg::DownloadFailed,
         {"16394"},
         "Error: The VQ could not be downloaded.  File Transfer Error #16394",
         "Error: VQ #3 could not be downloaded.  File Transfer Error #16394"},
        {LoadMsg::ImageRetry,
         {"2"},
         "Retry loading application image to VQ #3. Retry #2",
         "Retry loading application image to VQ #3. Retry #2"},
        {LoadMsg::ImageMissing,
         {"/x/app.apb"},
         "Error: Cannot load application image into any devices\r\nbecause the file /x/app.apb\r\nis invalid",
         "Error: Cannot load application image into any devices\r\nbecause the file /x/app.apb\r\nis "
         "invalid"},
        {LoadMsg::ReEnableFailed,
         {"gone"},
         "Error: Failed to enable the RQ object of the VQ because of the error below:\r\ngone",
         "Error: Failed to enable the RQ object of VQ #3 because of the error below:\r\ngone"},
        {LoadMsg::OfflineFailed,
         {"d"},
         "Error: Failed to turn the VQ offline because of the error below:\r\nd",
         "Error: Failed to turn VQ #3 offline because of the error below:\r\nd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadMessage(c.id, 1, 2, c.args), c.single);
        EXPECT_EQ(LoadMessage(c.id, 5, 2, c.args), c.numbered);
    }
}

// Each case traced: "0aFf" decodes pair by pair to 0x0A and 0xFF and gets the closing 0. "G1"
// counts G as 0, giving 0x01. Seven characters yield three pairs and drop the seventh. An empty
// text gives the closing 0 alone.
TEST(HexProgram, PairsDecodeWithAClosingZero) {
    struct Case {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"", {0}},
        {"0aFf", {0x0A, 0xFF, 0}},
        {"G1", {0x01, 0}},                   // a non-hex character counts as 0
        {"1234567", {0x12, 0x34, 0x56, 0}},  // 7 characters: 4 bytes, the odd one ignored
        {"zz", {0, 0}},
    };
    for (const Case& c : cases) {
        // The decoder takes bytes and a length, so the string's characters are passed as unsigned
        // bytes without a terminator.
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.text.data());
        EXPECT_EQ(DecodeHexProgram(p, c.text.size()), c.bytes) << c.text;
    }
    EXPECT_EQ(HexPairToByte('f', 'f'), 0xFF);
    EXPECT_EQ(HexPairToByte('A', '0'), 0xA0);
}

// Retries of the image and of the database download, with the waits taken.
TEST_F(LoadTest, RetryTables) {
    struct Case {
        const char* name;
        int failImageLoads;
        int busyDbCalls;  // calls of the download that meet a busy unit
        std::int32_t outcome;
        std::vector<int> waits;
        QStringList fileNotes;
        QString errorLine;  // empty when the VQ loads
    } cases[] = {
        {"three image failures then success",
         3,
         0,
         1,
         {1000, 1000, 1000, 500},
         {"Retry loading application image to VQ #1. Retry #1",
          "Retry loading application image to VQ #1. Retry #2",
          "Retry loading application image to VQ #1. Retry #3"},
         ""},
        {"four image failures",
         4,
         0,
         0,
         {1000, 1000, 1000},
         {"Retry loading application image to VQ #1. Retry #3"},
         "Error: Failed to load into the VQ because of the error below:"},
        {"three download failures then success", 0, 3, 1, {500, 1000, 2000, 3000}, {}, ""},
        {"five download failures",
         0,
         5,
         0,
         {500, 1000, 2000, 3000, 4000},
         {},
         QString("Error: The VQ could not be downloaded.  File Transfer Error #%1")
             .arg(ovx::kErrDeviceBusy & 0xFFFF)},
    };
    OpenLoadSide(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's faults, so each case starts from a healthy unit.
        client->Repair(units[0]);
        // The library tries each piece of a file four times before a call fails.
        client->Break(units[0],
                      {{"failImageLoads", c.failImageLoads}, {"busyDbDownloads", 4 * c.busyDbCalls}});
        waiter.waits.clear();
        // LogFileText closes the log, so each case opens it again before its run.
        OpenLogFile();
        const LoadRunResult result = Run(Request());
        EXPECT_EQ(result.outcomes, QVector<std::int32_t>{c.outcome});
        EXPECT_EQ(waiter.waits, c.waits);
        const QString file = LogFileText();
        for (const QString& note : c.fileNotes)
            EXPECT_TRUE(file.contains(note + "\r\n")) << note.toStdString();
        // The notes go to the file only.
        EXPECT_FALSE(view.lines.join("\n").contains("Retry loading"));
        if (c.errorLine.isEmpty()) {
            // A loaded VQ holds the database file exactly.
            EXPECT_EQ(Memory(0).database, database);
        } else {
            EXPECT_TRUE(view.lines.join("\n").contains(c.errorLine)) << view.lines.join("\n").toStdString();
            // The last line of a run is empty, so the summary sits second to last.
            EXPECT_EQ(view.lines.at(view.lines.size() - 2), "FAILED to load into the VQ.");
        }
        ExpectClosed(Counted());
    }
}

// Each failed VQ says why in words and which kind of failure it was: a
// download's line carries only a number, and a failed image returns the
// cancel code although nobody cancelled.
TEST_F(LoadTest, FailuresAreToldApartWithTheirCauseInWords) {
    struct Case {
        const char* name;
        vqfield::Json faults;
        VqFailure failure;
        int result;
        QString line;          // the error line, in the log as it always was
        const char* words;     // in the reason
        bool tableShowsCause;  // the line alone does not say why
    } cases[] = {
        {"busy unit",
         {{"busyDbDownloads", 100}},
         VqFailure::TransferError,
         kLoadFailed,
         QString("Error: The VQ could not be downloaded.  File Transfer Error #%1")
             .arg(ovx::kErrDeviceBusy & 0xFFFF),
         "busy",
         true},
        {"image refused four times",
         {{"failImageLoads", 4}},
         VqFailure::Error,
         kCancelled,
         "Error: Failed to load into the VQ because of the error below:",
         "",
         false},
        {"unit that never answers",
         {{"silent", true}},
         VqFailure::Error,
         kLoadFailed,
         "Error: Failed to set sarvik ID of the VQ because of the error below:",
         "",
         false},
    };
    OpenLoadSide(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->Repair(units[0]);
        client->Break(units[0], c.faults);
        OpenLogFile();
        // A fresh table for each case, fed only after the run, from its result.
        CLoadProgress table;
        const LoadRunResult result = Run(Request());
        const VqRecord& vq = result.vqs.at(0);
        EXPECT_EQ(vq.failure, c.failure);
        // result carries the step's return code, which is kCancelled for the refused image
        // although no cancel was requested.
        EXPECT_EQ(vq.result, c.result);
        EXPECT_TRUE(vq.message.startsWith(c.line)) << vq.message.toStdString();
        EXPECT_FALSE(vq.reason.isEmpty());
        // The reason is the cause in words, kept apart from the wording of the message's error
        // line.
        EXPECT_FALSE(vq.reason.contains("because of the error below")) << vq.reason.toStdString();
        EXPECT_TRUE(vq.reason.contains(c.words)) << vq.reason.toStdString();
        // The log keeps its line, and only its line.
        const QString file = LogFileText();
        EXPECT_TRUE(file.contains(c.line)) << file.toStdString();
        // For the busy unit the reason reaches the table but not the log file, which keeps only
        // the numbered line.
        if (c.tableShowsCause) {
            EXPECT_FALSE(file.contains(vq.reason)) << file.toStdString();
        }
        // The load page's table: the line, and the cause where the line has none.
        table.Start(Request());
        table.Finish(result);
        const QString shown = CLoadProgress::OutcomeText(table.Rows().at(0));
        EXPECT_TRUE(shown.contains(vq.reason)) << shown.toStdString();
        EXPECT_EQ(shown.endsWith("(" + vq.reason + ")"), c.tableShowsCause) << shown.toStdString();
        ExpectClosed(Counted());
    }
    EXPECT_EQ(VqFailureName(VqFailure::TransferError), "transfer error");
}

// The load page's table follows the run as it goes: a VQ whose download
// failed shows the reason as soon as its step ends, not only at the end.
TEST_F(LoadTest, TheTableShowsTheCauseAsSoonAsTheVqFails) {
    OpenLoadSide(2);
    client->Break(units[0], {{"busyDbDownloads", 100}});
    CLoadProgress table;
    QString shownWhenFailed;
    // Records the row text the first time row 0 turns Failed, which happens while the run is still
    // going, not at its end.
    table.changed = [&](int row) {
        if (row == 0 && table.Rows()[0].state == VqState::Failed && shownWhenFailed.isEmpty())
            shownWhenFailed = CLoadProgress::OutcomeText(table.Rows()[0]);
    };
    // Keeps the fixture's line handler and calls it after the table, so the fixture's own line
    // handling still runs.
    const auto lines = view.onLine;
    view.onLine = [&](const QString& line) {
        table.OnLine(line);
        lines(line);
    };
    LoadRunHooks hooks;
    // The run asks this hook whether a cancel was requested.
    hooks.cancelled = [&] { return Ctx().m_cancelRequested; };
    hooks.vqStarting = [&](int vq) { table.OnVqStarted(vq); };
    hooks.stepStarting = [&](int vq, const QString& step) { table.OnStepStarted(vq, step); };
    hooks.vqEnded = [&](int vq, const VqRecord& record) { table.OnVqEnded(vq, record); };
    hooks.runEnded = [&] { table.OnRunEnded(); };
    const LoadRequest request = Request();
    table.Start(request);
    // LoadRun is called directly rather than through Run so that the hooks reach it. VQ #1 stays
    // busy past every retry while VQ #2 loads.
    const LoadRunResult result = LoadRun(Ctx(), request, *log, hooks);
    ASSERT_EQ(result.outcomes, (QVector<std::int32_t>{0, 1}));
    EXPECT_TRUE(shownWhenFailed.contains(
        QString("File Transfer Error #%1 (").arg(ovx::kErrDeviceBusy & 0xFFFF) + result.vqs[0].reason + ")"))
        << shownWhenFailed.toStdString();
    EXPECT_TRUE(result.vqs[0].reason.contains("busy")) << result.vqs[0].reason.toStdString();
    ExpectClosed(Counted());
}

// A fault on VQ #1 fails it with its line; VQ #2 is loaded all the same.
TEST_F(LoadTest, FaultTable) {
    struct Case {
        const char* name;
        // arrange sets up the fault on unit 1 before the run, either at once or through an OnLine
        // action that fires when a given line appears.
        std::function<void(LoadTest&)> arrange;
        QString errorLine;
        std::int32_t outcome;
        const char* failedStep;
    } cases[] = {
        {"busy unit",
         [](LoadTest& t) {
             // 100 busy answers outlast every retry, so VQ #1 fails at its download.
             t.client->Break(t.units[0], {{"busyDbDownloads", 100}});
         },
         QString("Error: VQ #1 could not be downloaded.  File Transfer Error #%1")
             .arg(ovx::kErrDeviceBusy & 0xFFFF),
         0, "LoadDeviceContents"},
        {"dropped link during the event list",
         [](LoadTest& t) {
             t.OnLine("Loading event list into VQ #1...", [&t] {
                 // The link drops after 100 bytes, once the event list step has begun.
                 t.client->Break(t.units[0], {{"dropAfterBytes", 100}});
             });
         },
         "Error: Failed to load the event list to VQ #1 because of the error below:", 0,
         "LoadDeviceContents"},
        {"unit that never answers",
         [](LoadTest& t) {
             // A silent unit fails the first step that talks to it, setting its sarvik id.
             t.client->Break(t.units[0], {{"silent", true}});
         },
         "Error: Failed to set sarvik ID of VQ #1 because of the error below:", 0, "SetSarvikId"},
        {"commission refused",
         [](LoadTest& t) {
             t.client->Break(t.units[0], {{"refuseCommission", true}});
         },
         "Error: Failed to commission VQ #1 because of the error below:", 0, "CommissionDevice"},
        {"node object that cannot be re-enabled",
         [](LoadTest& t) {
             t.OnLine("Re-Enabling VQ Verdane Object of VQ #1...", [&t] {
                 // Unit 1 falls silent at the re-enable step and is repaired as soon as its error
                 // line shows. The offline step that follows still works, and the VQ counts as
                 // loaded with no failed step.
                 t.client->Break(t.units[0], {{"silent", true}});
             });
             t.OnLine("Error: Failed to enable the RQ object of VQ #1",
                      [&t] { t.client->Repair(t.units[0]); });
         },
         "Error: Failed to enable the RQ object of VQ #1 because of the error below:", 1, ""},
    };
    OpenLoadSide(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a repaired unit, with no line actions left over from the case
        // before.
        client->Repair(units[0]);
        lineActions.clear();
        c.arrange(*this);
        const LoadRunResult result = Run(Request());
        const QString text = view.lines.join("\n");
        EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{c.outcome, 1})) << text.toStdString();
        EXPECT_TRUE(text.contains(c.errorLine)) << text.toStdString();
        EXPECT_EQ(result.vqs[0].failedStep, QString(c.failedStep));
        EXPECT_EQ(Memory(1).database, database);
        EXPECT_EQ(Memory(1).unit.state, 12);
        // An outcome of 1 here is the re-enable case, where the failure still leaves the VQ
        // counted as loaded.
        if (c.outcome == 1) {
            EXPECT_EQ(Memory(0).database, database);
            EXPECT_EQ(Memory(0).unit.state, 12);  // still put offline
        } else {
            EXPECT_TRUE(
                text.contains("The following VQs failed. Press Wink Failed to find out which ones "
                              "failed.\nVQ #1\n"));
            EXPECT_TRUE(result.vqs[0].message.startsWith(c.errorLine));
        }
        ExpectClosed(Counted());
    }
}

// A cancel seen at each step: the run ends as cancelled, VQ #2 is not
// reached, and no bracket, transaction or device operation is left open.
TEST_F(LoadTest, CancelAtEachStep) {
    struct Case {
        const char* line;
        std::int32_t firstOutcome;
    } cases[] = {
        {"Setting sarvik id of the VQs...", 0},
        {"Loading application image to VQ #1...", 1},  // seen after the image is in
        {"Loading default CPs into VQ #1...", 0},
        {"Commissioning VQ #1...", 0},
        {"Disabling all Verdane Objects of VQ #1...", 0},
        {"Loading event list into VQ #1...", 0},
        {"Loading database into VQ #1...", 0},
        {"Re-Enabling VQ Verdane Object of VQ #1...", 0},
        {"Putting VQ #1 offline...", 1},  // nothing checks after the last call
    };
    OpenLoadSide(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        lineActions.clear();
        // The action fires once, the first time a line starts with this text, so the cancel lands
        // at that step of VQ #1.
        OnLine(c.line, [this] { Ctx().RequestCancel(); });
        const LoadRunResult result = Run(Request());
        EXPECT_EQ(result.end, LoadRunEnd::Cancelled);
        // firstOutcome is 0 where the cancel is caught at the step and 1 where the check comes
        // after the step already succeeded. VQ #2's entry in outcomes stays 1 although its record
        // is NotReached.
        EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{c.firstOutcome, 1}));
        EXPECT_EQ(result.vqs[1].outcome, VqOutcome::NotReached);
        EXPECT_EQ(view.lines.last(), "Loading Cancelled.");
        // A cancel at any step must stop the run before VQ #2 writes a line.
        EXPECT_FALSE(view.lines.join("\n").contains("VQ #2"));
        // Whenever the cancel came, the node object is not left disabled.
        EXPECT_TRUE(Memory(0).unit.raw.value("nodeEnabled", false));
        ExpectClosed(Counted());
    }
}

// Cancel pressed while the image travels: the transfer is stopped at once and
// not started again.
TEST_F(LoadTest, CancelDuringTheImageStopsTheTransfer) {
    OpenLoadSide(1);
    // 64 KiB of pattern body, wrapped as an .apb for the VQ-70 program ID and written over the
    // fixture's image file.
    image = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64 * 1024, 9));
    WriteAll(imagePath, image);
    client->SetRate(1, 78125);  // about seven seconds of wire time
    bool pressed = false;
    // Requests a cancel from the first progress callback seen while the image flag is set; pressed
    // limits it to one request.
    Ctx().m_objectServer.SetProgressHandler([&] {
        if (Ctx().m_appImageLoading && !pressed) {
            pressed = true;
            Ctx().RequestCancel();
        }
    });
    const LoadRunResult result = Run(Request());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(result.end, LoadRunEnd::Cancelled);
    EXPECT_EQ(result.vqs[0].failedStep, "LoadApplicationImage");
    EXPECT_EQ(result.vqs[0].result, kCancelled);
    EXPECT_EQ(result.vqs[0].failure, VqFailure::Cancelled);
    // The transfer stopped before any image landed, and the flag is cleared afterwards.
    EXPECT_TRUE(Memory(0).image.empty());
    EXPECT_TRUE(waiter.waits.empty());  // no retry after the cancel
    EXPECT_FALSE(Ctx().m_appImageLoading);
    ExpectClosed(Counted());
}

TEST_F(LoadTest, ShortSarvikIdListFailsThatVqWithALine) {
    OpenLoadSide(2);
    LoadRequest request = Request();
    // Two VQs but only one ID: VQ #2 fails at SetSarvikId with its own line, while VQ #1 still
    // loads.
    request.sarvikIds.removeLast();
    const LoadRunResult result = Run(request);
    EXPECT_EQ(result.outcomes, (QVector<std::int32_t>{1, 0}));
    EXPECT_TRUE(view.lines.contains("Error: The batch list holds no Sarvik ID for VQ #2."));
    EXPECT_EQ(result.vqs[1].failedStep, "SetSarvikId");
    // An index the table does not hold fails the same way, without a crash.
    EXPECT_EQ(Ctx().CommissionDevice(5, log.get()), kLoadFailed);
    EXPECT_EQ(view.lines.last(), "Error: There is no temporary device for VQ #6.");
    ExpectClosed(Counted());
}

TEST_F(LoadTest, MissingImageFailsBeforeAnythingIsSent) {
    OpenLoadSide(1);
    LoadRequest request = Request();
    request.imagePath = dir.path() + "/files/none.apb";
    const LoadRunResult result = Run(request);
    EXPECT_EQ(result.vqs[0].result, kImageMissing);
    EXPECT_TRUE(
        view.lines.contains("Error: Cannot load application image into any devices\r\nbecause the file " +
                            request.imagePath + "\r\nis invalid"));
    // No long-operation bracket was opened, so the missing image was found before any transfer
    // began.
    EXPECT_EQ(Counted().begins, 0);
    EXPECT_TRUE(Memory(0).image.empty());
}

TEST_F(LoadTest, UnreadableEventListStopsTheRunBeforeAnyUnitIsTouched) {
    OpenLoadSide(1);
    // Taken before the run to show afterwards that no unit memory changed.
    const vqfield::UnitMemory before = Memory(0);
    LoadRequest request = Request();
    request.eventListPath = dir.path() + "/files/none.etl";
    const LoadRunResult result = Run(request);
    // The event list is checked before any unit is touched. The run ends FilesRefused, with no
    // bracket opened and the unit's memory as it was before.
    EXPECT_EQ(result.end, LoadRunEnd::FilesRefused);
    EXPECT_EQ(view.lines.last(), "Cannot proceed because the event list file " + request.eventListPath +
                                     " cannot be loaded into a VQ: it does not exist.");
    EXPECT_EQ(Memory(0).eventList, before.eventList);
    EXPECT_EQ(Memory(0).image, before.image);
    EXPECT_EQ(Counted().begins, 0);
    ExpectClosed(Counted());
}

}  // namespace
}  // namespace loadtest
