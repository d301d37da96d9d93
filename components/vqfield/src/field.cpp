/*
 * Simulates a field of units behind a JSON request interface: Field::Handle finds the operation in
 * a table, checks its arguments against the table's types and ranges, and runs it on a Request
 * that holds the shared state's mutex. Administration operations change the simulated units
 * directly. Unit operations first reach the unit, costing an answer timeout if it is absent or
 * silent, and then wait out the wire time of their bytes at the channel's rate with the lock
 * released. Files reach a unit through opening, writing and closing a transfer, and a program
 * received this way runs in a qpvm machine whose clock follows the steady clock. A process-wide
 * registry maps names to shared fields.
 */
#include "vqfield/field.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "qpicg/vm.h"
#include "vqfield/apb.h"

namespace vqfield {

// Each started frame of up to kFramePayload bytes adds kFrameOverhead bytes, and zero bytes still
// count as one frame. For example, kFramePayload + 1 bytes make two frames, so the time is (bytes
// + 2 * kFrameOverhead) * 8 bits divided by the rate. A rate of 0 means the wire takes no time.
std::chrono::nanoseconds WireTime(std::size_t bytes, std::uint64_t bitsPerSecond) {
    if (bitsPerSecond == 0) return std::chrono::nanoseconds(0);
    const std::size_t frames = std::max<std::size_t>(1, (bytes + kFramePayload - 1) / kFramePayload);
    const long double bits = (long double)(bytes + frames * kFrameOverhead) * 8.0L;
    return std::chrono::nanoseconds((long long)(bits * 1e9L / (long double)bitsPerSecond));
}

namespace detail {

// One simulated unit, kept in FieldState::units under its upper-cased Sarvik ID. The blobs are
// what it holds, and faults are injected misbehaviours that operations check or use up.
struct Unit {
    std::string sarvikId;
    std::string programId;
    int channel = 1;
    bool configured = false;
    bool commissioned = false;
    bool defaultsLoaded = false;
    int state = 12;
    int winks = 0;
    bool nodeEnabled = true;
    int imageLoads = 0;
    Bytes image, eventList, program, database;
    bool databaseChecked = false;
    Field::Faults faults;
    // The program the unit runs: none until one is received with kind 8.
    // Its clock follows the field's (steady) clock from the moment it was
    // loaded, plus whatever `advance` added.
    std::unique_ptr<qpvm::Machine> machine;
    // The steady-clock instant that the machine's clock has been caught up to. It is set when a
    // program is loaded and moved forward by Tick.
    std::chrono::steady_clock::time_point machineTick;
};

// An open file transfer to one unit. Written parts build up in received until close checks and
// stores them or abort discards them.
struct Transfer {
    std::string sarvikId;
    int kind = 0;
    Bytes received;
    bool partOnItsWay = false;  // a write of it is on the wire
};

// Everything a Field shares between requests, guarded by mutex. Channel 1 starts at 0 bit/s, which
// means no wire time, and add creates a 0 entry for each new channel. nextTransfer and nextSink
// count up from 1.
struct FieldState {
    std::mutex mutex;
    std::map<std::string, Unit> units;
    std::map<int, std::uint64_t> rates{{1, 0}};
    std::map<std::uint32_t, Transfer> transfers;
    std::uint32_t nextTransfer = 1;
    // Counter that add uses to generate an ID when none is given; the ID is printed as 12
    // upper-case hex digits.
    std::uint64_t nextSarvik = 0x04A100000001ull;
    int answerTimeoutMs = 1000;
    std::map<int, Field::EventSink> sinks;
    int nextSink = 1;
};

}  // namespace detail

namespace {

using detail::FieldState;
using detail::Transfer;
using detail::Unit;
using Clock = std::chrono::steady_clock;

// Waits in short slices so progress keeps flowing and a cancel is seen quickly.
void Wait(std::chrono::nanoseconds d, const CallOptions& opts) {
    const auto deadline = Clock::now() + d;
    auto lastProgress = Clock::now();
    for (;;) {
        // The cancel flag is checked before each slice of at most 20 ms, so a cancel throws
        // Aborted within about one slice.
        if (opts.cancel && opts.cancel->load())
            throw FieldError(Code::Aborted, "The transfer was cancelled.");
        const auto now = Clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(20)));
        // Progress fires only after at least 20 ms since the last report, so a wait shorter than
        // that may never report.
        if (opts.progress && Clock::now() - lastProgress >= std::chrono::milliseconds(20)) {
            opts.progress();
            lastProgress = Clock::now();
        }
    }
}

