// The field link over the VQ field's client API: an in-process field
// ("field:NAME") or the vqsim daemon ("tcp:127.0.0.1:PORT"). Compiled only
// when the vqfield library is part of the build; field_link.cpp installs it
// as the default factory.
#ifdef OVX_HAVE_VQFIELD

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "field_link.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"

namespace ovx::detail {
namespace {

// Maps each client error code to the object server's code; a value outside the listed enumerators
// falls through the switch to kErrBadValue.
std::uint32_t OvxCode(vqfield::Code code) {
    switch (code) {
        case vqfield::Code::InterfaceNoAnswer:
            return kErrInterfaceNoAnswer;
        case vqfield::Code::NoAnswer:
            return kErrDeviceNoAnswer;
        case vqfield::Code::Refused:
            return kErrDeviceRefused;
        case vqfield::Code::Busy:
            return kErrDeviceBusy;
        case vqfield::Code::Aborted:
            return kErrTransferAborted;
        case vqfield::Code::NotFound:
            return kErrNotFound;
        case vqfield::Code::BadValue:
            return kErrBadValue;
    }
    return kErrBadValue;
}

// Runs a field call and turns its error into the object server's. The
// field is another program: whatever else escapes its client is an answer
// that cannot be used, and is said as such rather than ending the caller.
template <class F>
auto Wire(const std::string& what, F&& f) -> decltype(f()) {
    // The call's result is returned unchanged, so Wire serves calls that return a value and void
    // calls alike. The handlers only convert what escapes, and each message is prefixed with what,
    // e.g. Winking "Pump": followed by the field's text.
    try {
        return f();
    } catch (const vqfield::FieldError& e) {
        throw Error(OvxCode(e.code()), what + ": " + e.what());
    } catch (const Error&) {
        // An ovx::Error raised inside f keeps its own code and message instead of being rewrapped
        // as kErrBadValue by the handler below.
        throw;
    } catch (const std::exception& e) {
        throw Error(kErrBadValue, what + ": the field's answer cannot be used (" + e.what() + ")");
    }
}

// A member of a unit's description, or the fallback when it is absent or of
// another type: these only describe the unit.
template <class T>
T MemberOr(const vqfield::Json& j, const char* key, T fallback) {
    // Every mismatch returns the fallback rather than throwing. That covers a description that is
    // not an object, a missing key, and a string where a number is wanted or the reverse.
    if (!j.is_object()) return fallback;
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    if constexpr (std::is_same_v<T, std::string>) {
        return it->is_string() ? it->template get<std::string>() : fallback;
    } else {
        // Only integers are taken, so "flags": 2.5 or "flags": "7" yields the fallback.
        if (!it->is_number_integer()) return fallback;
        const std::int64_t v = it->template get<std::int64_t>();
        // The value is checked against T's range before the cast. For T = std::int16_t, "node":
        // 70000 exceeds 32767 and yields the fallback instead of a truncated value.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return fallback;
        return static_cast<T>(v);
    }
}

// Service-pin events leave the transport's thread at once: a handler run
// without a poster may call back into the link, which a TCP reader thread
// could not serve while it waits on itself.
class EventQueue {
public:
    explicit EventQueue(std::function<void(const FieldUnit&)> sink) : sink_(std::move(sink)) {
        // The worker is started in the constructor body, after every member has been constructed,
        // so Run never sees an uninitialized mutex, queue or sink.
        thread_ = std::thread([this] { Run(); });
    }
    ~EventQueue() { Stop(); }
    // After Stop no event is delivered; a push from a transport thread that
    // still holds the sink is dropped.
    void Stop() {
        {
            // Because stop_ is set under the lock, a second Stop returns at once, such as the
            // destructor's after an explicit Stop.
            std::lock_guard lock(mutex_);
            if (stop_) return;
            stop_ = true;
        }
        cv_.notify_all();
        // When the sink itself stops the queue, for example a pin handler that clears or replaces
        // the pin sink on this very thread, a join would wait on the calling thread. The thread is
        // detached instead.
        if (thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        else
            thread_.detach();
    }
    void Push(FieldUnit u) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            queue_.push_back(std::move(u));
        }
        cv_.notify_all();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // stop_ takes priority over pending events: anything still queued when Stop is called
            // is discarded, not delivered.
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            // Events leave in the order they were pushed, one at a time.
            FieldUnit u = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released around the sink, so a Push from a transport thread meanwhile
            // does not block on this mutex.
            lock.unlock();
            sink_(u);
            lock.lock();
        }
    }
    std::function<void(const FieldUnit&)> sink_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<FieldUnit> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// The connection, shared with open transfers so that one outliving the link
// fails cleanly (kErrOffNet) instead of reaching a dead client.
struct Conn {
    std::string interfaceName;
    std::mutex mutex;
    std::shared_ptr<vqfield::Client> client;
    // These are the default callbacks for every Run. They are set through SetProgress and
    // SetTransferProgress and read when each call starts.
    std::function<void()> progress;
    ObjectServer::TransferProgress transferred;
    // Counts the Run calls in flight; Cancel and Busy read it without the mutex.
    std::atomic<int> busy{0};
    // Given to the client by address through CallOptions. The flag lives as long as the Conn,
    // which open transfers also hold.
    std::atomic<bool> cancel{false};

