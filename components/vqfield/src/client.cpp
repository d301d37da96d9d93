/*
 * Turns each Client method into a JSON request naming an "op", passes it with any request bytes to
 * a Transport, and decodes the reply's members with the reply helpers, which throw FieldError for
 * a member of the wrong type. Connect picks the transport from the endpoint text: an in-process
 * one that hands requests straight to Field::Handle, or a TCP one. SendFile builds on
 * OpenTransfer, Write and Close, retrying transient failures step by step and aborting the
 * transfer on any failure.
 */
#include "vqfield/client.h"

#include "reply.h"
#include "vqfield/apb.h"

namespace vqfield {
namespace {

constexpr std::int64_t kInt32Max = 2147483647;

// A unit as a reply or an event describes it; members of the wrong type are
// a FieldError, as for every reply.
UnitView ViewOf(const Json& j) {
    UnitView v;
    v.sarvikId = reply::TextOr(j, "sarvikId", "");
    v.programId = reply::TextOr(j, "programId", "");
    v.channel = int(reply::IntegerOr(j, "channel", 1, 65535, 1));
    v.configured = reply::BooleanOr(j, "configured", false);
    v.commissioned = reply::BooleanOr(j, "commissioned", false);
    // kInt32Max as the upper bound keeps the int conversion exact; channel likewise stays within 1
    // to 65535.
    v.state = int(reply::IntegerOr(j, "state", 0, kInt32Max, 0));
    v.raw = j;
    return v;
}

std::vector<UnitView> ViewsOf(const Json& result) {
    std::vector<UnitView> out;
    for (const auto& u : reply::Array(result, "units")) out.push_back(ViewOf(u));
    return out;
}

class InProcessTransport : public Transport {
public:
    explicit InProcessTransport(std::shared_ptr<Field> field) : field_(std::move(field)) {}
    // Clearing the sink on destruction removes the subscription, so the field does not go on
    // calling into a client that no longer exists.
    ~InProcessTransport() override { SetEventSink({}); }