// Puts `sent` of a request's `total` data bytes on a wire of `rate` bit/s,
// reporting how much has reached the unit as the wire time goes by.
void WaitSending(std::size_t sent, std::size_t total, std::uint64_t rate, const CallOptions& opts) {
    // Without a transferred callback, or when the request carries no data bytes, only the wire
    // time is waited out.
    if (!opts.transferred || total == 0) {
        Wait(WireTime(sent, rate), opts);
        return;
    }
    const auto d = WireTime(sent, rate);
    const auto start = Clock::now();
    CallOptions sliced = opts;
    std::uint64_t reported = 0;
    // The hook reports bytes in proportion to elapsed time and never goes backwards; for example,
    // with sent 1000 and half of d elapsed it reports 500. The caller's own progress callback
    // still runs on each slice.
    sliced.progress = [&] {
        const auto elapsed = Clock::now() - start;
        const std::uint64_t now =
            elapsed >= d ? sent : std::uint64_t(double(sent) * double(elapsed.count()) / double(d.count()));
        if (now > reported) {
            reported = now;
            opts.transferred(now, total);
        }
        if (opts.progress) opts.progress();
    };
    // The caller always sees 0 first.
    opts.transferred(0, total);
    Wait(d, sliced);
    // The last hook call can come before the deadline, so a closing report brings the count up to
    // sent. When the link drops, sent is less than total, so the caller never sees the full size.
    if (sent > reported) opts.transferred(sent, total);
}

Json BlobJson(const Bytes& b) {
    char crc[9];
    // An empty blob reports 00000000 without calling Crc32. Eight hex digits plus the terminator
    // fill the 9-byte buffer exactly.
    std::snprintf(crc, sizeof crc, "%08X", b.empty() ? 0u : Crc32(b.data(), b.size()));
    return Json{{"size", b.size()}, {"crc32", crc}};
}

// Moves a unit's program clock on to the field's clock, running the timers
// that fell due meanwhile (at most the machine's bound per call; the rest
// run on the next).
void Tick(Unit& u) {
    if (!u.machine) return;
    // Only whole milliseconds are applied, and the fraction stays in the gap between machineTick
    // and now for the next call.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - u.machineTick);
    if (ms.count() <= 0) return;
    u.machine->Advance(std::uint64_t(ms.count()));
    u.machineTick += ms;
}

// Hands one event to the unit's program, if it has one; whether a handler ran.
bool Deliver(Unit& u, qpx::EventKind kind, std::uint16_t code = 0) {
    if (!u.machine) return false;
    // Due timers run first, so the event sees the program's clock caught up with the field's.
    Tick(u);
    return u.machine->Handle({kind, code});
}

// The program's state for status reports; null when the unit never received one.
Json ProgramJson(const Unit& u) {
    if (!u.machine) return nullptr;
    // Parsing is told not to throw. Any result that is not an object becomes an empty object, so
    // empty and clockMs can always be added.
    Json st = Json::parse(u.machine->StateJson(), nullptr, false);
    if (!st.is_object()) st = Json::object();
    st["empty"] = u.machine->program().Empty();
    st["clockMs"] = u.machine->now();
    return st;
}

// Names the file kinds that openTransfer accepts, for use in refusal messages.
const char* KindName(int kind) {
    switch (kind) {
        case 4:
            return "event list";
        case 5:
            return "database";
        case 8:
            return "interpreted program";
        default:
            return "file";
    }
}

// The arguments of a request, as docs/wire.md lists them. A request whose
// arguments are of the wrong type or out of range is refused before it runs.
enum class Type { Text, Int, Bool };
// min and max bound Int values inclusively. When an argument is not required and is absent, the
// operation applies its own default.
struct Arg {
    const char* name;
    Type type;
    bool required = false;
    std::int64_t min = 0, max = 0;  // for Int
};

constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int64_t kInt64Max = 9223372036854775807;
const Arg kSarvikId{"sarvikId", Type::Text, true};
const Arg kChannel{"channel", Type::Int, false, 1, 65535};
// The range matches the std::uint32_t keys of the transfers map, so the cast in OpenOne keeps the
// value.
const Arg kTransferId{"transferId", Type::Int, true, 0, 4294967295};

// A missing optional argument passes; an argument that is present must have the declared JSON
// type.
void CheckArg(const Json& req, const Arg& a) {
    const auto it = req.find(a.name);
    const std::string name = std::string("\"") + a.name + "\"";
    if (it == req.end()) {
        if (a.required) throw FieldError(Code::BadValue, name + " is missing.");
        return;
    }
    switch (a.type) {
        case Type::Text:
            if (!it->is_string()) throw FieldError(Code::BadValue, name + " must be a text.");
            return;
        case Type::Bool:
            if (!it->is_boolean()) throw FieldError(Code::BadValue, name + " must be true or false.");
            return;
        case Type::Int: {
            // An unsigned JSON number above INT64_MAX is turned away before get<int64_t>, which
            // would otherwise wrap it to a negative value that could pass a range starting at -1.
            // Non-integer numbers such as 1.5 fail is_number_integer.
            const bool fits =
                it->is_number_integer() &&
                !(it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(kInt64Max)) &&
                it->get<std::int64_t>() >= a.min && it->get<std::int64_t>() <= a.max;
            if (!fits)
                throw FieldError(Code::BadValue, name + " must be an integer from " + std::to_string(a.min) +
                                                     " to " + std::to_string(a.max) + ".");
            return;
        }
    }
}