    std::shared_ptr<vqfield::Client> Client() {
        std::lock_guard lock(mutex);
        // A null client means Connect never succeeded or Disconnect has run. The shared_ptr
        // returned keeps the client alive for the caller even if Disconnect clears it meanwhile.
        if (!client)
            throw Error(kErrOffNet, "The network interface \"" + interfaceName + "\" is not connected");
        return client;
    }

    // A field call with the link's progress and cancel flag; errors become ovx::Error.
    template <class F>
    auto Run(const std::string& what, F&& f, std::function<void()> prog = {}) {
        auto c = Client();
        struct Busy {
            Conn& conn;
            explicit Busy(Conn& k) : conn(k) {
                // Only the first of overlapping calls clears the flag. A Cancel left over from a
                // finished operation therefore cannot stop the next one, and a call starting
                // during another's cancel does not undo it.
                if (conn.busy.fetch_add(1) == 0) conn.cancel.store(false);
            }
            ~Busy() { conn.busy.fetch_sub(1); }
        } busy(*this);
        vqfield::CallOptions o;
        // An explicit prog, as SendFile passes, replaces the link's default progress for this call
        // only.
        o.progress = prog ? std::move(prog) : progress;
        o.transferred = transferred;
        o.cancel = &cancel;
        // f gets the client held in c, so the call completes on that client even if Disconnect
        // takes it out of the Conn meanwhile.
        return Wire(what, [&] { return f(*c, o); });
    }
};

// Returns a reference into device, so the caller's DeviceRef must outlive its use. An empty Sarvik
// ID is refused here, before any field call.
const std::string& Bound(const DeviceRef& device) {
    if (device.sarvikId.empty())
        throw Error(kErrNotBound, "The device \"" + device.name + "\" is not bound to a unit (no Sarvik ID)");
    return device.sarvikId;
}

// Created by OpenTransfer with no field transfer open; SetMode opens one on the field, and Write
// and Close act on it.
class VqTransfer : public FieldTransfer {
public:
    VqTransfer(std::shared_ptr<Conn> conn, DeviceRef device)
        : conn_(std::move(conn)), device_(std::move(device)) {}
    // Destroying a transfer that was never closed aborts it on the field.
    ~VqTransfer() override { Abort(); }
    int Mode() override { return kind_; }
    void SetMode(int kind) override;
    void Write(const std::vector<std::uint8_t>& bytes) override;
    void Close() override;

private:
    void Abort() noexcept;
    std::shared_ptr<Conn> conn_;
    DeviceRef device_;
    // Holds 0 until SetMode succeeds, then one of 4, 5 or 8.
    int kind_ = 0;
    std::uint32_t id_ = 0;  // the field's transfer, 0 while none is open
};

class VqFieldLink : public FieldLink {
public:
    VqFieldLink(std::string endpoint, std::string interfaceName)
        : endpoint_(std::move(endpoint)), conn_(std::make_shared<Conn>()) {
        conn_->interfaceName = std::move(interfaceName);
    }
    ~VqFieldLink() override { Disconnect(); }

    void Connect() override {
        // The client is made without holding the mutex, so a slow connect does not block Client()
        // callers. Only a FieldError is turned into kErrInterfaceNoAnswer.
        std::shared_ptr<vqfield::Client> client;
        try {
            client = std::make_shared<vqfield::Client>(vqfield::Connect(endpoint_));
        } catch (const vqfield::FieldError& e) {
            throw Error(kErrInterfaceNoAnswer, "The network interface \"" + conn_->interfaceName +
                                                   "\" does not answer (" + e.what() + ")");
        }
        std::lock_guard lock(conn_->mutex);
        // A second Connect replaces the current client, and transfers still holding the Conn then
        // use the new one.
        conn_->client = std::move(client);
    }

