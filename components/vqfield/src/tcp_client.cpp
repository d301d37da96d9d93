// The TCP transport: one reader thread takes replies and events off the
// socket; callers wait for their reply in 50 ms slices so progress keeps
// flowing, and give up when the daemon has been silent too long.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

#include "reply.h"
#include "vqfield/client.h"
#include "wire.h"

namespace vqfield {
namespace {

using Clock = std::chrono::steady_clock;
// The daemon sends a keep-alive every 500 ms while a request runs; this much
// silence means it is gone.
constexpr auto kSilence = std::chrono::seconds(5);

struct Reply {
    bool done = false;
    Json json;
    Bytes binary;
    Clock::time_point heard;
    std::uint64_t sent = 0, total = 0;  // the daemon's last report of the request's data
};

class TcpTransport : public Transport {
public:
    explicit TcpTransport(int fd) : fd_(fd) {
        reader_ = std::thread([this] { ReadLoop(); });
    }
    ~TcpTransport() override {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    Json Call(const Json& request, const Bytes& in, Bytes* out, const CallOptions& opts) override {
        std::unique_lock lock(mutex_);
        if (closed_) throw FieldError(Code::InterfaceNoAnswer, ClosedText());
        const std::uint64_t id = nextId_++;
        Json req = request;
        req["id"] = id;
        // The daemon drops a connection that sends a frame beyond the bounds,
        // so such a request never leaves.
        const std::string text = wire::FrameText(req);
        if (text.size() > wire::kMaxJson || in.size() > wire::kMaxBinary)
            throw FieldError(Code::BadValue,
                             "The request carries " + std::to_string(in.size()) + " bytes of data and " +
                                 std::to_string(text.size()) + " bytes of text, over the field's limits of " +
                                 std::to_string(wire::kMaxBinary) + " and " + std::to_string(wire::kMaxJson) +
                                 " bytes; nothing was sent.");
        auto& reply = pending_[id];
        reply.heard = Clock::now();
        lock.unlock();
        if (!Send(text, in)) {
            lock.lock();
            pending_.erase(id);
            throw FieldError(Code::InterfaceNoAnswer, ClosedText());
        }
        lock.lock();
        bool cancelSent = false;
        std::uint64_t reported = 0, reportedTotal = 0;
        for (;;) {
            // A reply that came in before this thread got back to the lock is
            // seen at once, not after a whole slice.
            cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return pending_[id].done || closed_; });
            Reply& r = pending_[id];
            if (r.done) break;
            if (closed_ || Clock::now() - r.heard > kSilence) {
                pending_.erase(id);
                throw FieldError(Code::InterfaceNoAnswer,
                                 closed_ ? ClosedText() : std::string("The field stopped answering."));
            }
            if (opts.cancel && opts.cancel->load() && !cancelSent) {
                cancelSent = true;
                lock.unlock();
                Send({{"op", "cancel"}, {"target", id}}, {});
                lock.lock();
                continue;
            }
            const std::uint64_t sent = r.sent, total = r.total;
            if (opts.transferred && total > 0 && (sent > reported || total != reportedTotal)) {
                reported = sent;
                reportedTotal = total;
                lock.unlock();
                opts.transferred(sent, total);
                lock.lock();
            }
            if (opts.progress) {
                lock.unlock();
                opts.progress();
                lock.lock();
            }
        }
        Reply r = std::move(pending_[id]);
        pending_.erase(id);
        lock.unlock();
        Json result = reply::Result(r.json);
        // All the data reached the unit, though the last report may have been
        // overtaken by the reply.
        if (opts.transferred && reportedTotal > 0 && reported < reportedTotal)
            opts.transferred(reportedTotal, reportedTotal);
        if (out) *out = std::move(r.binary);
        return result;
    }