// One request in progress: the field's lock (held, except while the request
// waits for the wire) and what the operations share.
class Request {
public:
    // Constructing a Request takes the field's mutex. The mutex is released when the Request is
    // destroyed, or earlier by an operation that waits or calls sinks; unique_lock unlocks on
    // destruction only if it still owns the mutex.
    Request(FieldState& s, const Json& req, const Bytes& in, Bytes* out, const CallOptions& opts)
        : s(s), lock(s.mutex), req(req), in(in), out(out), opts(opts) {}

    // Arguments, already checked against the operation's list.
    std::string Text(const char* key, const std::string& def = {}) const {
        // get throws on a type mismatch, so these accessors rely on CheckArg having checked the
        // key for the running operation.
        return req.contains(key) ? req[key].get<std::string>() : def;
    }
    std::int64_t Int(const char* key, std::int64_t def = 0) const {
        return req.contains(key) ? req[key].get<std::int64_t>() : def;
    }
    bool Flag(const char* key, bool def) const { return req.contains(key) ? req[key].get<bool>() : def; }

    Json UnitJson(const Unit& u) const {
        Json db = BlobJson(u.database);
        db["checked"] = u.databaseChecked;
        Json el = BlobJson(u.eventList);
        // The record count is the number of whole 34-byte records; close accepts only event lists
        // whose length is a multiple of 34.
        el["records"] = u.eventList.size() / 34;
        return Json{{"sarvikId", u.sarvikId},
                    {"programId", u.programId},
                    {"channel", u.channel},
                    {"configured", u.configured},
                    {"commissioned", u.commissioned},
                    {"defaultsLoaded", u.defaultsLoaded},
                    {"state", u.state},
                    {"winks", u.winks},
                    {"nodeEnabled", u.nodeEnabled},
                    {"imageLoads", u.imageLoads},
                    {"image", BlobJson(u.image)},
                    {"eventList", el},
                    {"program", BlobJson(u.program)},
                    {"database", db},
                    {"programState", ProgramJson(u)},
                    {"faults",
                     {{"failImageLoads", u.faults.failImageLoads},
                      {"busyDbDownloads", u.faults.busyDbDownloads},
                      {"silent", u.faults.silent},
                      {"refuseCommission", u.faults.refuseCommission},
                      {"dropAfterBytes", u.faults.dropAfterBytes}}}};
    }
    // A channel with no entry counts as rate 0, which means no wire time.
    std::uint64_t Rate(int channel) const {
        auto it = s.rates.find(channel);
        return it == s.rates.end() ? 0 : it->second;
    }
    // Administration lookups cost no wire time and fail at once with NotFound. IDs are matched
    // upper-cased, so the case of the request does not matter.
    Unit& AdminUnit(const std::string& id) {
        auto it = s.units.find(Upper(id));
        if (it == s.units.end())
            throw FieldError(Code::NotFound, "No VQ with Sarvik ID " + id + " on the field.");
        return it->second;
    }
    // A unit that is absent or silent costs the caller the answer timeout, as on a real wire.
    Unit& Reach(const std::string& id) {
        // The form of the ID is checked first, so a malformed ID gives BadValue without any wait.
        if (!IsSarvikIdText(id)) throw FieldError(Code::BadValue, "Not a Sarvik ID: \"" + id + "\"");
        auto it = s.units.find(Upper(id));
        if (it == s.units.end() || it->second.faults.silent) {
            const auto timeout = std::chrono::milliseconds(s.answerTimeoutMs);
            // The lock is released for the timeout so other requests can run, and it stays
            // released when the exception leaves.
            lock.unlock();
            Wait(timeout, opts);
            throw FieldError(Code::NoAnswer, "The VQ with Sarvik ID " + Upper(id) + " did not answer.");
        }
        return it->second;
    }
    // Puts `bytes` on the unit's channel, dropping the link if the unit is set to.
    // Returns with the lock held again; the unit must be looked up afresh after.
    void Send(const std::string& id, std::size_t already, std::size_t bytes) {
        Unit& u = s.units.at(Upper(id));
        const std::uint64_t r = Rate(u.channel);
        // A dropAfterBytes of -1 never drops; otherwise the link drops once this transfer's
        // running total passes the limit. For example, with drop 100, already 80 and bytes 50, 130
        // exceeds 100, so only 20 bytes take wire time. The fault is reset to -1 so it fires once,
        // and the call throws Aborted after the wait.
        std::int64_t drop = u.faults.dropAfterBytes;
        bool dropNow = drop >= 0 && std::int64_t(already + bytes) > drop;
        if (dropNow) u.faults.dropAfterBytes = -1;
        const std::size_t sent =
            dropNow ? std::size_t(std::max<std::int64_t>(0, drop - std::int64_t(already))) : bytes;
        // While the lock is released, u may be erased, so it is not touched after relocking and
        // the unit's presence is checked again.
        lock.unlock();
        WaitSending(sent, bytes, r, opts);
        lock.lock();
        if (dropNow)
            throw FieldError(Code::Aborted, "The link to the VQ with Sarvik ID " + Upper(id) +
                                                " dropped during the transfer.");
        // A unit removed while the bytes were on the wire answers as if it were silent.
        if (!s.units.count(Upper(id)))
            throw FieldError(Code::NoAnswer, "The VQ with Sarvik ID " + Upper(id) + " did not answer.");
    }
    // The unit of a unit operation, reached over the wire with an empty frame.
    Unit& Exchange() {
        // Reach only checks the unit here. The empty Send still costs one frame's overhead at the
        // channel's rate.
        const std::string id = Text("sarvikId");
        Reach(id);
        Send(id, 0, 0);
        return s.units.at(Upper(id));
    }

