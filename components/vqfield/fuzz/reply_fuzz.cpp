// Runs the client's side of the protocol over arbitrary bytes standing for
// what a daemon sends: the input is read as a stream of frames, sorted as
// the TCP reader sorts them (events, keep-alives, stray frames, replies),
// and each reply is answered to the next of the client's operations in turn,
// which decodes it. Built as a libFuzzer target with -DVQ_FUZZ=ON and clang;
// otherwise as a driver over files or folders.
//
// Anything but a FieldError escaping is a finding: nothing a daemon answers
// may end the program that asked.
#include <cstdint>
#include <functional>
#include <string>

#include "../src/reply.h"
#include "../src/wire.h"
#include "vqfield/client.h"
#include "vqfield/fuzz_driver.h"

namespace {

using namespace vqfield;

class Replay : public Transport {
public:
    Replay(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next reply of the stream, as TcpTransport::Call makes it; the end
    // of the stream is a closed connection.
    Json Call(const Json&, const Bytes&, Bytes* out, const CallOptions&) override {
        for (;;) {
            Json j;
            Bytes binary;
            if (!Next(&j, &binary)) throw FieldError(Code::InterfaceNoAnswer, "closed");
            const reply::Heard heard = reply::Sort(j);
            if (heard.kind == reply::Heard::Kind::Event) {
                if (sink_) {
                    try {
                        sink_(j);
                    } catch (const FieldError&) {
                    }
                }
                continue;
            }
            if (heard.kind != reply::Heard::Kind::Final) continue;
            Json result = reply::Result(j);
            if (out) *out = std::move(binary);
            return result;
        }
    }
    void SetEventSink(std::function<void(const Json&)> sink) override { sink_ = std::move(sink); }

    bool Greeting() {
        Json j;
        Bytes b;
        return Next(&j, &b) && reply::IsFieldGreeting(j);
    }
    bool Done() const { return size_ < 8; }

private:
    bool Next(Json* j, Bytes* binary) {
        while (size_ >= 8) {
            std::uint32_t jl = 0, bl = 0;
            if (!wire::CheckHead(data_, &jl, &bl).empty()) return Stop();
            Take(8);
            if (jl > size_) return Stop();
            const std::string text(reinterpret_cast<const char*>(data_), jl);
            Take(jl);
            const std::size_t n = std::min<std::size_t>(bl, size_);
            binary->assign(data_, data_ + n);
            Take(n);
            if (wire::ParseText(text, j).empty()) return true;
            return Stop();  // the reader ends the connection on a text it cannot take
        }
        return false;
    }
    bool Stop() {
        size_ = 0;
        return false;
    }
    void Take(std::size_t n) {
        data_ += n;
        size_ -= n;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::function<void(const Json&)> sink_;
};

}  // namespace

void FuzzOne(const std::uint8_t* data, std::size_t size) {
    auto owned = std::make_unique<Replay>(data, size);
    Replay& replay = *owned;
    (void)replay.Greeting();
    Client client(std::move(owned));
    client.OnServicePin([](const UnitView& v) { (void)v.sarvikId.size(); });
    const std::function<void()> operations[] = {
        [&] { (void)client.Units(); },
        [&] { (void)client.Inspect("04A100000001"); },
        [&] { (void)client.AddUnit("900001013C8A0400"); },
        [&] { (void)client.Ping("04A100000001"); },
        [&] { (void)client.Discover(); },
        [&] { (void)client.GetState("04A100000001"); },
        [&] { (void)client.FunctionalBlockCount("04A100000001"); },
        [&] { (void)client.GetFbDisabled("04A100000001", 1); },
        [&] { (void)client.OpenTransfer("04A100000001", 4); },
        [&] { (void)client.RaiseEvent("04A100000001", 3); },
        [&] { (void)client.AdvanceClock("04A100000001", 10); },
        [&] { client.SendFile("04A100000001", 8, Bytes(300, 0), 100, 1); },
    };
    for (std::size_t k = 0; !replay.Done() && k < 64; ++k) {
        try {
            operations[k % std::size(operations)]();
        } catch (const FieldError&) {
        }
    }
}
