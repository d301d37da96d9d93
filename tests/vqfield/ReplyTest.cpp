// What the client makes of a daemon that answers what it should not: every
// reply it cannot use is a FieldError naming the fault, never an exception
// of another kind (which, on the reader's thread, would end the program).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "vqfield/client.h"

using namespace vqfield;

namespace {

// Builds a frame: an 8-byte head holding the text length and then the binary length, each as four
// bytes with the lowest first, followed by the text and the binary. A 300-byte text gives the head
// bytes 2C 01 00 00 and then the binary's four bytes.
std::string Frame(const std::string& text, const std::string& binary = {}) {
    std::string f(8, '\0');
    const std::uint32_t lens[2] = {std::uint32_t(text.size()), std::uint32_t(binary.size())};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) f[std::size_t(4 * k + i)] = char(lens[k] >> (8 * i));
    return f + text + binary;
}

// Keeps calling recv until all n bytes have arrived, moving the pointer past each partial read. It
// returns false as soon as the peer closes (recv gives 0) or recv fails, and Serve takes that as
// the end of the connection.
bool ReadAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// Sends until every byte is out. MSG_NOSIGNAL turns a closed peer into a failed send instead of a
// SIGPIPE, and on that failure the rest is dropped without a report.
void SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t k = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (k <= 0) return;
        at += std::size_t(k);
    }
}

// What the scripted daemon sends for one request: raw bytes (so that a frame
// may break the protocol), then whether it hangs up.
struct Answer {
    // Sent exactly as given, so it may hold several frames, or one that breaks the protocol.
    std::string bytes;
    // When true, Serve shuts the connection down after sending and its thread ends.
    bool hangUp = false;
};