    FieldState& s;
    std::unique_lock<std::mutex> lock;
    const Json& req;
    const Bytes& in;
    Bytes* out;
    const CallOptions& opts;
};

// Field administration: no wire time.

Json Hello(Request&) {
    return {{"field", "vqfield"}, {"version", 1}};
}

Json Status(Request& r) {
    Json units = Json::array();
    for (auto& [id, u] : r.s.units) {
        // Each program clock is caught up before the report, so status can run timers that fell
        // due since the last request.
        Tick(u);
        units.push_back(r.UnitJson(u));
    }
    Json channels = Json::array();
    for (auto& [id, rate] : r.s.rates) channels.push_back({{"id", id}, {"bitsPerSecond", rate}});
    return {{"units", units}, {"channels", channels}, {"answerTimeoutMs", r.s.answerTimeoutMs}};
}

Json Inspect(Request& r) {
    Unit& u = r.AdminUnit(r.Text("sarvikId"));
    Tick(u);
    // With an output buffer, the four blobs are joined in the order image, event list, program,
    // database. Their sizes in the returned JSON let the caller split them apart.
    if (r.out) {
        r.out->clear();
        for (const Bytes* b : {&u.image, &u.eventList, &u.program, &u.database})
            r.out->insert(r.out->end(), b->begin(), b->end());
    }
    return r.UnitJson(u);
}

Json Add(Request& r) {
    // A unit may come with an application image (the request's bytes), as
    // from the factory: it must pass the check a load applies, and it sets
    // the unit's program ID.
    ApbInfo info;
    if (!r.in.empty()) {
        const std::string why = CheckApb(r.in, &info);
        if (!why.empty())
            throw FieldError(Code::BadValue, "The application image is not valid: " + why + ".");
    }
    // The program ID comes from the request if given, otherwise from the image, otherwise from the
    // VQ70 constant when there is no image. It is upper-cased before the checks.
    const std::string programId =
        Upper(r.Text("programId", r.in.empty() ? std::string(kVq70ProgramId) : info.programId));
    if (!IsProgramIdText(programId))
        throw FieldError(Code::BadValue, "Not a program ID: \"" + programId + "\"");
    if (!r.in.empty() && programId != info.programId)
        throw FieldError(Code::BadValue, "The application image is for the program ID " + info.programId +
                                             ", not " + programId + ".");
    std::string id = Upper(r.Text("sarvikId"));
    // Without a sarvikId, one is generated from the counter, skipping IDs already taken by units
    // added with explicit IDs. The generated ID still goes through the format check.
    if (id.empty()) {
        do {
            char buf[13];
            std::snprintf(buf, sizeof buf, "%012llX", (unsigned long long)r.s.nextSarvik++);
            id = buf;
        } while (r.s.units.count(id));
    }
    if (!IsSarvikIdText(id)) throw FieldError(Code::BadValue, "Not a Sarvik ID: \"" + id + "\"");
    if (r.s.units.count(id))
        throw FieldError(Code::BadValue, "A VQ with Sarvik ID " + id + " is already on the field.");
    Unit u;
    u.sarvikId = id;
    u.programId = programId;
    u.channel = int(r.Int("channel", 1));
    u.image = r.in;
    // emplace leaves an existing channel's rate alone and gives a new channel the rate 0.
    r.s.rates.emplace(u.channel, 0);
    r.s.units[id] = std::move(u);
    return {{"sarvikId", id}};
}

Json Remove(Request& r) {
    // AdminUnit is called here only for its NotFound error; the erase then uses the upper-cased
    // key.
    r.AdminUnit(r.Text("sarvikId"));
    r.s.units.erase(Upper(r.Text("sarvikId")));
    return Json::object();
}

Json Break(Request& r) {
    Field::Faults& f = r.AdminUnit(r.Text("sarvikId")).faults;
    // Each fault that the request does not name keeps its current value, so break changes only
    // what it names.
    f.failImageLoads = int(r.Int("failImageLoads", f.failImageLoads));
    f.busyDbDownloads = int(r.Int("busyDbDownloads", f.busyDbDownloads));
    f.silent = r.Flag("silent", f.silent);
    f.refuseCommission = r.Flag("refuseCommission", f.refuseCommission);
    // A value of -1 switches the drop off.
    f.dropAfterBytes = r.Int("dropAfterBytes", f.dropAfterBytes);
    return Json::object();
}

Json Repair(Request& r) {
    r.AdminUnit(r.Text("sarvikId")).faults = Field::Faults{};
    return Json::object();
}

Json SetRate(Request& r) {
    // A rate of 0 makes the channel's wire time zero. A channel number not yet known gets a new
    // entry.
    r.s.rates[int(r.Int("channel", 1))] = std::uint64_t(r.Int("bitsPerSecond"));
    return Json::object();
}

