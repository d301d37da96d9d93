// The object server's device operations reaching simulated VQ units through
// its default field link; every case runs in-process and over vqsim.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "OvxFieldFixture.h"
#include "ns2vq/ns2vq.h"
#include "ns2vq/q70.h"

namespace vqtest {
namespace {

using Clock = std::chrono::steady_clock;

// Creates a QCoreApplication only if none exists yet and returns whichever is current. argc and
// argv are static because Qt requires them to stay valid for the application's lifetime.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ovx_field_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// A compressed database written by the compressor library (no objects).
vqfield::Bytes LibraryQ70(const fs::path& path) {
    // Opens and at once closes a compressed file with no objects. A failure is recorded, but the
    // test goes on with whatever the file then holds.
    if (ns2vq::OpenCompressedFile(path.c_str(), ns2vq::kQ70Creator, 1, 0) != 0 ||
        ns2vq::CloseCompressedFile(0) != 0)
        ADD_FAILURE() << "the compressor library did not write " << path;
    return ReadBytes(path);
}

TEST_P(OvxFieldTest, OneVqThroughTheWholeSequence) {
    // The system goes on-net through VQNET1 before any device call; off-net, device calls are
    // refused with kErrOffNet, as InterfacesThatCannotCarryTheSystem shows.
    GoOnNet("VQNET1");
    system->SetHostId("3E5A0D71C2B8");
    EXPECT_EQ(system->HostId(), "3E5A0D71C2B8");
    system->PrepareLoad(0, 2);
    const int mode = system->GetMode();
    // The mode is changed, read back and restored, so the rest of the sequence runs in the mode it
    // started with.
    system->SetMode(mode + 3);
    EXPECT_EQ(system->GetMode(), mode + 3);
    system->SetMode(mode);

    // Binding the device to the simulated unit's ID is what lets Load, Commission and the later
    // calls reach that unit.
    device->SetSarvikId(unitId);
    EXPECT_EQ(device->SarvikId(), unitId);
    const fs::path image = WriteImage("app.apb", 64 * 1024);
    device->SetAppImagePath(image.string());
    device->Load();
    device->LoadDefaultCps(3);
    device->Commission();
    device->SetState(4);
    EXPECT_EQ(device->State(), 4);
    device->Wink();

    auto node = device->GetInterface()->GetFunctionalBlocks()->Item(1);
    node->SetDisabled(1);
    EXPECT_EQ(node->Disabled(), 1);

    const vqfield::Bytes events = EventList(17);  // 578 bytes
    const vqfield::Bytes program = Compiled("var n = 0; when pin { n += 1; outLoadState = n; }");
    // Kind 4 sends the event list and kind 8 the compiled program; the Inspect below expects them
    // in the unit's eventList and program respectively.
    for (auto [kind, bytes] : {std::pair{4, &events}, std::pair{8, &program}}) {
        auto t = system->GetTransfer();
        t->Open(device);
        t->SetMode(kind);
        EXPECT_EQ(t->Mode(), kind);
        t->Write(*bytes);
        t->Close();
    }

    // A compressed database the compressor library wrote, sent by its own call.
    const fs::path q70 = root / "site.q70";
    // The compressor library is attached to this system for its own download call, made inside a
    // transaction, and detached afterwards.
    ns2vq::AttachDatabase(system);
    ASSERT_EQ(ns2vq::OpenCompressedFile(q70.c_str(), ns2vq::kQ70Creator, 1, 0), 0u);
    ASSERT_EQ(ns2vq::CloseCompressedFile(0), 0u);
    system->StartTransaction();
    EXPECT_EQ(ns2vq::DownloadCompressedFile(q70.c_str(), 5, device->Handle()), 0u);
    system->CommitTransaction();
    ns2vq::AttachDatabase(nullptr);

    node->SetDisabled(0);
    device->SetState(12);
    EXPECT_EQ(device->State(), 12);

    // Read from the field's side, not through the object server, so each assertion checks what the
    // unit received.
    const vqfield::UnitMemory m = client_->Inspect(unitId);
    EXPECT_EQ(m.image, ReadBytes(image));
    EXPECT_EQ(m.eventList, events);
    EXPECT_EQ(m.program, program);
    EXPECT_EQ(m.database, ReadBytes(q70));
    EXPECT_FALSE(m.database.empty());
    EXPECT_TRUE(m.unit.raw["database"]["checked"].get<bool>());
    EXPECT_TRUE(m.unit.commissioned);
    EXPECT_TRUE(m.unit.raw["defaultsLoaded"].get<bool>());
    EXPECT_TRUE(m.unit.raw["nodeEnabled"].get<bool>());
    EXPECT_EQ(m.unit.raw["winks"], 1);
    EXPECT_EQ(m.unit.state, 12);
}

TEST_P(OvxFieldTest, SendFileResumesAtTheFailedChunk) {
    Commissioned();
    const vqfield::Bytes db = LibraryQ70(root / "db.q70");
    // With 16-byte chunks, dropAfterBytes of 2*16+5 = 37 falls inside the third chunk (bytes 32 to
    // 47), and the size check makes sure that chunk exists and more follow. The send must complete
    // despite the drop and two busy answers, with three retries.
    ASSERT_GT(db.size(), 3u * 16);
    // The link drops in the middle of the third chunk, and the unit is busy twice.
    client_->Break(unitId, {{"dropAfterBytes", 2 * 16 + 5}, {"busyDbDownloads", 2}});
    system->SendFileToDevice(device->Handle(), 5, db, 16, 3);
    EXPECT_EQ(client_->Inspect(unitId).database, db);
}

// Each way of sending data to a device reports it on the server's transfer
// event, on the calling thread, ending with the whole of that data.
TEST_P(OvxFieldTest, SendsToADeviceReportHowFarTheirDataHasGone) {
    Commissioned();
    struct Report {
        std::uint64_t sent, total;
        std::thread::id thread;
    };
    std::vector<Report> reports;
    // Each report also records the thread it ran on, so the loop can check that every report
    // arrives on the thread that made the send.
    server->SetTransferProgressCallback([&](std::uint64_t sent, std::uint64_t total) {
        reports.push_back({sent, total, std::this_thread::get_id()});
    });
    const fs::path image = WriteImage("app.apb", 16 * 1024);
    const vqfield::Bytes events = EventList(17);
    const vqfield::Bytes db = LibraryQ70(root / "db.q70");
    struct Case {
        const char* name;
        std::uint64_t bitsPerSecond;  // each send lasts a few tenths of a second
        std::function<void()> send;
        std::uint64_t size;
    } cases[] = {
        {"application image", 300000,
         [&] {
             device->Load();
             device->Commission();  // a new image leaves the unit to be commissioned again
         },
         ReadBytes(image).size()},
        {"block through a transfer", 20000,
         [&] {
             auto t = system->GetTransfer();
             t->Open(device);
             t->SetMode(4);
             t->Write(events);
             t->Close();
         },
         events.size()},
        {"file in chunks", 0, [&] { system->SendFileToDevice(device->Handle(), 5, db, 16, 3); }, db.size()},
    };
    // The image path is set once, before the loop, for the first case's Load.
    device->SetAppImagePath(image.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // A rate of 0 is unlimited, so the file case reports per chunk rather than as the wire
        // time goes by.
        client_->SetRate(1, c.bitsPerSecond);
        c.send();
        ASSERT_FALSE(reports.empty());
        for (const Report& r : reports) {
            EXPECT_EQ(r.total, c.size);
            EXPECT_EQ(r.thread, std::this_thread::get_id());
        }
        // The last report must carry the whole size, so a send that only reports partial progress
        // fails here.
        EXPECT_EQ(reports.back().sent, c.size);
    }
    const vqfield::UnitMemory m = client_->Inspect(unitId);
    EXPECT_EQ(m.image, ReadBytes(image));
    EXPECT_EQ(m.eventList, events);
    EXPECT_EQ(m.database, db);
}

TEST_P(OvxFieldTest, DiscoveryListsUnconfiguredUnitsNotInTheDatabase) {
    // This unit is added but never bound to a device, so it is the only one discovery should list.
    const std::string other = client_->AddUnit(vqfield::kVq71ProgramId);
    GoOnNet("VQNET1");
    device->SetSarvikId(unitId);               // in the database: not listed
    // Two rounds with the same expectation show that repeating discovery does not list the unit
    // twice.
    for (int round = 0; round < 2; ++round) {  // a second discovery adds nothing new
        system->PrepareDiscovery(false, system->HostId());
        auto found = system->GetSubsystems()->Item("Discovered.Uninstalled")->GetAppDevices();
        ASSERT_EQ(found->Count(), 1);
        auto d = found->Item(1);
        EXPECT_EQ(d->SarvikId(), other);
        EXPECT_EQ(d->ProgramId(), vqfield::kVq71ProgramId);
        EXPECT_EQ(d->Status()->Code(), 101);
    }
    // Unplugged since, or configured since: no longer listed; a new unit is.
    const std::string third = client_->AddUnit(vqfield::kVq70ProgramId);
    const std::string fourth = client_->AddUnit(vqfield::kVq70ProgramId);
    // This discovery runs while the units about to be removed and configured are still present and
    // unconfigured. The next discovery must therefore drop entries that an earlier one listed.
    system->PrepareDiscovery(false, system->HostId());
    client_->RemoveUnit(other);
    client_->LoadImage(third, vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(256)));
    client_->Commission(third);
    system->PrepareDiscovery(false, system->HostId());
    auto found = system->GetSubsystems()->Item("Discovered.Uninstalled")->GetAppDevices();
    ASSERT_EQ(found->Count(), 1);
    EXPECT_EQ(found->Item(1)->SarvikId(), fourth);
}

TEST_P(OvxFieldTest, ServicePinArrivesOnTheEventLoopThread) {
    QCoreApplication& app = App();
    // The poster queues each event onto the application's thread, so the handler runs only when
    // processEvents pumps that thread below.
    server->SetEventPoster([&app](std::function<void()> f) {
        QMetaObject::invokeMethod(&app, std::move(f), Qt::QueuedConnection);
    });
    std::vector<std::pair<ovx::ServicePinEvent, QThread*>> got;
    server->SetServicePinHandler(
        [&](const ovx::ServicePinEvent& e) { got.emplace_back(e, QThread::currentThread()); });
    const std::string stranger = client_->AddUnit(vqfield::kVq71ProgramId);
    GoOnNet("VQNET1");
    device->SetSarvikId(unitId);

    // Pressed from another connection, as an integrator at the unit would.
    auto admin = Connect();
    admin->PressServicePin(unitId);
    admin->PressServicePin(stranger);
    // Polls the event loop until both presses arrive or five seconds pass; each processEvents call
    // returns after at most 20 ms.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got.size() < 2 && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got.size(), 2u);
    for (auto& [e, thread] : got) EXPECT_EQ(thread, app.thread());
    EXPECT_EQ(got[0].first.sarvikId, unitId);
    EXPECT_EQ(got[0].first.programId, vqfield::kVq70ProgramId);
    // The bound unit's event carries its device's handle. The stranger has no device, so its
    // handle below is 0.
    EXPECT_EQ(got[0].first.deviceHandle, std::int32_t(device->Handle()));
    EXPECT_EQ(got[0].first.channelHandle, 1);
    EXPECT_EQ(got[1].first.sarvikId, stranger);
    EXPECT_EQ(got[1].first.programId, vqfield::kVq71ProgramId);
    EXPECT_EQ(got[1].first.deviceHandle, 0);

    // Off-net, nothing more arrives.
    system->SetOffNet(1);
    admin->PressServicePin(unitId);
    // 200 ms of event processing gives a queued event time to be delivered, so an unchanged count
    // shows nothing was posted off-net.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(got.size(), 2u);
}

TEST_P(OvxFieldTest, InterfacesThatCannotCarryTheSystem) {
    struct Case {
        const char* name;
        std::uint32_t code;
    } cases[] = {{"GONE", ovx::kErrInterfaceNoAnswer},
                 {"NOFIELD", ovx::kErrInterfaceNoAnswer},
                 {"SERIAL1", ovx::kErrNotAnNsi}};
    // Each failing GoOnNet leaves the system off-net, so a device call is then refused with
    // kErrOffNet instead of reaching the field.
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf([&] { GoOnNet(c.name); }), c.code) << c.name;
        EXPECT_EQ(system->OffNet(), 1) << c.name;
        EXPECT_EQ(CodeOf([&] { device->Wink(); }), ovx::kErrOffNet) << c.name;
    }
    // A working interface still brings the system on-net after the failures.
    GoOnNet("VQNET1");
    EXPECT_EQ(system->OffNet(), 0);
}