    Json Call(const Json& request, const Bytes& in, Bytes* out, const CallOptions& opts) override {
        return field_->Handle(request, in, out, opts);
    }
    void SetEventSink(std::function<void(const Json&)> sink) override {
        // At most one subscription per transport: the old one is dropped before a new one is made,
        // and an empty sink leaves none.
        if (token_) field_->Unsubscribe(token_);
        token_ = 0;
        if (sink) token_ = field_->Subscribe(std::move(sink));
    }

private:
    std::shared_ptr<Field> field_;
    int token_ = 0;
};

}  // namespace

std::unique_ptr<Transport> ConnectInProcess(std::shared_ptr<Field> field) {
    return std::make_unique<InProcessTransport>(std::move(field));
}

std::unique_ptr<Transport> ConnectTcp(const std::string& host, int port, int timeoutMs);  // tcp_client.cpp

std::unique_ptr<Transport> Connect(const std::string& endpoint, int connectTimeoutMs) {
    if (endpoint.rfind("field:", 0) == 0) {
        auto field = FindField(endpoint.substr(6));
        if (!field) throw FieldError(Code::InterfaceNoAnswer, "No field answers at " + endpoint + ".");
        return ConnectInProcess(field);
    }
    if (endpoint.rfind("tcp:", 0) == 0) {
        const std::string rest = endpoint.substr(4);
        // The last colon splits host from port, so a host with colons works: "tcp:::1:4000" gives
        // host "::1" and port 4000.
        const auto colon = rest.rfind(':');
        int port = 0;
        try {
            // A port that std::stoi cannot read leaves port at 0, which the range check below
            // refuses as BadValue.
            if (colon != std::string::npos) port = std::stoi(rest.substr(colon + 1));
        } catch (...) {
        }
        if (colon == std::string::npos || port <= 0 || port > 65535)
            throw FieldError(Code::BadValue, "Not a TCP endpoint: \"" + endpoint + "\"");
        return ConnectTcp(rest.substr(0, colon), port, connectTimeoutMs);
    }
    throw FieldError(Code::BadValue, "Unknown endpoint \"" + endpoint + "\"");
}

Client::Client(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

Json Client::Call(const Json& request, const Bytes& in, Bytes* out, const CallOptions& opts) {
    return transport_->Call(request, in, out, opts);
}

std::vector<UnitView> Client::Units() {
    return ViewsOf(Call({{"op", "status"}}));
}

UnitMemory Client::Inspect(const std::string& sarvikId) {
    Bytes all;
    const Json j = Call({{"op", "inspect"}, {"sarvikId", sarvikId}}, {}, &all);
    UnitMemory m;
    m.unit = ViewOf(j);
    // The reply's bytes hold the memories back to back in the order listed, and each one's "size"
    // cuts the next slice. With sizes 10, 0, 4 and 2 over 16 bytes: image is bytes 0 to 9,
    // eventList empty, program 10 to 13, database 14 and 15.
    std::size_t at = 0;
    for (auto [key, dest] : {std::pair{"image", &m.image}, std::pair{"eventList", &m.eventList},
                             std::pair{"program", &m.program}, std::pair{"database", &m.database}}) {
        const auto n = std::size_t(reply::Integer(reply::Object(j, key), "size", 0, INT64_MAX));
        // Compares n with the bytes left rather than at + n with the total, so a huge size cannot
        // overflow.
        if (n > all.size() - at) throw FieldError(Code::BadValue, "Short inspection reply.");
        dest->assign(all.begin() + at, all.begin() + at + n);
        at += n;
    }
    return m;
}

std::string Client::AddUnit(const std::string& programId, int channel, const std::string& sarvikId,
                            const Bytes& image) {
    Json req{{"op", "add"}, {"channel", channel}};
    // An omitted programId or sarvikId is left for the field to choose; the image goes as the
    // request's bytes.
    if (!programId.empty()) req["programId"] = programId;
    if (!sarvikId.empty()) req["sarvikId"] = sarvikId;
    return reply::Text(Call(req, image), "sarvikId");
}
void Client::RemoveUnit(const std::string& id) { Call({{"op", "remove"}, {"sarvikId", id}}); }
void Client::Break(const std::string& id, const Json& faults) {
    // Starts from the fault keys, so any "op" or "sarvikId" among them is overwritten.
    Json req = faults;
    req["op"] = "break";
    req["sarvikId"] = id;
    Call(req);
}
void Client::Repair(const std::string& id) { Call({{"op", "repair"}, {"sarvikId", id}}); }
void Client::SetRate(int channel, std::uint64_t bps) { Call({{"op", "rate"}, {"channel", channel}, {"bitsPerSecond", bps}}); }
void Client::SetAnswerTimeout(int ms) { Call({{"op", "settings"}, {"answerTimeoutMs", ms}}); }
void Client::PressServicePin(const std::string& id) { Call({{"op", "pin"}, {"sarvikId", id}}); }
void Client::OnServicePin(std::function<void(const UnitView&)> sink) {
    if (!sink) return transport_->SetEventSink({});
    transport_->SetEventSink([sink = std::move(sink)](const Json& ev) {
        // The object check comes first because Json::value throws on a non-object; a missing
        // "event" member compares as null and is ignored. A servicePin event with members of the
        // wrong type throws FieldError out of the sink.
        if (ev.is_object() && ev.value("event", Json()) == "servicePin") sink(ViewOf(ev));
    });
}

std::string Client::Ping(const std::string& id, const CallOptions& o) {
    return reply::Text(Call({{"op", "ping"}, {"sarvikId", id}}, {}, nullptr, o), "programId");
}
std::vector<UnitView> Client::Discover(const CallOptions& o) {
    return ViewsOf(Call({{"op", "discover"}}, {}, nullptr, o));
}
void Client::LoadImage(const std::string& id, const Bytes& apb, const CallOptions& o) {
    Call({{"op", "loadImage"}, {"sarvikId", id}}, apb, nullptr, o);
}
void Client::LoadDefaults(const std::string& id, int how, const CallOptions& o) {
    Call({{"op", "loadDefaults"}, {"sarvikId", id}, {"how", how}}, {}, nullptr, o);
}
void Client::Commission(const std::string& id, const CallOptions& o) {
    Call({{"op", "commission"}, {"sarvikId", id}}, {}, nullptr, o);
}
int Client::GetState(const std::string& id, const CallOptions& o) {
    return int(reply::Integer(Call({{"op", "getState"}, {"sarvikId", id}}, {}, nullptr, o), "state", 0, kInt32Max));
}
void Client::SetState(const std::string& id, int state, const CallOptions& o) {
    Call({{"op", "setState"}, {"sarvikId", id}, {"state", state}}, {}, nullptr, o);
}
void Client::Wink(const std::string& id, const CallOptions& o) { Call({{"op", "wink"}, {"sarvikId", id}}, {}, nullptr, o); }
int Client::FunctionalBlockCount(const std::string& id, const CallOptions& o) {
    return int(reply::Integer(Call({{"op", "fbCount"}, {"sarvikId", id}}, {}, nullptr, o), "count", 0, kInt32Max));
}
int Client::GetFbDisabled(const std::string& id, int index, const CallOptions& o) {
    return int(reply::Integer(Call({{"op", "getFb"}, {"sarvikId", id}, {"index", index}}, {}, nullptr, o), "disabled",
                              0, 1));
}
void Client::SetFbDisabled(const std::string& id, int index, int disabled, const CallOptions& o) {
    Call({{"op", "setFb"}, {"sarvikId", id}, {"index", index}, {"disabled", disabled}}, {}, nullptr, o);
}
std::uint32_t Client::OpenTransfer(const std::string& id, int kind, const CallOptions& o) {
    // Bounds of 0 to 4294967295 make the uint32 conversion exact.
    return std::uint32_t(reply::Integer(Call({{"op", "openTransfer"}, {"sarvikId", id}, {"kind", kind}}, {}, nullptr, o),
                                        "transferId", 0, 4294967295));
}
void Client::Write(std::uint32_t t, const Bytes& bytes, const CallOptions& o) {
    Call({{"op", "write"}, {"transferId", t}}, bytes, nullptr, o);
}
void Client::Close(std::uint32_t t, const CallOptions& o) { Call({{"op", "close"}, {"transferId", t}}, {}, nullptr, o); }
bool Client::RaiseEvent(const std::string& id, int code, const CallOptions& o) {
    return reply::Boolean(Call({{"op", "event"}, {"sarvikId", id}, {"code", code}}, {}, nullptr, o), "handled");
}
void Client::WriteInput(const std::string& id, const std::string& name, std::int32_t value, const CallOptions& o) {
    Call({{"op", "writeInput"}, {"sarvikId", id}, {"name", name}, {"value", value}}, {}, nullptr, o);
}
std::int64_t Client::AdvanceClock(const std::string& id, std::int64_t ms) {
    const Json j = Call({{"op", "advance"}, {"sarvikId", id}, {"ms", ms}});
    const auto clock = j.find("clockMs");
    // A missing or null clockMs means the unit has no program and gives -1; any other value must
    // be a non-negative integer.
    return clock == j.end() || clock->is_null() ? -1 : reply::Integer(j, "clockMs", 0, INT64_MAX);
}
void Client::Abort(std::uint32_t t) noexcept {
    // Every failure is swallowed so SendFile can call this while its own exception is on the way
    // out.
    try {
        Call({{"op", "abort"}, {"transferId", t}});
    } catch (...) {
    }
}

void Client::SendFile(const std::string& id, int kind, const Bytes& bytes, std::size_t chunkSize, int chunkRetries,
                      const CallOptions& opts) {
    // A chunk size of 0 would never advance the loop below.
    if (chunkSize == 0) throw FieldError(Code::BadValue, "Chunk size 0.");
    // Runs step up to chunkRetries + 1 times: with chunkRetries 1, a Busy followed by a second
    // Busy throws the second. Aborted counts as transient only while the cancel flag is not set,
    // so a cancelled call is never retried; progress is called before each new attempt.
    auto retried = [&](auto&& step) {
        for (int attempt = 0;; ++attempt) {
            try {
                return step();
            } catch (const FieldError& e) {
                const bool cancelled = opts.cancel && opts.cancel->load();
                const bool transient = e.code() == Code::Busy || e.code() == Code::NoAnswer || e.code() == Code::Aborted;
                if (cancelled || !transient || attempt >= chunkRetries) throw;
                if (opts.progress) opts.progress();
            }
        }
    };
    // The open is retried too; once it succeeds, every failure below aborts this transfer before
    // rethrowing.
    const std::uint32_t t = retried([&] { return OpenTransfer(id, kind, opts); });
    try {
        for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
            const Bytes chunk(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + chunkSize));
            // Reported as part of the whole file; a chunk sent again does not
            // move the count back.
            CallOptions chunkOpts = opts;
            std::uint64_t reached = at;
            if (opts.transferred)
                chunkOpts.transferred = [&](std::uint64_t sent, std::uint64_t) {
                    // reached starts at the chunk's offset and only grows. A retried Write reports
                    // from 0 again, so counts that do not pass reached are dropped: for a 300-byte
                    // file in chunks of 100, the second chunk reporting 50 and then, after a
                    // retry, 20 gives 150 and then nothing.
                    if (at + sent <= reached) return;
                    reached = at + sent;
                    opts.transferred(reached, bytes.size());
                };
            retried([&] { Write(t, chunk, chunkOpts); });
            // If the transport reported less than the whole chunk, or nothing, the chunk's end is
            // reported now, so each chunk closes at an exact count: 200 after the second chunk
            // above.
            if (opts.transferred && reached < at + chunk.size()) {
                reached = at + chunk.size();
                opts.transferred(reached, bytes.size());
            }
            if (opts.progress) opts.progress();
        }
        retried([&] { Close(t, opts); });
    } catch (...) {
        Abort(t);
        throw;
    }
}

}  // namespace vqfield