Json Settings(Request& r) {
    r.s.answerTimeoutMs = int(r.Int("answerTimeoutMs", r.s.answerTimeoutMs));
    return Json::object();
}

Json Pin(Request& r) {
    Unit& u = r.AdminUnit(r.Text("sarvikId"));
    // The event is built while the lock is held, and the program's Pin handler runs before any
    // sink is called.
    Json ev{{"event", "servicePin"},
            {"sarvikId", u.sarvikId},
            {"programId", u.programId},
            {"channel", u.channel},
            {"subnet", 0},
            {"node", 0},
            {"flags", u.configured ? 1 : 0}};
    Deliver(u, qpx::EventKind::Pin);
    // Sinks are copied and called after unlocking, so a sink can call back into the field without
    // deadlocking. A sink unsubscribed meanwhile may still receive this event. Nothing relocks,
    // because the Request ends right after.
    std::vector<Field::EventSink> sinks;
    for (auto& [t, sink] : r.s.sinks) sinks.push_back(sink);
    r.lock.unlock();
    for (auto& sink : sinks) sink(ev);
    return Json::object();
}

// Unit operations: they travel on the wire.

Json Ping(Request& r) {
    return {{"programId", r.Exchange().programId}};
}

Json Discover(Request& r) {
    // Silent units are left out of both the reply and the wire time. Configured units answer and
    // cost time but are not listed. Each answer is 16 bytes at channel 1's rate, so three
    // answering units cost the wire time of 48 bytes.
    std::size_t answering = 0;
    Json units = Json::array();
    for (auto& [id, u] : r.s.units)
        if (!u.faults.silent) {
            ++answering;
            if (!u.configured)
                units.push_back(
                    {{"sarvikId", u.sarvikId}, {"programId", u.programId}, {"channel", u.channel}});
        }
    const std::uint64_t rate = r.Rate(1);
    r.lock.unlock();
    Wait(WireTime(answering * 16, rate), r.opts);
    return {{"units", units}};
}

Json LoadImage(Request& r) {
    const std::string id = r.Text("sarvikId");
    r.Reach(id);
    // The image bytes cost wire time before the unit decides. A failImageLoads fault is used up
    // one per attempt and refuses before the image is checked.
    r.Send(id, 0, r.in.size());
    Unit& v = r.s.units.at(Upper(id));
    if (v.faults.failImageLoads > 0) {
        --v.faults.failImageLoads;
        throw FieldError(Code::Refused,
                         "The VQ with Sarvik ID " + v.sarvikId + " failed to load the application image.");
    }
    ApbInfo info;
    const std::string why = CheckApb(r.in, &info);
    if (!why.empty()) throw FieldError(Code::Refused, "The VQ refused the application image: " + why + ".");
    v.image = r.in;
    v.programId = info.programId;
    // A new image clears commissioning and defaults and resets the state, so commissioning must be
    // repeated; the program, event list and database are kept.
    v.configured = v.commissioned = v.defaultsLoaded = false;
    v.state = 12;
    ++v.imageLoads;
    return Json::object();
}

Json LoadDefaults(Request& r) {
    Unit& v = r.Exchange();
    if (v.image.empty())
        throw FieldError(Code::Refused, "The VQ with Sarvik ID " + v.sarvikId + " has no application image.");
    v.defaultsLoaded = true;
    return Json::object();
}

Json Commission(Request& r) {
    Unit& v = r.Exchange();
    // refuseCommission is checked before the image, so its message wins when both apply. The
    // program gets the Commission event only after both flags are set.
    if (v.faults.refuseCommission)
        throw FieldError(Code::Refused, "The VQ with Sarvik ID " + v.sarvikId + " refused commissioning.");
    if (v.image.empty())
        throw FieldError(Code::Refused, "The VQ with Sarvik ID " + v.sarvikId + " has no application image.");
    v.configured = v.commissioned = true;
    Deliver(v, qpx::EventKind::Commission);
    return Json::object();
}

Json GetState(Request& r) {
    return {{"state", r.Exchange().state}};
}

Json SetState(Request& r) {
    const std::string id = r.Text("sarvikId");
    r.Reach(id);
    const int st = int(r.Int("state"));
    // The value is checked after Reach but before the frame is sent, so a bad state on a unit that
    // answers costs no wire time.
    if (st != 4 && st != 12) throw FieldError(Code::BadValue, "Unknown state " + std::to_string(st) + ".");
    r.Send(id, 0, 0);
    Unit& v = r.s.units.at(Upper(id));
    if (!v.commissioned)
        throw FieldError(Code::Refused, "The VQ with Sarvik ID " + v.sarvikId + " is not commissioned.");
    v.state = st;
    return Json::object();
}

Json Wink(Request& r) {
    ++r.Exchange().winks;
    return Json::object();
}

Json FbCount(Request& r) {
    // Reach is called without Send, so the count costs no wire time; every unit reports one block.
    r.Reach(r.Text("sarvikId"));
    return {{"count", 1}};
}