    void SetEventSink(std::function<void(const Json&)> sink) override {
        const bool on = bool(sink);
        {
            std::lock_guard lock(mutex_);
            sink_ = std::move(sink);
        }
        Call({{"op", on ? "subscribe" : "unsubscribe"}}, {}, nullptr, {});
    }

private:
    bool Send(const Json& j, const Bytes& b) { return Send(wire::FrameText(j), b); }
    bool Send(const std::string& text, const Bytes& b) {
        std::lock_guard lock(writeMutex_);
        return wire::WriteFrame(fd_, text, b);
    }

    // Why calls fail once the reader has stopped. Called with mutex_ held.
    std::string ClosedText() const {
        if (!closedWhy_.empty()) return closedWhy_;
        return "The connection to the field is closed.";
    }

    // Nothing the daemon sends may end this thread with an exception: it
    // would end the program.
    void ReadLoop() {
        Json j;
        Bytes b;
        std::string why, lastError;
        wire::Frame f;
        while ((f = wire::ReadRequest(fd_, &j, &b, &why)) == wire::Frame::Ok) {
            const reply::Heard heard = reply::Sort(j);
            if (heard.kind == reply::Heard::Kind::Event) {
                std::function<void(const Json&)> sink;
                {
                    std::lock_guard lock(mutex_);
                    sink = sink_;
                }
                try {
                    if (sink) sink(j);
                } catch (...) {  // an event the sink cannot use is dropped
                }
                continue;
            }
            if (heard.kind == reply::Heard::Kind::Stray) {
                if (!heard.description.empty()) lastError = heard.description;
                continue;
            }
            std::lock_guard lock(mutex_);
            auto it = pending_.find(heard.id);
            if (it == pending_.end()) continue;
            it->second.heard = Clock::now();
            if (heard.kind == reply::Heard::Kind::Pending) {
                if (heard.counted) {
                    it->second.sent = std::max(it->second.sent, heard.sent);
                    it->second.total = heard.total;
                }
                continue;
            }
            it->second.done = true;
            it->second.json = std::move(j);
            it->second.binary = std::move(b);
            cv_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (f == wire::Frame::OutOfBounds || f == wire::Frame::BadText)
            closedWhy_ =
                "The field sent a frame that cannot be used (" + why + "); the connection is closed.";
        else if (!lastError.empty())
            closedWhy_ = "The field closed the connection: " + lastError;
        closed_ = true;
        cv_.notify_all();
    }

    int fd_;
    std::thread reader_;
    std::mutex mutex_, writeMutex_;
    std::condition_variable cv_;
    std::map<std::uint64_t, Reply> pending_;
    std::uint64_t nextId_ = 1;
    bool closed_ = false;
    std::string closedWhy_;
    std::function<void(const Json&)> sink_;
};

}  // namespace

std::unique_ptr<Transport> ConnectTcp(const std::string& host, int port, int timeoutMs) {
    const std::string where = host + ":" + std::to_string(port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr) != 1)
        throw FieldError(Code::BadValue, "Not an IPv4 address: \"" + host + "\"");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw FieldError(Code::InterfaceNoAnswer, "No socket for " + where + ".");
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        rc = (::poll(&p, 1, timeoutMs) > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
              err == 0)
                 ? 0
                 : -1;
    }
    if (rc < 0) {
        ::close(fd);
        throw FieldError(Code::InterfaceNoAnswer, "No field answers at " + where + ".");
    }
    ::fcntl(fd, F_SETFL, flags);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Something listening is not yet a field: it must answer the greeting, in time.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!wire::WriteFrame(fd, {{"op", "hello"}, {"id", 0}}, {}) ||
        !wire::WaitReadable(fd, std::chrono::milliseconds(timeoutMs))) {
        ::close(fd);
        throw FieldError(Code::InterfaceNoAnswer, "No field answers at " + where + ".");
    }
    Json j;
    Bytes b;
    if (!wire::ReadFrame(fd, &j, &b) || !reply::IsFieldGreeting(j)) {
        ::close(fd);
        throw FieldError(Code::InterfaceNoAnswer, "The endpoint " + where + " is not a VQ field.");
    }
    tv = timeval{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return std::make_unique<TcpTransport>(fd);
}

}  // namespace vqfield