    void Disconnect() override {
        std::shared_ptr<vqfield::Client> client;
        {
            std::lock_guard lock(conn_->mutex);
            // Moving the client out under the lock makes every later Client() throw kErrOffNet. It
            // also lets a second Disconnect, such as the destructor's, return at once.
            client = std::move(conn_->client);
        }
        if (!client) return;
        try {
            // Clearing the handler on the old client stops new pin pushes before the queue is
            // stopped. A FieldError here only means the field is already gone.
            client->OnServicePin({});
        } catch (const vqfield::FieldError&) {
        }
        StopEvents();
    }

    void SetProgress(std::function<void()> progress) override { conn_->progress = std::move(progress); }
    void SetTransferProgress(ObjectServer::TransferProgress transferred) override {
        conn_->transferred = std::move(transferred);
    }

    void Cancel() override {
        // A Cancel while nothing runs is ignored, so it cannot cancel the next call.
        if (conn_->busy.load() > 0) conn_->cancel.store(true);
    }
    bool Busy() const override { return conn_->busy.load() > 0; }

    std::string HostId() override { return hostId_; }
    void SetHostId(const std::string& id) override { hostId_ = id; }
    void PrepareLoad(int a, int b) override {
        // Client() is called only to throw kErrOffNet when disconnected. The values stay in the
        // link and are not sent to the field.
        conn_->Client();
        prepareLoad_ = {a, b};
    }
    int GetMode() override {
        // Same connection check; the answer is the value last set, 0 at first.
        conn_->Client();
        return mode_;
    }
    void SetMode(int mode) override {
        conn_->Client();
        mode_ = mode;
    }

    std::vector<FieldUnit> PrepareDiscovery(bool, const std::string&) override {
        auto units = conn_->Run(
            "Discovery", [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.Discover(o); });
        std::vector<FieldUnit> out;
        for (const auto& u : units) out.push_back(UnitOf(u.raw));
        return out;
    }

    void SetServicePinSink(std::function<void(const FieldUnit&)> sink) override {
        if (!sink) {  // stopping never fails: the field may already be gone
            std::shared_ptr<vqfield::Client> client;
            {
                std::lock_guard lock(conn_->mutex);
                client = conn_->client;
            }
            try {
                if (client) client->OnServicePin({});
            } catch (const vqfield::FieldError&) {
            }
            StopEvents();
            return;
        }
        // The client is taken before the old queue is stopped, so a disconnected link throws
        // kErrOffNet and leaves the current sink running.
        auto client = conn_->Client();
        StopEvents();
        // The client's handler holds q by shared_ptr, so the queue outlives a later
        // events_.reset() until the client drops that handler. Stop has already silenced it by
        // then.
        auto q = std::make_shared<EventQueue>(std::move(sink));
        events_ = q;
        Wire("Service pin",
             [&] { client->OnServicePin([q](const vqfield::UnitView& v) { q->Push(UnitOf(v.raw)); }); });
    }

    void Bind(const DeviceRef& device, const std::string& sarvikId) override {
        // Binding only pings the unit under the new Sarvik ID. Storing the ID is left to the
        // caller once this returns.
        conn_->Run("Binding \"" + device.name + "\" to the VQ " + sarvikId,
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.Ping(sarvikId, o); });
    }