TEST_P(OvxFieldTest, EachFaultGivesItsError) {
    struct Case {
        const char* what;
        vqfield::Json faults;  // set on the unit once it is commissioned
        std::function<void(OvxFieldTest&)> call;
        std::uint32_t code;
    };
    // A fresh database file is written by the compressor library on each call.
    auto sendDb = [](OvxFieldTest& t) {
        t.system->SendFileToDevice(t.device->Handle(), 5, LibraryQ70(t.root / "db.q70"), 16, 3);
    };
    // The bytes are captured by value, so each case's closure keeps its own copy once the vector
    // is built.
    auto transfer = [](int kind, vqfield::Bytes bytes) {
        return [kind, bytes](OvxFieldTest& t) {
            auto x = t.system->GetTransfer();
            x->Open(t.device);
            x->SetMode(kind);
            x->Write(bytes);
            x->Close();
        };
    };
    const std::vector<Case> cases = {
        {"failing image load",
         {{"failImageLoads", 1}},
         [](OvxFieldTest& t) { t.device->Load(); },
         ovx::kErrDeviceRefused},
        {"busy beyond the retries", {{"busyDbDownloads", 4}}, sendDb, ovx::kErrDeviceBusy},
        {"silent unit",
         {{"silent", true}},
         [](OvxFieldTest& t) { t.device->Wink(); },
         ovx::kErrDeviceNoAnswer},
        {"silent unit, state",
         {{"silent", true}},
         [](OvxFieldTest& t) { t.device->SetState(4); },
         ovx::kErrDeviceNoAnswer},
        {"refused commissioning",
         {{"refuseCommission", true}},
         [](OvxFieldTest& t) { t.device->Commission(); },
         ovx::kErrDeviceRefused},
        {"link dropped in a one-write transfer",
         {{"dropAfterBytes", 100}},
         transfer(4, EventList(17)),
         ovx::kErrTransferAborted},
        {"event list of broken records", {}, transfer(4, vqfield::Bytes(35, 1)), ovx::kErrDeviceRefused},
        {"unknown transfer mode", {}, transfer(6, vqfield::Bytes(34, 1)), ovx::kErrBadValue},
        {"interpreted program that is no program",
         {},
         transfer(8, vqfield::Bytes(40, 1)),
         ovx::kErrDeviceRefused},
        {"image for another program ID",
         {},
         [](OvxFieldTest& t) {
             // The image is written with the program ID given here, and the test expects the unit
             // to refuse its load.
             t.device->SetAppImagePath(t.WriteImage("io.apb", 512, "9000010A01020304").string());
             t.device->Load();
         },
         ovx::kErrDeviceRefused},
        {"missing image file",
         {},
         [](OvxFieldTest& t) {
             t.device->SetAppImagePath((t.root / "nowhere.apb").string());
             t.device->Load();
         },
         ovx::kErrIo},
        {"Sarvik ID of 11 digits",
         {},
         [](OvxFieldTest& t) { t.device->SetSarvikId("0102030405A"); },
         ovx::kErrBadValue},
        {"Sarvik ID with a non-hex digit",
         {},
         [](OvxFieldTest& t) { t.device->SetSarvikId("0102030405AG"); },
         ovx::kErrBadValue},
        {"Sarvik ID of no unit",
         {},
         [](OvxFieldTest& t) { t.device->SetSarvikId("0000000000EE"); },
         ovx::kErrDeviceNoAnswer},
    };
    // A shorter answer timeout than SetUp's 150, for cases that include silent units that must
    // fail within four seconds.
    client_->SetAnswerTimeout(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_->Repair(unitId);
        // Commissioned() runs again only when the system is off-net; otherwise a case starts in
        // whatever state the one before left.
        if (system->OffNet()) Commissioned();
        client_->Break(unitId, c.faults);
        const auto start = Clock::now();
        EXPECT_EQ(CodeOf([&] { c.call(*this); }), c.code);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));  // an error, never a hang
    }
    // The failed load left nothing behind, and the next one goes through.
    client_->Repair(unitId);
    // After every failing load above, the count is still 1, and one good load takes it to 2, so
    // none of the failed loads was counted.
    EXPECT_EQ(client_->Inspect(unitId).unit.raw["imageLoads"], 1);
    device->SetAppImagePath(WriteImage("app.apb", 2048).string());
    device->Load();
    EXPECT_EQ(client_->Inspect(unitId).unit.raw["imageLoads"], 2);
}