// A daemon that greets as a field does and answers each request from a script.
class ScriptedDaemon {
public:
    // Binds to loopback with port 0 so the system picks a free port, which getsockname then reads
    // back. The backlog is 1 because Serve accepts a single connection. The serving thread starts
    // only once port_ is set.
    explicit ScriptedDaemon(std::function<Answer(std::uint64_t id)> script) : script_(std::move(script)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Both sockets are shut down before the join, so an accept or recv that is blocked in Serve
    // returns and the thread can end. The descriptors are closed only after the join.
    ~ScriptedDaemon() {
        ::shutdown(listen_, SHUT_RDWR);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        if (conn_ >= 0) ::close(conn_);
    }
    // The endpoint text that the tests hand to Connect.
    std::string endpoint() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    // Counts only the requests passed to the script. Hello, cancel, subscribe and unsubscribe are
    // never counted.
    int requests() const { return requests_.load(); }

private:
    // Serves one client, one request frame at a time, until the peer closes, a read fails or a
    // scripted answer hangs up.
    void Serve() {
        conn_ = ::accept(listen_, nullptr, nullptr);
        if (conn_ < 0) return;
        for (;;) {
            unsigned char head[8];
            if (!ReadAll(conn_, head, 8)) return;
            std::uint32_t jl = 0, bl = 0;
            std::memcpy(&jl, head, 4);
            std::memcpy(&bl, head + 4, 4);
            std::string text(jl, '\0'), binary(bl, '\0');
            if (!ReadAll(conn_, text.data(), jl) || !ReadAll(conn_, binary.data(), bl)) return;
            // Parsed without exceptions, so a malformed request cannot end the serving thread by
            // throwing.
            const Json request = Json::parse(text, nullptr, false);
            // Hello always gets the same greeting with id 0, so the client's handshake succeeds in
            // every case and only the scripted reply is at fault.
            if (request.value("op", "") == "hello") {
                SendAll(conn_, Frame(R"({"id":0,"ok":true,"result":{"field":"vqfield","version":1}})"));
                continue;
            }
            // Cancel gets no reply at all.
            if (request.value("op", "") == "cancel") continue;
            // Subscribe and unsubscribe are acknowledged with an empty result under the request's
            // own id, so they never reach the script.
            if (request.value("op", "") == "subscribe" || request.value("op", "") == "unsubscribe") {
                SendAll(conn_, Frame(R"({"id":)" + std::to_string(request.value("id", 0)) +
                                     R"(,"ok":true,"result":{}})"));
                continue;
            }
            ++requests_;
            // The script is given the request id, so it can answer under that id or deliberately
            // under another.
            const Answer answer = script_(request.value("id", std::uint64_t(0)));
            SendAll(conn_, answer.bytes);
            if (answer.hangUp) {
                ::shutdown(conn_, SHUT_RDWR);
                return;
            }
        }
    }

    std::function<Answer(std::uint64_t)> script_;
    int listen_ = -1, port_ = 0;
    // Atomic because Serve sets it on its own thread while the destructor reads it on the test's
    // thread.
    std::atomic<int> conn_{-1};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Wraps a result, given as JSON text, into a successful reply frame for request n.
std::string Ok(std::uint64_t id, const std::string& result) {
    return Frame(R"({"id":)" + std::to_string(id) + R"(,"ok":true,"result":)" + result + "}");
}

// Each case gets a fresh daemon and client. The op must either succeed, when the expected code is
// Code(0), or throw a FieldError with the expected code and a message containing the expected
// words. Any exception of another type escapes and fails the test.
TEST(Reply, WhatTheClientCannotUseIsAFieldErrorNamingTheFault) {
    using Op = std::function<void(Client&)>;
    const Op ping = [](Client& c) { EXPECT_EQ(c.Ping("04A100000001"), "900001013C8A0400"); };
    const Op state = [](Client& c) { c.GetState("04A100000001"); };
    const Op discover = [](Client& c) { c.Discover(); };
    const Op inspect = [](Client& c) { c.Inspect("04A100000001"); };
    const auto id = [](std::uint64_t n) { return std::to_string(n); };
    struct Case {
        const char* fault;
        std::function<Answer(std::uint64_t)> script;
        Op op;
        Code code;  // Code(0): the call succeeds
        const char* says;
    };
    const Case cases[] = {
        {"\"ok\" of another type",
         [&](std::uint64_t n) { return Answer{Frame(R"({"id":)" + id(n) + R"(,"ok":"yes"})")}; }, ping,
         Code::BadValue, "\"ok\" is not true or false"},
        {"a result that is not an object", [&](std::uint64_t n) { return Answer{Ok(n, "[1,2]")}; }, ping,
         Code::BadValue, "\"result\" is not an object"},
        {"a missing member", [&](std::uint64_t n) { return Answer{Ok(n, "{}")}; }, ping, Code::BadValue,
         "\"programId\" is missing"},
        {"a member of another type", [&](std::uint64_t n) { return Answer{Ok(n, R"({"programId":5})")}; },
         ping, Code::BadValue, "\"programId\" is not a text"},
        {"a number out of range", [&](std::uint64_t n) { return Answer{Ok(n, R"({"state":-4})")}; }, state,
         Code::BadValue, "\"state\" is not a whole number from 0"},
        {"a list that is not one", [&](std::uint64_t n) { return Answer{Ok(n, R"({"units":{"a":1}})")}; },
         discover, Code::BadValue, "\"units\" is not a list"},
        {"a unit of the wrong types",
         [&](std::uint64_t n) {
             // The channel is a text where a number is expected, and the failure must name that
             // member.
             return Answer{Ok(n, R"({"units":[{"sarvikId":"04A100000001","channel":"one"}]})")};
         },
         discover, Code::BadValue, "\"channel\" is not a whole number"},
        {"sizes beyond the data",
         [&](std::uint64_t n) {
             // Each of the four parts claims a size far larger than the three binary bytes that
             // actually follow.
             const std::string big = R"({"size":1152921504606846976})";
             return Answer{Frame(R"({"id":)" + id(n) + R"(,"ok":true,"result":{"image":)" + big +
                                     R"(,"eventList":)" + big + R"(,"program":)" + big + R"(,"database":)" +
                                     big + "}}",
                                 "abc")};
         },
         inspect, Code::BadValue, "Short inspection reply"},
        {"an error code that is none of the field's",
         [&](std::uint64_t n) {
             // "exploded" is not one of the field's error codes, so the client cannot map the
             // failure to a Code.
             return Answer{
                 Frame(R"({"id":)" + id(n) + R"(,"ok":false,"code":"exploded","description":"x"})")};
         },
         ping, Code::BadValue, "its error code is not one of the field's"},
        {"a description of another type",
         [&](std::uint64_t n) {
             return Answer{Frame(R"({"id":)" + id(n) + R"(,"ok":false,"code":"refused","description":7})")};
         },
         ping, Code::BadValue, "\"description\" is not a text"},
        {"a frame beyond the bounds",
         [&](std::uint64_t) { return Answer{std::string("\x00\x00\x20\x00\x00\x00\x00\x00", 8) + "{}"}; },
         ping, Code::InterfaceNoAnswer, "sent a frame that cannot be used"},
        {"a text that is not JSON", [&](std::uint64_t) { return Answer{Frame("{not json")}; }, ping,
         Code::InterfaceNoAnswer, "not JSON"},
        {"an error about a frame, then the end",
         [&](std::uint64_t) {
             // The error has a null id, so it answers no request. The hang-up that follows must
             // still surface its description as InterfaceNoAnswer.
             return Answer{
                 Frame(R"({"id":null,"ok":false,"code":"badValue","description":"Bad frame: too big."})"),
                 true};
         },
         ping, Code::InterfaceNoAnswer, "Bad frame: too big."},
        // Frames a request does not wait for are passed over, whatever they hold.
        {"an event of the wrong types before the reply",
         [&](std::uint64_t n) {
             // This unrequested event carries wrongly typed members and must be skipped, so the
             // reply behind it is still read.
             return Answer{Frame(R"({"event":5,"sarvikId":7,"channel":"x"})") +
                           Ok(n, R"({"programId":"900001013C8A0400"})")};
         },
         ping, Code(0), ""},
        {"a keep-alive with counts of the wrong types",
         [&](std::uint64_t n) {
             // A keep-alive for the same id whose counts have the wrong types; the client must
             // pass over it and wait for the real reply.
             return Answer{Frame(R"({"id":)" + id(n) + R"(,"pending":true,"sent":"a","total":-1})") +
                           Ok(n, R"({"programId":"900001013C8A0400"})")};
         },
         ping, Code(0), ""},
        {"a reply whose id is a text",
         [&](std::uint64_t n) {
             // A text id does not match the numeric request id, so this frame is skipped and the
             // proper reply that follows is used.
             return Answer{Frame(R"({"id":")" + id(n) + R"(","ok":true,"result":{}})") +
                           Ok(n, R"({"programId":"900001013C8A0400"})")};
         },
         ping, Code(0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScriptedDaemon daemon(c.script);
        Client client(Connect(daemon.endpoint(), 2000));
        client.OnServicePin([](const UnitView&) {});
        try {
            c.op(client);
            // Reached only when the op did not throw, so it fails every case that expects an
            // error.
            EXPECT_EQ(c.code, Code(0)) << "no error";
        } catch (const FieldError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(Reply, ARequestBeyondTheFrameLimitIsRefusedBeforeItIsSent) {
    ScriptedDaemon daemon([](std::uint64_t n) { return Answer{Ok(n, "{}")}; });
    Client client(Connect(daemon.endpoint(), 2000));
    // One byte over 8 MiB, which is 8388609 bytes, the number the message must contain.
    const Bytes image((8u << 20) + 1, 0x5A);
    try {
        client.LoadImage("04A100000001", image);
        ADD_FAILURE() << "sent";
    } catch (const FieldError& e) {
        EXPECT_EQ(e.code(), Code::BadValue);
        EXPECT_NE(std::string(e.what()).find("8388609 bytes"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("nothing was sent"), std::string::npos) << e.what();
    }
    // The connection serves on.
    client.Wink("04A100000001");
    // Only Wink reached the script, which shows the oversized LoadImage never went onto the
    // connection.
    EXPECT_EQ(daemon.requests(), 1);
}

}  // namespace