    void Load(const DeviceRef& device, const std::string& appImagePath) override {
        const std::string& id = Bound(device);
        if (appImagePath.empty())
            throw Error(kErrBadValue, "The device \"" + device.name + "\" has no application image path");
        // The whole image is read into memory before any field call.
        std::ifstream in(appImagePath, std::ios::binary);
        if (!in) throw Error(kErrIo, "The application image " + appImagePath + " cannot be read");
        const vqfield::Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // in.bad() catches a read error midway through the file, which the open check above cannot
        // see.
        if (in.bad()) throw Error(kErrIo, "The application image " + appImagePath + " cannot be read");
        conn_->Run("Loading " + appImagePath + " into \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.LoadImage(id, image, o); });
    }

    void LoadDefaultCps(const DeviceRef& device, int how) override {
        const std::string& id = Bound(device);
        conn_->Run("Loading the default CPs of \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.LoadDefaults(id, how, o); });
    }
    void Commission(const DeviceRef& device) override {
        const std::string& id = Bound(device);
        conn_->Run("Commissioning \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.Commission(id, o); });
    }
    int GetState(const DeviceRef& device) override {
        const std::string& id = Bound(device);
        return conn_->Run(
            "State of \"" + device.name + "\"",
            [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.GetState(id, o); });
    }
    void SetState(const DeviceRef& device, int state) override {
        const std::string& id = Bound(device);
        conn_->Run("Setting the state of \"" + device.name + "\" to " + std::to_string(state),
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.SetState(id, state, o); });
    }
    void Wink(const DeviceRef& device) override {
        const std::string& id = Bound(device);
        conn_->Run("Winking \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.Wink(id, o); });
    }
    int FunctionalBlockCount(const DeviceRef& device) override {
        const std::string& id = Bound(device);
        return conn_->Run(
            "Functional blocks of \"" + device.name + "\"",
            [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.FunctionalBlockCount(id, o); });
    }
    int GetFbDisabled(const DeviceRef& device, int fbIndex) override {
        const std::string& id = Bound(device);
        return conn_->Run("Functional block " + std::to_string(fbIndex) + " of \"" + device.name + "\"",
                          [&](vqfield::Client& c, const vqfield::CallOptions& o) {
                              return c.GetFbDisabled(id, fbIndex, o);
                          });
    }
    void SetFbDisabled(const DeviceRef& device, int fbIndex, int disabled) override {
        const std::string& id = Bound(device);
        conn_->Run("Functional block " + std::to_string(fbIndex) + " of \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) {
                       c.SetFbDisabled(id, fbIndex, disabled, o);
                   });
    }

    std::unique_ptr<FieldTransfer> OpenTransfer(const DeviceRef& device) override {
        const std::string& id = Bound(device);
        // A ping confirms the unit answers. No field transfer is opened until SetMode is called on
        // the returned object.
        conn_->Run("Opening a transfer to \"" + device.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.Ping(id, o); });
        return std::make_unique<VqTransfer>(conn_, device);
    }

    void SendFile(const DeviceRef& device, int kind, const std::vector<std::uint8_t>& bytes,
                  std::size_t chunkSize, int chunkRetries, const std::function<void()>& progress) override {
        const std::string& id = Bound(device);
        conn_->Run(
            "Sending a file of kind " + std::to_string(kind) + " to \"" + device.name + "\"",
            [&](vqfield::Client& c, const vqfield::CallOptions& o) {
                c.SendFile(id, kind, bytes, chunkSize, chunkRetries, o);
            },
            progress);
    }

private:
    void StopEvents() {
        // Stop comes before reset, so a queue still referenced by a client handler delivers
        // nothing more.
        if (events_) events_->Stop();
        events_.reset();
    }

    static FieldUnit UnitOf(const vqfield::Json& j) {
        // Absent or ill-typed members fall back to defaults; e.g. a unit without "channel" is
        // reported on channel 1. location keeps FieldUnit's default.
        FieldUnit u;
        u.sarvikId = MemberOr<std::string>(j, "sarvikId", "");
        u.programId = MemberOr<std::string>(j, "programId", "");
        u.channelId = MemberOr<int>(j, "channel", 1);
        u.subnet = MemberOr<std::int16_t>(j, "subnet", 0);
        u.node = MemberOr<std::int16_t>(j, "node", 0);
        u.flags = MemberOr<std::int32_t>(j, "flags", 0);
        return u;
    }

    std::string endpoint_;
    std::shared_ptr<Conn> conn_;
    std::shared_ptr<EventQueue> events_;
    std::string hostId_;
    std::pair<int, int> prepareLoad_{0, 0};
    int mode_ = 0;
};

void VqTransfer::SetMode(int kind) {
    // Any kind other than 4, 5 or 8 is refused before the current transfer is touched.
    if (kind != 4 && kind != 5 && kind != 8)
        throw Error(kErrBadValue, "Transfer mode " + std::to_string(kind) + " is not 4, 5 or 8");
    // The open transfer is aborted before the new one is opened, so at most one field transfer is
    // held. If OpenTransfer then throws, id_ stays 0 and kind_ keeps its old value.
    Abort();
    const std::string& id = Bound(device_);
    id_ = conn_->Run(
        "Opening a transfer of kind " + std::to_string(kind) + " to \"" + device_.name + "\"",
        [&](vqfield::Client& c, const vqfield::CallOptions& o) { return c.OpenTransfer(id, kind, o); });
    kind_ = kind;
}

void VqTransfer::Write(const std::vector<std::uint8_t>& bytes) {
    if (!id_) throw Error(kErrNotOpen, "Set the transfer's Mode before writing to \"" + device_.name + "\"");
    try {
        conn_->Run("Writing to \"" + device_.name + "\"",
                   [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.Write(id_, bytes, o); });
    } catch (const Error&) {
        Abort();  // the unit keeps nothing of a failed transfer
        throw;
    }
}

void VqTransfer::Close() {
    if (!id_) return;
    // id_ is cleared before the call, so a failing Close is not followed by an Abort from the
    // destructor.
    const std::uint32_t id = std::exchange(id_, 0);
    conn_->Run("Closing the transfer to \"" + device_.name + "\"",
               [&](vqfield::Client& c, const vqfield::CallOptions& o) { c.Close(id, o); });
}

void VqTransfer::Abort() noexcept {
    if (!id_) return;
    const std::uint32_t id = std::exchange(id_, 0);
    try {
        // This runs from the destructor and must not throw. Client() throws kErrOffNet once the
        // link has disconnected, and that, like any field error, is swallowed.
        conn_->Client()->Abort(id);
    } catch (...) {
    }
}

}  // namespace