TEST_P(OvxFieldTest, UnboundDeviceIsAnError) {
    GoOnNet("VQNET1");
    device->SetAppImagePath(WriteImage("app.apb", 256).string());
    // GoOnNet without SetSarvikId leaves the device unbound; all three ways of sending are refused
    // with kErrNotBound.
    EXPECT_EQ(CodeOf([&] { device->Load(); }), ovx::kErrNotBound);
    EXPECT_EQ(CodeOf([&] { system->GetTransfer()->Open(device); }), ovx::kErrNotBound);
    EXPECT_EQ(CodeOf([&] { system->SendFileToDevice(device->Handle(), 5, vqfield::Bytes(64, 1), 16, 3); }),
              ovx::kErrNotBound);
}

TEST_P(OvxFieldTest, CancelTransactionAbortsALoadInProgress) {
    GoOnNet("VQNET1");
    device->SetSarvikId(unitId);
    device->SetAppImagePath(WriteImage("app.apb", 64 * 1024).string());
    client_->SetRate(1, 9600);  // about a minute on the wire
    int calls = 0;
    server->SetProgressCallback([&] {
        // The cancel is issued from inside the second progress report, so it arrives while the
        // load is running.
        if (++calls == 2) system->CancelTransaction();
    });
    const auto start = Clock::now();
    EXPECT_EQ(CodeOf([&] { device->Load(); }), ovx::kErrTransferAborted);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The aborted load leaves no image on the unit, not a partial one.
    EXPECT_TRUE(client_->Inspect(unitId).image.empty());

    // The cancel does not outlive the load it aborted.
    server->SetProgressCallback({});
    // With the callback cleared and the rate unlimited, the next load runs to the end, showing the
    // cancel was not kept.
    client_->SetRate(1, 0);
    device->Load();
    EXPECT_FALSE(client_->Inspect(unitId).image.empty());
    // Without a load in progress it is the plain transaction call.
    EXPECT_EQ(CodeOf([&] { system->CancelTransaction(); }), ovx::kErrNoTransaction);
}