Json Fb(Request& r, bool set) {
    const std::string id = r.Text("sarvikId");
    r.Reach(id);
    // Only index 1 exists, and any other index fails before the frame is sent.
    if (r.Int("index") != 1)
        throw FieldError(Code::NotFound, "No functional block " + std::to_string(r.Int("index")) + ".");
    r.Send(id, 0, 0);
    Unit& v = r.s.units.at(Upper(id));
    // disabled 1 turns nodeEnabled off and 0 turns it on; the reply shows the value after any
    // change.
    if (set) v.nodeEnabled = r.Int("disabled") == 0;
    return {{"disabled", v.nodeEnabled ? 0 : 1}};
}
Json GetFb(Request& r) {
    return Fb(r, false);
}
Json SetFb(Request& r) {
    return Fb(r, true);
}

Json OpenTransfer(Request& r) {
    const std::string id = r.Text("sarvikId");
    const int kind = int(r.Int("kind"));
    Unit& u = r.Reach(id);
    // The kind and the configured flag are checked under the lock still held from Reach, before
    // the empty frame is sent.
    if (kind != 4 && kind != 5 && kind != 8)
        throw FieldError(Code::BadValue, "Unknown file kind " + std::to_string(kind) + ".");
    if (!u.configured)
        throw FieldError(Code::Refused, "The VQ with Sarvik ID " + u.sarvikId + " is not commissioned.");
    r.Send(id, 0, 0);
    // Transfer IDs count up from 1 across all units of the field.
    const std::uint32_t tid = r.s.nextTransfer++;
    r.s.transfers[tid] = Transfer{Upper(id), kind, {}};
    return {{"transferId", tid}};
}

// The open transfer a write, close or abort names.
std::map<std::uint32_t, Transfer>::iterator OpenOne(Request& r) {
    // The ID was range-checked as uint32 by CheckArg, so the cast keeps its value.
    const auto tid = std::uint32_t(r.Int("transferId"));
    auto it = r.s.transfers.find(tid);
    if (it == r.s.transfers.end())
        throw FieldError(Code::NotFound, "No open transfer " + std::to_string(tid) + ".");
    return it;
}

Json Write(Request& r) {
    auto it = OpenOne(r);
    const std::uint32_t tid = it->first;
    const std::string id = it->second.sarvikId;
    Unit& u = r.Reach(id);
    // A busy fault on a database transfer uses up one count and costs an empty frame. The transfer
    // and its bytes are left unchanged, so the same part can be written again.
    if (it->second.kind == 5 && u.faults.busyDbDownloads > 0) {
        --u.faults.busyDbDownloads;
        r.Send(id, 0, 0);
        throw FieldError(Code::Busy, "The VQ with Sarvik ID " + id + " is busy; try again.");
    }
    // Parts arrive one after the other, as on a real wire: one sent while
    // another is still on its way would be kept out of order.
    if (it->second.partOnItsWay)
        throw FieldError(Code::Busy, "The VQ with Sarvik ID " + id +
                                         " is still receiving a part of transfer " + std::to_string(tid) +
                                         "; try again.");
    // The guard below clears the flag on every exit path, including a throw from Send. It relocks
    // first because a cancel during the wire wait throws with the lock released.
    it->second.partOnItsWay = true;
    // However the write ends, its part is no longer on its way (the transfer
    // may be gone by then; the lock is taken again if the wait let it go).
    struct Arrived {
        Request& r;
        std::uint32_t tid;
        ~Arrived() {
            if (!r.lock.owns_lock()) r.lock.lock();
            if (auto t = r.s.transfers.find(tid); t != r.s.transfers.end()) t->second.partOnItsWay = false;
        }
    } arrived{r, tid};
    const std::size_t already = it->second.received.size();
    r.Send(id, already, r.in.size());  // a dropped chunk is not kept; the transfer stays open
    // The transfer is looked up again because an abort may have erased it while the lock was
    // released.
    auto again = r.s.transfers.find(tid);
    if (again == r.s.transfers.end()) throw FieldError(Code::Aborted, "The transfer was aborted.");
    // Parts are appended in arrival order, and the reply gives the running total.
    again->second.received.insert(again->second.received.end(), r.in.begin(), r.in.end());
    return {{"received", again->second.received.size()}};
}

// What a unit holds besides its image (docs/wire.md): one 34-byte record per
// 16-bit event code, and 1 MiB of compressed database.
constexpr std::size_t kEventListMemory = 34 * 65536;
constexpr std::size_t kDatabaseMemory = 1u << 20;