// Builds an in-process field from a JSON description and registers it under the endpoint's name.
void PrepareInProcessField(const std::string& endpoint, const std::string& descriptionJson,
                           const std::string& listFolder) {
    // rfind at position 0 tests for the prefix, and substr(6) drops the six characters of
    // "field:". So "field:lab" gives the name "lab".
    if (endpoint.rfind("field:", 0) != 0)
        throw Error(kErrBadValue,
                    "A field can only be described for a \"field:NAME\" endpoint, not \"" + endpoint + "\"");
    const std::string name = endpoint.substr(6);
    static std::mutex mutex;  // two servers reading their lists at once make one field
    std::lock_guard lock(mutex);
    // A field already registered under the name is kept as is, and this description is ignored.
    if (vqfield::FindField(name)) return;
    auto field = std::make_shared<vqfield::Field>();
    try {
        const auto d = vqfield::Json::parse(descriptionJson);
        // bitsPerSecond defaults to 0. It is applied to channel 1 first, then to each other
        // channel that a unit names.
        const auto rate = d.value("bitsPerSecond", std::int64_t(0));
        field->Handle({{"op", "rate"}, {"channel", 1}, {"bitsPerSecond", rate}}, {}, nullptr, {});
        if (d.contains("answerTimeoutMs"))
            field->Handle({{"op", "settings"}, {"answerTimeoutMs", d.at("answerTimeoutMs").get<int>()}}, {},
                          nullptr, {});
        for (const auto& u : d.value("units", vqfield::Json::array())) {
            // A unit without "channel" goes on channel 1.
            vqfield::Json add{{"op", "add"}, {"channel", u.value("channel", 1)}};
            if (u.contains("programId")) add["programId"] = u.at("programId").get<std::string>();
            if (u.contains("sarvikId")) add["sarvikId"] = u.at("sarvikId").get<std::string>();
            // A unit as it comes from the factory, already holding an application.
            vqfield::Bytes image;
            if (u.contains("image")) {
                const std::filesystem::path file(u.at("image").get<std::string>());
                // A relative image path is resolved against listFolder; e.g. "units/a.img" with
                // listFolder "/lists" reads /lists/units/a.img. An absolute path is used as given.
                image = vqfield::ReadImageFile(
                    (file.is_absolute() ? file : std::filesystem::path(listFolder) / file)
                        .lexically_normal()
                        .string());
            }
            field->Handle(add, image, nullptr, {});
            // Channel 1 already has its rate. Any other channel gets the same bitsPerSecond after
            // its unit is added, once for each such unit.
            if (add["channel"] != 1)
                field->Handle({{"op", "rate"}, {"channel", add["channel"]}, {"bitsPerSecond", rate}}, {},
                              nullptr, {});
        }
    } catch (const vqfield::FieldError& e) {
        throw Error(kErrBadValue, "The field \"" + name + "\" cannot be made: " + e.what());
    } catch (const std::exception& e) {
        throw Error(kErrBadValue, "The field \"" + name + "\" is not described well: " + e.what());
    }
    // Registration comes only after every step has succeeded, so a description that fails leaves
    // no field under the name.
    vqfield::RegisterField(name, std::move(field));
}

FieldLinkFactory VqFieldLinkFactory() {
    return [](const std::string& endpoint, const NetworkInterface& ni) -> std::unique_ptr<FieldLink> {
        // Any other endpoint scheme yields nullptr, which SystemImpl::SetOffNet reports as
        // kErrInterfaceNoAnswer.
        if (endpoint.rfind("field:", 0) != 0 && endpoint.rfind("tcp:", 0) != 0) return nullptr;
        return std::make_unique<VqFieldLink>(endpoint, ni.Name());
    };
}

}  // namespace ovx::detail

#endif  // OVX_HAVE_VQFIELD