// A file larger than a VQ holds, or one that is not a file, is refused by
// the object server before a byte goes out, whichever link carries it; the
// unit keeps what it had and the link serves on.
TEST_P(OvxFieldTest, FilesAUnitCannotTakeAreRefusedBeforeAByteIsSent) {
    Commissioned();
    const vqfield::UnitMemory before = client_->Inspect(unitId);
    std::vector<std::uint64_t> sent;
    // Any progress report means bytes went out, so sent must stay empty for every refused case.
    server->SetTransferProgressCallback([&](std::uint64_t s, std::uint64_t) { sent.push_back(s); });
    const auto transfer = [&](int kind, std::size_t size) {
        return [this, kind, size] {
            auto t = system->GetTransfer();
            t->Open(device);
            t->SetMode(kind);
            t->Write(vqfield::Bytes(size, 0x22));
            t->Close();
        };
    };
    const auto image = [this](const fs::path& path) {
        return [this, path] {
            device->SetAppImagePath(path.string());
            device->Load();
        };
    };
    const fs::path folder = root / "folder.apb";
    fs::create_directories(folder);
    const fs::path fifo = root / "fifo.apb";
    // mkfifo gives a path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 8 MiB is 8388608 bytes, so kOver8MiB is 8392704.
    constexpr std::size_t kOver8MiB = (8u << 20) + 4096;
    // The expected messages set the limits. An image written with 262145 body bytes is reported as
    // 262177, 32 more, one past 262176. Event lists of 34*65536+34 = 2228258 bytes are checked
    // against 2228224. Programs of 65537 are checked against 65536, and databases of 1048577
    // against 1048576.
    struct Case {
        const char* what;
        std::function<void()> send;
        std::uint32_t code;
        std::string says;
    } cases[] = {
        {"image over the application memory", image(WriteImage("big.apb", 262144 + 1)), ovx::kErrTooLarge,
         "262177 bytes is larger than the VQ's application memory of 262176 bytes"},
        {"image over 8 MiB", image(WriteImage("huge.apb", kOver8MiB)), ovx::kErrTooLarge,
         std::to_string(32 + kOver8MiB) + " bytes is larger than"},
        {"event list over its memory", transfer(4, 34 * 65536 + 34), ovx::kErrTooLarge,
         "The event list of 2228258 bytes is larger than the VQ's event list memory of 2228224 bytes"},
        {"event list over 8 MiB", transfer(4, 34 * 250000), ovx::kErrTooLarge, "8500000 bytes"},
        {"program over its memory", transfer(8, 65537), ovx::kErrTooLarge,
         "The interpreted program of 65537 bytes is larger than the VQ's program memory of 65536 bytes"},
        {"program over 8 MiB", transfer(8, kOver8MiB), ovx::kErrTooLarge,
         std::to_string(kOver8MiB) + " bytes"},
        {"database over its memory",
         [&] { system->SendFileToDevice(device->Handle(), 5, vqfield::Bytes(1048577, 1), 1024, 3); },
         ovx::kErrTooLarge, "database of 1048577 bytes is larger than the VQ's database memory of 1048576"},
        {"database over 8 MiB",
         [&] { system->SendFileToDevice(device->Handle(), 5, vqfield::Bytes(kOver8MiB, 1), 1024, 3); },
         ovx::kErrTooLarge, std::to_string(kOver8MiB) + " bytes"},
        {"image that is a folder", image(folder), ovx::kErrIo, "is a folder, not a file"},
        {"image that is a FIFO", image(fifo), ovx::kErrIo, "is not a regular file"},
        {"image that is not there", image(root / "none.apb"), ovx::kErrIo, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        // A send that returns instead of throwing counts as accepted and fails the case.
        try {
            c.send();
            ADD_FAILURE() << "accepted";
        } catch (const ovx::Error& e) {
            EXPECT_EQ(e.code(), c.code) << e.description();
            EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
        }
        EXPECT_TRUE(sent.empty());
    }
    // All four of the unit's memories must equal what they held before the refused sends.
    const vqfield::UnitMemory after = client_->Inspect(unitId);
    EXPECT_EQ(after.image, before.image);
    EXPECT_EQ(after.eventList, before.eventList);
    EXPECT_EQ(after.program, before.program);
    EXPECT_EQ(after.database, before.database);
    // Files that fit still go, over the same link.
    transfer(4, 34 * 65536)();
    // 34*65536 = 2228224 bytes is exactly the event list memory, so the limit admits a file of
    // equal size.
    EXPECT_EQ(client_->Inspect(unitId).eventList.size(), 34u * 65536);
}

TEST_P(OvxFieldTest, DaemonGoneMidSessionIsAnError) {
    // Only the daemon case can lose its field mid-session.
    if (!daemon_) GTEST_SKIP() << "an in-process field cannot go away";
    GoOnNet("VQNET1");
    device->SetSarvikId(unitId);
    // With the daemon killed, a device call reports the interface as not answering, rather than
    // hanging.
    daemon_->Kill();
    EXPECT_EQ(CodeOf([&] { device->Wink(); }), ovx::kErrInterfaceNoAnswer);
}

INSTANTIATE_TEST_SUITE_P(Field, OvxFieldTest, ::testing::Values(Via::InProcess, Via::Daemon), ViaName);

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// The demo's way in: the interface list describes an in-process field.
TEST(DescribedField, TheInterfaceListMakesTheFieldOnce) {
    // Folder and field name carry the process ID, so runs in different processes get their own.
    const fs::path root = fs::temp_directory_path() / ("vqfield-described-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string name = "described-" + std::to_string(::getpid());
    // Writes an interface list whose VQNET1 names the field "field:" + name and lists the given
    // units at 78125 bits per second.
    auto list = [&](const std::string& units) {
        std::ofstream(root / "interfaces.json")
            << R"({"interfaces": [{"name": "VQNET1", "endpoint": "field:)" + name +
                   R"(", "field": {"bitsPerSecond": 78125, "units": [)" + units + "]}}]}";
    };
    ovx::ServerOptions opts;
    opts.dataFolder = root.string();

    // The second unit's ID is written in lowercase and comes back uppercase. The first unit lists
    // no program ID and comes back with kVq70ProgramId; the second's listed one comes back as
    // kVq71ProgramId.
    list(R"({"sarvikId": "04A1B2C3D401"}, {"sarvikId": "04a1b2c3d403", "programId": "900001013C8A0401"})");
    auto server = ovx::CreateObjectServer(opts);
    server->Open();
    EXPECT_EQ(server->GetNetworkInterfaces()->Item("VQNET1")->Endpoint(), "field:" + name);
    vqfield::Client client(vqfield::Connect("field:" + name));
    auto units = client.Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].sarvikId, "04A1B2C3D401");
    EXPECT_EQ(units[0].programId, vqfield::kVq70ProgramId);
    EXPECT_EQ(units[1].sarvikId, "04A1B2C3D403");
    EXPECT_EQ(units[1].programId, vqfield::kVq71ProgramId);
    // The raw status call shows the channel runs at the rate the list gave.
    EXPECT_EQ(client.transport().Call({{"op", "status"}}, {}, nullptr, {})["channels"][0]["bitsPerSecond"],
              78125);

    // Reopened, the running field stays as it is (its units keep what they hold).
    client.RemoveUnit("04A1B2C3D403");
    // Reopening keeps the running field, so the unit removed through the client stays removed.
    server->Close();
    server->Open();
    EXPECT_EQ(client.Units().size(), 1u);
    server->Close();
    // Unregistered, so the next Open under this name has to create the field anew.
    vqfield::UnregisterField(name);

    // Three lists that Open must reject: a 10-digit ID, the same ID twice, and a program ID given
    // as a number. Each must leave no field registered under the name.
    for (const char* bad :
         {R"({"sarvikId": "04A1B2C3D4"})", R"({"sarvikId": "04A1B2C3D401"}, {"sarvikId": "04A1B2C3D401"})",
          R"({"programId": 7})"}) {
        list(bad);
        auto s = ovx::CreateObjectServer(opts);
        EXPECT_EQ(CodeOf([&] { s->Open(); }), ovx::kErrBadValue) << bad;
        EXPECT_EQ(vqfield::FindField(name), nullptr) << bad;
    }
    fs::remove_all(root);
}