// The unit checks the whole file before it keeps it; until then, and when
// the file does not check, it keeps what it held.
Json Close(Request& r) {
    auto it = OpenOne(r);
    const std::string id = it->second.sarvikId;
    const int kind = it->second.kind;
    r.Reach(id);
    // A part still on its way has not arrived: the file is not whole yet.
    if (it->second.partOnItsWay)
        throw FieldError(Code::Busy, "The VQ with Sarvik ID " + id +
                                         " is still receiving a part of transfer " +
                                         std::to_string(it->first) + "; close it when the part has arrived.");
    // The transfer is removed before the frame is sent and before the check, so a refused or
    // dropped close still ends the transfer and discards its bytes.
    Bytes data = std::move(it->second.received);
    r.s.transfers.erase(it);
    r.Send(id, 0, 0);
    Unit& v = r.s.units.at(id);
    std::string why;
    qpx::Program program;
    // The checks run in order and the first one that fails names the reason. For example, a
    // 70-byte event list fails the record check (70 % 34 = 2) before any size check.
    if (data.empty())
        why = "it is empty";
    else if (kind == 4 && data.size() % 34 != 0)
        why = "its length " + std::to_string(data.size()) + " is not a whole number of 34-byte records";
    else if (kind == 4 && data.size() > kEventListMemory)
        why = "it is larger than the event list memory";
    else if (kind == 5 && data.size() > kDatabaseMemory)
        why = "it is larger than the database memory";
    else if (kind == 8 && data.size() > 64 * 1024)
        why = "it is larger than the program memory";
    else if (kind == 8 && !qpx::Load(data.data(), data.size(), &program, &why) && why.empty())
        why = "it is not a valid program";  // Load names the fault; this is a safety net
    else if (kind == 5)
        why = CheckQ70(data);
    if (!why.empty())
        throw FieldError(Code::Refused,
                         std::string("The VQ refused the ") + KindName(kind) + ": " + why + ".");
    // Only the slot of this kind is replaced; the unit's other files are kept.
    if (kind == 4)
        v.eventList = std::move(data);
    else if (kind == 8) {
        // A program that passed the check replaces the old one and starts.
        v.program = std::move(data);
        // The new machine's clock starts at the load instant, and its Start event is delivered at
        // once.
        v.machine = std::make_unique<qpvm::Machine>(std::move(program));
        v.machineTick = Clock::now();
        Deliver(v, qpx::EventKind::Start);
    } else {
        v.database = std::move(data);
        v.databaseChecked = true;
    }
    return Json::object();
}

// The program's events that come from the unit itself (its event list) or
// from the network, and its clock.

Json RaiseEvent(Request& r) {
    Unit& v = r.Exchange();
    // handled is false when the unit has no program or no handler ran. The argument check keeps
    // the code within 16 bits.
    return {{"handled", Deliver(v, qpx::EventKind::Event, std::uint16_t(r.Int("code")))}};
}

Json WriteInput(Request& r) {
    Unit& v = r.Exchange();
    const std::string name = r.Text("name");
    // Due timers run first, so the input lands at the program's current time. Having no program
    // and an unknown name both give NotFound.
    Tick(v);
    if (!v.machine || !v.machine->WriteInput(name, std::int32_t(r.Int("value"))))
        throw FieldError(Code::NotFound, "The program of the VQ with Sarvik ID " + v.sarvikId +
                                             " has no input network variable \"" + name + "\".");
    return Json::object();
}

Json AdvanceClock(Request& r) {
    Unit& u = r.AdminUnit(r.Text("sarvikId"));
    // advance is an administration operation with no wire time; a unit without a program reports a
    // null clock.
    if (!u.machine) return {{"clockMs", nullptr}};
    // The program first catches up with real time and then moves ms further on, so from then on
    // its clock leads the steady clock by that amount.
    Tick(u);
    u.machine->Advance(std::uint64_t(r.Int("ms")));
    return {{"clockMs", u.machine->now()}};
}

Json Abort(Request& r) {
    // Erasing while a part is on its way makes that write throw Aborted once it relocks.
    r.s.transfers.erase(OpenOne(r));
    return Json::object();
}

// A row of the operation table: CheckArg applies args before run is called with the lock held.
struct Op {
    const char* name;
    std::vector<Arg> args;
    Json (*run)(Request&);
};

