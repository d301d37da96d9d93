// A VQ brought through the whole load sequence, then its memories compared
// byte for byte with what was sent; what a unit refuses; discovery; the
// service pin. Every case runs in-process and through the daemon.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "FieldFixture.h"
#include "vqfield/apb.h"

using namespace vqfield;
using vqtest::FieldTest;
using vqtest::Via;

namespace {

using vqtest::CodeOf;

Bytes Database() {
    return vqtest::ReadSourceFile("components/ns2vq/fuzz/corpus/worked-example.q70");
}

TEST_P(FieldTest, WholeSequenceLeavesExactlyWhatWasSent) {
    const std::string id = client_->AddUnit(kVq71ProgramId);
    const Bytes image = MakeApb(kVq71ProgramId, PatternBody(64 * 1024, 7));
    const Bytes events = vqtest::EventList();
    const Bytes program(40, 0);
    const Bytes db = Database();

    client_->LoadImage(id, image);
    client_->LoadDefaults(id, 3);
    client_->Commission(id);
    client_->SetState(id, 4);
    EXPECT_EQ(client_->GetState(id), 4);
    client_->Wink(id);
    client_->SetFbDisabled(id, 1, 1);
    EXPECT_EQ(client_->GetFbDisabled(id, 1), 1);

    for (auto [kind, bytes] : {std::pair{4, &events}, std::pair{8, &program}}) {
        const auto t = client_->OpenTransfer(id, kind);
        client_->Write(t, *bytes);
        client_->Close(t);
    }
    client_->SendFile(id, 5, db, 100, 0);
    client_->SetState(id, 12);

    const UnitMemory m = client_->Inspect(id);
    EXPECT_EQ(m.image, image);
    EXPECT_EQ(m.eventList, events);
    EXPECT_EQ(m.program, program);
    EXPECT_EQ(m.database, db);
    EXPECT_TRUE(m.unit.configured);
    EXPECT_EQ(m.unit.state, 12);
    EXPECT_EQ(m.unit.raw["winks"], 1);
    EXPECT_EQ(m.unit.raw["nodeEnabled"], false);
    EXPECT_EQ(m.unit.raw["defaultsLoaded"], true);
    EXPECT_EQ(m.unit.raw["eventList"]["records"], 17);
    EXPECT_EQ(m.unit.raw["database"]["checked"], true);
    EXPECT_EQ(m.unit.raw["image"]["crc32"].get<std::string>().size(), 8u);
}

// What a commissioned unit refuses, and that a refusal leaves its memory as it was.
TEST_P(FieldTest, UnitRefusesWhatDoesNotCheck) {
    const std::string id = client_->AddUnit(kVq70ProgramId);
    const Bytes good = MakeApb(kVq70ProgramId, PatternBody(1000));
    client_->LoadImage(id, good);
    client_->Commission(id);

    Bytes badCrc = good;
    badCrc[500] ^= 1;
    Bytes shortImage(good.begin(), good.end() - 1);
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes partial = vqtest::EventList(2);
    partial.push_back(0);
    const Bytes db = Database();
    const Bytes headerOnly(db.begin(), db.begin() + 30);
    Bytes badDb = db;
    badDb[60] ^= 0x40;
    // A format version the unit does not know, with a checksum that fits it.
    Bytes futureDb = db;
    futureDb[4] = 3;
    std::uint32_t crc = vqfield::Crc32(futureDb.data(), 44);
    crc = vqfield::Crc32(futureDb.data() + 48, futureDb.size() - 48, crc);
    for (int i = 0; i < 4; ++i) futureDb[44 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    struct Case {
        const char* name;
        int kind;  // 0 = application image
        Bytes bytes;
        Code code;
    } cases[] = {
        {"image checksum", 0, badCrc, Code::Refused},
        {"image length", 0, shortImage, Code::Refused},
        {"image magic", 0, badMagic, Code::Refused},
        {"image for another program", 0, MakeApb("9000010000000001", PatternBody(1000)), Code::Refused},
        {"empty image", 0, {}, Code::Refused},
        {"event list of part of a record", 4, partial, Code::Refused},
        {"empty event list", 4, {}, Code::Refused},
        {"database checksum", 5, badDb, Code::Refused},
        {"database header only", 5, headerOnly, Code::Refused},
        {"database of an unknown format version", 5, futureDb, Code::Refused},
        {"unknown kind", 9, Bytes(10, 1), Code::BadValue},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf([&] {
                      if (c.kind == 0) return client_->LoadImage(id, c.bytes);
                      const auto t = client_->OpenTransfer(id, c.kind);
                      client_->Write(t, c.bytes);
                      client_->Close(t);
                  }),
                  c.code);
    }
    const UnitMemory m = client_->Inspect(id);
    EXPECT_EQ(m.image, good);
    EXPECT_TRUE(m.eventList.empty());
    EXPECT_TRUE(m.database.empty());
    EXPECT_TRUE(m.unit.configured);

    // Databases written in the first format version are still taken.
    const Bytes first = vqtest::ReadSourceFile("components/ns2vq/fuzz/corpus/v1-worked-example.q70");
    const auto t = client_->OpenTransfer(id, 5);
    client_->Write(t, first);
    client_->Close(t);
    EXPECT_EQ(client_->Inspect(id).database, first);
}

TEST_P(FieldTest, OrderOfTheSequenceIsEnforced) {
    const std::string id = client_->AddUnit(kVq70ProgramId);
    EXPECT_EQ(CodeOf([&] { client_->Commission(id); }), Code::Refused);  // no image yet
    EXPECT_EQ(CodeOf([&] { client_->LoadDefaults(id, 3); }), Code::Refused);
    EXPECT_EQ(CodeOf([&] { client_->SetState(id, 4); }), Code::Refused);  // not commissioned
    EXPECT_EQ(CodeOf([&] { client_->OpenTransfer(id, 4); }), Code::Refused);
    EXPECT_EQ(CodeOf([&] { client_->Ping("12345"); }), Code::BadValue);
    EXPECT_EQ(CodeOf([&] { client_->Ping("0000000000EE"); }), Code::NoAnswer);  // nobody has it
    EXPECT_EQ(client_->Ping(id), kVq70ProgramId);
}

// A unit as it comes from the factory: it holds an application image from
// the start (the add request's bytes), still unconfigured, and goes on to
// commissioning without an image load. A bad image or a program ID other
// than the image's is refused and adds nothing.
TEST_P(FieldTest, AUnitMayComeHoldingAnImage) {
    const Bytes vq71 = MakeApb(kVq71ProgramId, PatternBody(2048, 3));
    Bytes corrupt = vq71;
    corrupt.back() ^= 0xFF;
    struct Case {
        const char* name;
        std::string programId;  // as asked; empty: not given
        const Bytes* image;
        Code code;           // Code(0): added
        std::string heldId;  // the unit's program ID when added
    };
    const Case cases[] = {
        {"imageNamesTheProgramId", "", &vq71, Code(0), kVq71ProgramId},
        {"sameProgramIdAsTheImage", kVq71ProgramId, &vq71, Code(0), kVq71ProgramId},
        {"otherProgramIdThanTheImage", kVq70ProgramId, &vq71, Code::BadValue, ""},
        {"imageThatDoesNotCheck", "", &corrupt, Code::BadValue, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char sarvik[13];
        std::snprintf(sarvik, sizeof sarvik, "04A1B2C3E%03d", ++n);
        std::string added;
        EXPECT_EQ(CodeOf([&] { added = client_->AddUnit(c.programId, 1, sarvik, *c.image); }), c.code);
        const auto units = client_->Units();
        const bool listed =
            std::any_of(units.begin(), units.end(), [&](const UnitView& u) { return u.sarvikId == sarvik; });
        EXPECT_EQ(listed, c.code == Code(0));
        if (c.code != Code(0)) continue;
        const UnitMemory m = client_->Inspect(added);
        EXPECT_EQ(m.image, *c.image);
        EXPECT_EQ(m.unit.programId, c.heldId);
        EXPECT_FALSE(m.unit.configured);
        EXPECT_EQ(m.unit.raw["imageLoads"], 0);
        ASSERT_EQ(CodeOf([&] { client_->LoadDefaults(added, 3); }), Code(0));
        ASSERT_EQ(CodeOf([&] { client_->Commission(added); }), Code(0));
        EXPECT_TRUE(client_->Inspect(added).unit.configured);
    }
}

TEST_P(FieldTest, DiscoveryListsUnconfiguredUnitsThatAnswer) {
    const std::string fresh = client_->AddUnit(kVq70ProgramId);
    const std::string loaded = client_->AddUnit(kVq71ProgramId);
    const std::string silent = client_->AddUnit(kVq70ProgramId);
    client_->LoadImage(loaded, MakeApb(kVq71ProgramId, PatternBody(100)));
    client_->Commission(loaded);
    client_->Break(silent, {{"silent", true}});

    const auto found = client_->Discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sarvikId, fresh);
    EXPECT_EQ(found[0].programId, kVq70ProgramId);
}

TEST_P(FieldTest, ServicePinReachesSubscribersOnly) {
    const std::string id = client_->AddUnit(kVq71ProgramId);
    auto listener = Connect();
    std::mutex m;
    std::condition_variable cv;
    std::vector<UnitView> got;
    listener->OnServicePin([&](const UnitView& u) {
        std::lock_guard lock(m);
        got.push_back(u);
        cv.notify_all();
    });
    client_->PressServicePin(id);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
        EXPECT_EQ(got[0].sarvikId, id);
        EXPECT_EQ(got[0].programId, kVq71ProgramId);
        EXPECT_EQ(got[0].raw["event"], "servicePin");
    }
    listener->OnServicePin({});
    client_->PressServicePin(id);
    client_->Units();  // a round trip after the press: any event would have arrived by now
    std::lock_guard lock(m);
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace

namespace {

// A unit takes a file only when all of it has arrived and checks: a write
// cut short by a cancel, a transfer abandoned after its data, or a close
// while a part is still on its way leave the unit's memories byte for byte
// as they were; the file is taken once it is whole.
TEST_P(FieldTest, UnitKeepsWhatItHeldUntilAWholeFileHasArrived) {
    const std::string id = client_->AddUnit(kVq70ProgramId);
    client_->LoadImage(id, MakeApb(kVq70ProgramId, PatternBody(1000)));
    client_->Commission(id);
    const Bytes oldEvents = vqtest::EventList(17), newEvents = vqtest::EventList(40);
    const Bytes oldProgram(40, 0),
        newProgram = vqtest::Compiled("var found = 0;\nwhen pin {\n    found = 0;\n}\n");
    const Bytes oldDb = Database(),
                newDb = vqtest::ReadSourceFile("components/ns2vq/fuzz/corpus/generated-site.q70");
    for (auto [kind, bytes] : {std::pair{4, &oldEvents}, std::pair{8, &oldProgram}, std::pair{5, &oldDb}}) {
        const auto t = client_->OpenTransfer(id, kind);
        client_->Write(t, *bytes);
        client_->Close(t);
    }
    UnitMemory before = client_->Inspect(id);
    // A part of `bytes` takes about this long on the wire.
    const auto slow = [&](const Bytes& bytes) {
        client_->SetRate(1, std::uint64_t((bytes.size() + 16 * (bytes.size() / 228 + 1)) * 8 / 0.6));
    };

    struct File {
        int kind;
        const Bytes* bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const File&)> send;
    } cases[] = {
        {"write cancelled half-way, then closed",
         [&](const File& f) {
             slow(*f.bytes);
             std::atomic<bool> cancel{false};
             CallOptions o;
             o.cancel = &cancel;
             o.transferred = [&](std::uint64_t sent, std::uint64_t total) {
                 if (2 * sent >= total) cancel = true;
             };
             const auto t = client_->OpenTransfer(id, f.kind);
             EXPECT_EQ(CodeOf([&] { client_->Write(t, *f.bytes, o); }), Code::Aborted);
             EXPECT_EQ(CodeOf([&] { client_->Close(t); }), Code::Refused);  // nothing of it arrived
         }},
        {"whole file written, then abandoned",
         [&](const File& f) {
             const auto t = client_->OpenTransfer(id, f.kind);
             client_->Write(t, *f.bytes);
             client_->Abort(t);
             EXPECT_EQ(CodeOf([&] { client_->Close(t); }), Code::NotFound);
         }},
        {"closed while its last part is on its way",
         [&](const File& f) {
             slow(*f.bytes);
             const auto t = client_->OpenTransfer(id, f.kind);
             std::mutex m;
             std::condition_variable cv;
             bool onItsWay = false;
             CallOptions o;
             o.transferred = [&](std::uint64_t sent, std::uint64_t) {
                 if (sent == 0) return;
                 std::lock_guard lock(m);
                 onItsWay = true;
                 cv.notify_all();
             };
             auto writer = Connect();
             Code written = Code::BadValue;
             std::thread sending([&] { written = CodeOf([&] { writer->Write(t, *f.bytes, o); }); });
             {
                 std::unique_lock lock(m);
                 EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return onItsWay; }));
             }
             EXPECT_EQ(CodeOf([&] { client_->Close(t); }), Code::Busy);
             EXPECT_EQ(CodeOf([&] { client_->Write(t, *f.bytes); }), Code::Busy);  // parts go one at a time
             const UnitMemory meanwhile = client_->Inspect(id);
             EXPECT_EQ(meanwhile.eventList, before.eventList);
             EXPECT_EQ(meanwhile.program, before.program);
             EXPECT_EQ(meanwhile.database, before.database);
             sending.join();
             EXPECT_EQ(written, Code(0));  // the part itself arrived
             client_->Abort(t);
         }},
    };
    for (const File& f : {File{4, &newEvents}, File{8, &newProgram}, File{5, &newDb}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(f.kind));
            client_->SetRate(1, 0);
            c.send(f);
            const UnitMemory after = client_->Inspect(id);
            EXPECT_EQ(after.eventList, before.eventList);
            EXPECT_EQ(after.program, before.program);
            EXPECT_EQ(after.database, before.database);
        }
        // Whole and checked, it is taken.
        client_->SetRate(1, 0);
        const auto t = client_->OpenTransfer(id, f.kind);
        client_->Write(t, *f.bytes);
        client_->Close(t);
        before = client_->Inspect(id);
        EXPECT_EQ(f.kind == 4 ? before.eventList : f.kind == 8 ? before.program : before.database, *f.bytes);
    }
}

}  // namespace