// Units as they come from the factory: an "image" on a unit, relative to
// the list's folder or absolute, is held from the start; an image that
// cannot be read or does not suit the unit makes the list unusable.
TEST(DescribedField, UnitsHoldTheImagesTheListNames) {
    const fs::path root = fs::temp_directory_path() / ("vqfield-images-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The list sits in data/, and the image in a folder whose name contains a space.
    fs::create_directories(root / "data");
    fs::create_directories(root / "Import" / "Version 1.0");
    const std::string name = "images-" + std::to_string(::getpid());
    const vqfield::Bytes vq70 = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(4096, 2));
    const fs::path image = root / "Import" / "Version 1.0" / "vq70.apb";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(vq70.data()), std::streamsize(vq70.size()));
    std::ofstream(root / "bad.apb") << "not an image";
    auto list = [&](const std::string& units) {
        std::ofstream(root / "data" / "interfaces.json")
            << R"({"interfaces": [{"name": "VQNET1", "endpoint": "field:)" + name +
                   R"(", "field": {"units": [)" + units + "]}}]}";
    };
    ovx::ServerOptions opts;
    opts.dataFolder = (root / "data").string();

    // The first unit names its image relative to the list's folder, the second by absolute path,
    // and the third names none.
    list(R"({"sarvikId": "04A1B2C3D401", "image": "../Import/Version 1.0/vq70.apb"},
            {"sarvikId": "04A1B2C3D402", "image": ")" +
         image.string() + R"("},
            {"sarvikId": "04A1B2C3D403", "programId": "900001013C8A0401"})");
    {
        auto server = ovx::CreateObjectServer(opts);
        server->Open();
        vqfield::Client client(vqfield::Connect("field:" + name));
        for (const char* id : {"04A1B2C3D401", "04A1B2C3D402"}) {
            const auto m = client.Inspect(id);
            EXPECT_EQ(m.image, vq70) << id;
            EXPECT_EQ(m.unit.programId, vqfield::kVq70ProgramId) << id;
            // Holding an image from the list does not make a unit configured.
            EXPECT_FALSE(m.unit.configured) << id;
        }
        EXPECT_TRUE(client.Inspect("04A1B2C3D403").image.empty());
        server->Close();
        // Unregistered before the bad lists, so FindField can show that each rejected Open made no
        // field.
        vqfield::UnregisterField(name);
    }

    // Rejected: an image that does not exist, a file that is not an image, a VQ70 image on a unit
    // listed with another program ID, and an image given as a number.
    for (
        const std::string bad :
        {R"({"sarvikId": "04A1B2C3D401", "image": "../Import/Version 1.0/missing.apb"})",
         R"({"sarvikId": "04A1B2C3D401", "image": "../bad.apb"})",
         R"({"sarvikId": "04A1B2C3D401", "image": "../Import/Version 1.0/vq70.apb", "programId": "900001013C8A0401"})",
         R"({"sarvikId": "04A1B2C3D401", "image": 7})"}) {
        list(bad);
        auto s = ovx::CreateObjectServer(opts);
        EXPECT_EQ(CodeOf([&] { s->Open(); }), ovx::kErrBadValue) << bad;
        EXPECT_EQ(vqfield::FindField(name), nullptr) << bad;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace vqtest