// The operations, grouped as in docs/wire.md. subscribe, unsubscribe and
// cancel belong to a connection and are answered by the daemon itself.
const std::vector<Op>& Ops() {
    // Built once on first use, and Handle searches it by name in order. setState and openTransfer
    // accept any non-negative int32 here and turn unknown values away themselves.
    static const std::vector<Op> ops = {
        // Field administration
        {"hello", {}, Hello},
        {"status", {}, Status},
        {"inspect", {kSarvikId}, Inspect},
        {"add", {{"programId", Type::Text}, kChannel, {"sarvikId", Type::Text}}, Add},
        {"remove", {kSarvikId}, Remove},
        {"break",
         {kSarvikId,
          {"failImageLoads", Type::Int, false, 0, kInt32Max},
          {"busyDbDownloads", Type::Int, false, 0, kInt32Max},
          {"silent", Type::Bool},
          {"refuseCommission", Type::Bool},
          {"dropAfterBytes", Type::Int, false, -1, kInt64Max}},
         Break},
        {"repair", {kSarvikId}, Repair},
        {"rate", {kChannel, {"bitsPerSecond", Type::Int, true, 0, kInt64Max}}, SetRate},
        {"settings", {{"answerTimeoutMs", Type::Int, false, 1, 60000}}, Settings},
        {"pin", {kSarvikId}, Pin},
        {"advance", {kSarvikId, {"ms", Type::Int, true, 0, kInt32Max}}, AdvanceClock},
        // Unit operations
        {"ping", {kSarvikId}, Ping},
        {"discover", {}, Discover},
        {"loadImage", {kSarvikId}, LoadImage},
        {"loadDefaults", {kSarvikId, {"how", Type::Int, false, 0, kInt32Max}}, LoadDefaults},
        {"commission", {kSarvikId}, Commission},
        {"getState", {kSarvikId}, GetState},
        {"setState", {kSarvikId, {"state", Type::Int, true, 0, kInt32Max}}, SetState},
        {"wink", {kSarvikId}, Wink},
        {"fbCount", {kSarvikId}, FbCount},
        {"getFb", {kSarvikId, {"index", Type::Int, true, 0, kInt32Max}}, GetFb},
        {"setFb",
         {kSarvikId, {"index", Type::Int, true, 0, kInt32Max}, {"disabled", Type::Int, true, 0, 1}},
         SetFb},
        {"openTransfer", {kSarvikId, {"kind", Type::Int, true, 0, kInt32Max}}, OpenTransfer},
        {"write", {kTransferId}, Write},
        {"close", {kTransferId}, Close},
        {"abort", {kTransferId}, Abort},
        {"event", {kSarvikId, {"code", Type::Int, true, 0, 65535}}, RaiseEvent},
        {"writeInput",
         {kSarvikId, {"name", Type::Text, true}, {"value", Type::Int, true, -kInt32Max - 1, kInt32Max}},
         WriteInput},
    };
    return ops;
}

}  // namespace

Field::Field() : state_(std::make_shared<FieldState>()) {}
Field::~Field() = default;

// Tokens count up from 1; pin calls the sinks outside the lock.
int Field::Subscribe(EventSink sink) {
    std::lock_guard lock(state_->mutex);
    const int token = state_->nextSink++;
    state_->sinks[token] = std::move(sink);
    return token;
}

// An unknown token is ignored.
void Field::Unsubscribe(int token) {
    std::lock_guard lock(state_->mutex);
    state_->sinks.erase(token);
}

void Field::Populate(int count) {
    // Adds count units with generated IDs and no image on channel 1, alternating the VQ70 (even i)
    // and VQ71 (odd i) program IDs. An error from add propagates.
    for (int i = 0; i < count; ++i)
        Handle({{"op", "add"}, {"programId", i % 2 ? kVq71ProgramId : kVq70ProgramId}}, {}, nullptr, {});
}

Json Field::Handle(const Json& req, const Bytes& in, Bytes* out, const CallOptions& opts) {
    // The request is checked in order: it must be an object, then have an "op", then "op" must be
    // a text.
    if (!req.is_object()) throw FieldError(Code::BadValue, "A request is a JSON object.");
    const auto name = req.find("op");
    if (name == req.end()) throw FieldError(Code::BadValue, "The request has no \"op\".");
    if (!name->is_string()) throw FieldError(Code::BadValue, "\"op\" must be a text.");
    const std::string& op = name->get_ref<const std::string&>();
    for (const Op& o : Ops())
        if (op == o.name) {
            // Every argument is checked before the Request takes the lock, so a malformed request
            // never waits for it.
            for (const Arg& a : o.args) CheckArg(req, a);
            Request r(*state_, req, in, out, opts);
            return o.run(r);
        }
    // An op that matches no table entry is BadValue.
    throw FieldError(Code::BadValue, "Unknown request \"" + op + "\".");
}

namespace {
// Created on first use and guards every registry access.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<Field>>& Registry() {
    static std::map<std::string, std::shared_ptr<Field>> r;
    return r;
}
}  // namespace

// Registering a name again replaces the earlier field.
void RegisterField(const std::string& name, std::shared_ptr<Field> field) {
    std::lock_guard lock(RegistryMutex());
    Registry()[name] = std::move(field);
}
void UnregisterField(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(name);
}
std::shared_ptr<Field> FindField(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name);
    // The caller gets a shared owner, so the field stays alive for it even if it is unregistered
    // meanwhile.
    return it == Registry().end() ? nullptr : it->second;
}

namespace {
// Pairs each code with its wire name; CodeName and CodeFromName search this table in both
// directions.
constexpr std::pair<Code, const char*> kCodeNames[] = {
    {Code::InterfaceNoAnswer, "interfaceNoAnswer"},
    {Code::NoAnswer, "noAnswer"},
    {Code::Refused, "refused"},
    {Code::Busy, "busy"},
    {Code::Aborted, "aborted"},
    {Code::NotFound, "notFound"},
    {Code::BadValue, "badValue"},
};
}  // namespace

const char* CodeName(Code code) {
    for (const auto& [c, name] : kCodeNames)
        if (c == code) return name;
    // A code missing from the table is reported as badValue.
    return "badValue";
}

// The match is exact and case-sensitive, and *out is left untouched when no name matches.
bool CodeFromName(const std::string& name, Code* out) {
    for (const auto& [c, n] : kCodeNames)
        if (name == n) {
            *out = c;
            return true;
        }
    return false;
}

}  // namespace vqfield
