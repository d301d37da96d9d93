// The six entry points. One compressed file is open at a time; its records
// are kept in memory and written, verified and moved into place only when
// the run closes with status 0. The side files .lst and .log are written as
// the run goes, .err when it fails.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "Compressor.h"
#include "FileBuilder.h"
#include "ns2vq/ns2vq.h"
#include "ns2vq/q70.h"

namespace ns2vq {
namespace {

namespace fs = std::filesystem;

// Downloads accept only kind 5, a compressed database; the chunk size and retry count are handed
// to SendFileToDevice as they stand.
constexpr std::uint32_t kDownloadKind = 5;
constexpr std::size_t kDownloadChunk = 1024;
constexpr int kDownloadChunkRetries = 3;

std::string Hex(std::uint16_t status) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", status);
    return buf;
}

// Hex, decimal and, for the library's own codes, the StatusName name: 0x2007 becomes "0x2007
// (8199)" followed by its N2VSTS_ name; an unknown code ends at the parenthesis.
std::string StatusText(std::uint16_t status) {
    const char* name = StatusName(status);
    return Hex(status) + " (" + std::to_string(status) + ")" + (name ? std::string(" ") + name : "");
}

// One run from OpenCompressedFile to CloseCompressedFile. It exists even when Open refuses the
// creator or version, so Close can still file the verdict.
struct Run {
    std::string target;
    std::string temp;  // the finished file on its way to the target; empty before the close
    std::string creator;
    std::uint32_t major = 0, minor = 0;
    std::unique_ptr<Compressor> compressor;
    // Fail never overwrites it; once set, every later add is refused and Close will not write the
    // target.
    std::optional<Verdict> failure;  // the first verdict that was not 0
    bool channelsRead = false;
    std::ofstream lst, log;
};

class Library {
public:
    static Library& Instance() {
        static Library library;
        return library;
    }

    void Attach(std::shared_ptr<ovx::System> system) {
        std::lock_guard lock(mutex_);
        system_ = std::move(system);
    }

    std::uint32_t Open(const char* path, const char* creator, std::uint32_t major, std::uint32_t minor);
    std::uint32_t Close(std::uint32_t status);
    std::uint32_t AddVq(const char* name, std::uint32_t handle, std::uint32_t flags);
    std::uint32_t AddRouter(const char* name, std::uint16_t handle, std::uint32_t flags);
    std::uint32_t AddDevice(const char* name, std::uint32_t handle, std::uint32_t flags);
    std::uint32_t Download(const char* path, std::uint32_t kind, std::uint32_t handle);
    std::uint32_t DownloadOnce(const char* path, std::uint32_t kind, std::uint32_t handle,
                               std::string* reason);
    std::string LastDownloadReason() {
        std::lock_guard lock(mutex_);
        return downloadReason_;
    }

private:
    template <class Details, class Fetch, class Add>
    std::uint32_t AddObject(const char* call, const char* name, std::uint32_t handle, std::uint32_t flags,
                            Fetch fetch, Add add);
    std::uint16_t Fail(Verdict v);
    // Callers hold mutex_. Lines end in CR LF; nothing is logged when there is no run or the log
    // could not be opened.
    void Log(const std::string& line) {
        if (run_ && run_->log.is_open()) run_->log << line << "\r\n";
    }
    bool Channels(std::string* why);
    std::uint16_t WriteTarget(std::string* why);
    void WriteErr(std::uint16_t status);

    std::mutex mutex_;
    std::shared_ptr<ovx::System> system_;
    std::unique_ptr<Run> run_;
    bool open_ = false;
    std::string downloadReason_;  // of the last download that failed
};

// Returns the verdict's status so callers can write return Fail(...); the verdict is stored only
// when the run has none yet.
std::uint16_t Library::Fail(Verdict v) {
    Log("  refused: " + StatusText(v.status) + ": " + v.conflict);
    if (run_ && !run_->failure) run_->failure = v;
    return v.status;
}

std::uint32_t Library::Open(const char* path, const char* creator, std::uint32_t major, std::uint32_t minor) {
    std::lock_guard lock(mutex_);
    // A second Open is refused before run_ is touched, so the open run, its side files and its
    // verdict stay as they are.
    if (open_) return N2VSTS_BAD_PARMS;  // one file at a time; the open one stays as it is
    // Drops a run left by a refused Open; with a null or empty path the call then returns with no
    // run at all, and Close answers N2VSTS_BAD_PARMS.
    run_.reset();
    if (!path || !*path) return N2VSTS_BAD_PARMS;
    run_ = std::make_unique<Run>();
    Run& run = *run_;
    run.target = path;
    run.creator = creator ? creator : "";
    run.major = major;
    run.minor = minor;
    std::error_code ec;
    fs::remove(run.target + kSideFileErr, ec);  // an older run's verdict must not be filed with this one
    // Both side files are truncated before the argument checks, so even a refused Open leaves a
    // log naming its arguments.
    run.log.open(run.target + kSideFileLog, std::ios::binary | std::ios::trunc);
    run.lst.open(run.target + kSideFileList, std::ios::binary | std::ios::trunc);
    Log("OpenCompressedFile \"" + run.target + "\" creator \"" + run.creator + "\" version " +
        std::to_string(major) + "." + std::to_string(minor));

    const std::string file = "the file \"" + run.target + "\"";
    if (run.creator != kQ70Creator)
        return Fail({N2VSTS_BAD_PARMS, file, "creator \"" + run.creator + "\" is not " + kQ70Creator});
    if (major != kQ70WrittenMajor)
        return Fail({N2VSTS_NOT_IMPLEMENTED, file,
                     "major database version " + std::to_string(major) + "; this library writes version " +
                         std::to_string(kQ70WrittenMajor)});
    // A probe beside the target proves the folder is writable. It is removed
    // at once: the finished file gets its own temporary file only when the
    // run closes, so a run killed while walking leaves nothing behind.
    std::string probe = run.target + ".tmpXXXXXX";
    // mkstemp replaces the trailing XXXXXX in place and creates the file exclusively, so the probe
    // never overwrites an existing file.
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return Fail({N2VSTS_BAD_PARMS, file,
                     "cannot create a temporary file beside it: " + std::string(std::strerror(errno))});
    ::close(fd);
    ::unlink(probe.c_str());
    // A compressor with no channel ids; Channels replaces it with one built from the database's
    // channel ids when the first object arrives.
    run.compressor = std::make_unique<Compressor>(std::vector<int>{});
    open_ = true;
    Log("  opened");
    return N2VSTS_OK;
}

bool Library::Channels(std::string* why) {
    // Callers hold mutex_ and have a run. The comma expressions set why and return false in one
    // statement.
    if (!system_) return *why = "no network database is attached", false;
    if (run_->channelsRead) return true;
    // Channels are read once per file, when the first object arrives.
    try {
        // Replacing the compressor loses nothing: an earlier add could only have returned before
        // this point, and each such return recorded a failure that refuses every later add.
        run_->compressor = std::make_unique<Compressor>(system_->ChannelIds());
    } catch (const std::exception& e) {
        return *why = std::string("the database's channels cannot be read: ") + e.what(), false;
    }
    run_->channelsRead = true;
    return true;
}

template <class Details, class Fetch, class Add>
std::uint32_t Library::AddObject(const char* call, const char* name, std::uint32_t handle,
                                 std::uint32_t flags, Fetch fetch, Add add) {
    std::lock_guard lock(mutex_);
    if (!open_) return N2VSTS_BAD_PARMS;
    const std::string shown = name ? name : "(null)";
    // Only the low 16 bits of flags are printed; flags 0x10101 logs as "0x0101 (and high bits)".
    Log(std::string(call) + " \"" + shown + "\" handle " + std::to_string(handle) + " flags " +
        Hex(flags & 0xFFFF) + (flags > 0xFFFF ? " (and high bits)" : ""));
    const std::string object = "\"" + shown + "\" (handle " + std::to_string(handle) + ")";
    // This refusal is logged but does not replace the stored verdict, which stays the first one.
    if (run_->failure)
        return Fail({N2VSTS_BAD_PARMS, object,
                     "the file already failed with " + StatusText(run_->failure->status) +
                         "; nothing more is added"});
    if (!name || !*name) return Fail({N2VSTS_BAD_PARMS, object, "no name"});
    std::string why;
    if (!Channels(&why)) return Fail({N2VSTS_BAD_PARMS, object, why});
    Details details;
    try {
        details = fetch(*system_);
    } catch (const ovx::Error& e) {
        return Fail({N2VSTS_BAD_PARMS, object, "not found in the database: " + e.description()});
    } catch (const std::exception& e) {
        return Fail({N2VSTS_BAD_PARMS, object, std::string("the database cannot be read: ") + e.what()});
    }
    // A handle whose database name differs from the name passed in, even only in case, is refused.
    if (details.name != name)
        return Fail({N2VSTS_BAD_PARMS, object, "the database names this handle \"" + details.name + "\""});
    Verdict v = add(*run_->compressor, details);
    if (!v) return Fail(v);
    Log("  accepted: " + Compressor::Describe(details));
    const char* kind = "device";
    // The list file names each object by the record type the compressor chose for it; Repeat keeps
    // the word device.
    switch (run_->compressor->LastType()) {
        case RecordType::Vq:
            kind = "VQ";
            break;
        case RecordType::NearDevice:
            kind = "near device";
            break;
        case RecordType::Router:
            kind = "router";
            break;
        case RecordType::FarDevice:
            kind = "far device";
            break;
        case RecordType::Repeat:
            break;
    }
    if (run_->lst.is_open()) run_->lst << kind << ": " << name << " (handle " << handle << ")\r\n";
    return N2VSTS_OK;
}

std::uint32_t Library::AddVq(const char* name, std::uint32_t handle, std::uint32_t flags) {
    return AddObject<ovx::DeviceDetails>(
        "AddVqDevice", name, handle, flags, [&](ovx::System& s) { return s.DeviceByHandle(handle); },
        [&](Compressor& c, const ovx::DeviceDetails& d) { return c.AddVq(d, flags); });
}

std::uint32_t Library::AddDevice(const char* name, std::uint32_t handle, std::uint32_t flags) {
    return AddObject<ovx::DeviceDetails>(
        "AddDevice", name, handle, flags, [&](ovx::System& s) { return s.DeviceByHandle(handle); },
        [&](Compressor& c, const ovx::DeviceDetails& d) { return c.AddDevice(d, flags); });
}

// The 16-bit handle is cast to std::int16_t for RouterByHandle, so handles above 32767 arrive
// negative, 65535 as -1.
std::uint32_t Library::AddRouter(const char* name, std::uint16_t handle, std::uint32_t flags) {
    return AddObject<ovx::RouterDetails>(
        "AddRouter", name, handle, flags,
        [&](ovx::System& s) { return s.RouterByHandle(static_cast<std::int16_t>(handle)); },
        [&](Compressor& c, const ovx::RouterDetails& r) { return c.AddRouter(r, flags); });
}

// Writes the finished file into the temporary file, reads it back, and
// renames it over the target. Returns 0 or the reason it could not.
std::uint16_t Library::WriteTarget(std::string* why) {
    // Callers hold mutex_, have blocked the interrupt signals and have a run without a failure.
    Run& run = *run_;
    const detail::Payload payload = run.compressor->Payload();
    const bytes::Buffer file =
        detail::BuildFile(run.creator, run.major, run.minor, run.compressor->Sections(), payload);
    std::string tmpl = run.target + ".tmpXXXXXX";
    // The temporary file sits beside the target so the rename below stays on one filesystem and
    // replaces the target in one step; run.temp is set only once the file exists, so Close removes
    // only what was created.
    const int created = mkstemp(tmpl.data());
    if (created < 0)
        return *why = "cannot create a temporary file beside it: " + std::string(std::strerror(errno)),
               N2VSTS_FILE_INTEGRITY;
    ::close(created);
    run.temp = tmpl;
    Log("  writing to \"" + run.temp + "\"");
    {
        std::ofstream out(run.temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        out.flush();
        if (!out) return *why = "cannot write \"" + run.temp + "\"", N2VSTS_FILE_INTEGRITY;
    }
    // The data is pushed to disk with fsync before the rename; a failure to open or sync here is
    // not reported.
    if (const int fd = ::open(run.temp.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // VerifyFile rereads the file from disk and checks it fully; its status, such as
    // N2VSTS_FILE_CHECKSUM, becomes the run's status.
    if (ReadResult r = VerifyFile(run.temp); !r)
        return *why = "the written file does not read back: " + r.reason, r.status;
    // The finished file gets the mode a newly created file would have, or the
    // mode of the file it replaces.
    struct stat st {};
    mode_t mode;
    // A replaced target passes on its permission bits, setuid, setgid and sticky included, through
    // the 07777 mask.
    if (::stat(run.target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored at once; with umask
        // 022 a new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(run.temp.c_str(), mode);
    std::error_code ec;
    // Until this rename succeeds the target is untouched.
    fs::rename(run.temp, run.target, ec);
    if (ec) return *why = "cannot move the file into place: " + ec.message(), N2VSTS_FILE_INTEGRITY;
    Log("  wrote " + std::to_string(file.size()) + " bytes (" + std::to_string(run.compressor->Sections()) +
        " sections, " + std::to_string(run.compressor->Devices()) + " devices, " +
        std::to_string(run.compressor->Routers()) + " routers; " +
        std::to_string(payload.bytes.size() + kQ70HeaderSize) + " bytes expanded)");
    return N2VSTS_OK;
}

void Library::WriteErr(std::uint16_t status) {
    std::ofstream err(run_->target + kSideFileErr, std::ios::binary | std::ios::trunc);
    if (!err) return;
    err << "Status: " << StatusText(status) << "\r\n";
    // The stored verdict's object and conflict are written only when it produced this status; a
    // status the caller chose, with no refusal behind it, is filed as the caller's.
    const Verdict* v = run_->failure && run_->failure->status == status ? &*run_->failure : nullptr;
    if (v) {
        err << "Object: " << v->object << "\r\n";
        err << "Conflicts with: " << v->conflict << "\r\n";
    } else {
        err << "Object: none\r\n";
        err << "Conflicts with: nothing; the caller ended the run with this status\r\n";
    }
}

std::uint32_t Library::Close(std::uint32_t statusIn) {
    std::lock_guard lock(mutex_);
    // Keyed on run_, not open_, so a run Open refused still closes: its verdict goes to .err and
    // the run is discarded.
    if (!run_) return N2VSTS_BAD_PARMS;
    // Only the low 16 bits count: 0x00012007 is taken as 0x2007, and 0x00010000 as 0, which asks
    // for the file.
    std::uint16_t status = static_cast<std::uint16_t>(statusIn & 0xFFFF);
    Log("CloseCompressedFile with status " + StatusText(status));
    // A run the library refused is never turned into a file, whatever the caller says.
    if (status == N2VSTS_OK && run_->failure) {
        status = run_->failure->status;
        Log("  the file already failed with " + StatusText(status) + "; the target is not replaced");
    }
    if (status == N2VSTS_OK && open_) {
        // An interrupt while the temporary file exists would leave it behind:
        // held back until it is renamed into place or removed.
        sigset_t interrupts, previous;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        sigaddset(&interrupts, SIGHUP);
        // The mask applies to the calling thread only; a signal that arrives meanwhile stays
        // pending and is delivered once the previous mask is restored after cleanup.
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
        std::string why;
        status = WriteTarget(&why);
        if (status != N2VSTS_OK && !run_->temp.empty()) {
            std::error_code ec;
            fs::remove(run_->temp, ec);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // A write failure becomes the run's verdict, so WriteErr finds it and names the target and
        // the reason.
        if (status != N2VSTS_OK) Fail({status, "the file \"" + run_->target + "\"", why});
    }
    if (status != N2VSTS_OK) {
        if (!run_->temp.empty()) {
            std::error_code ec;
            fs::remove(run_->temp, ec);
        }
        Log("  the target is left as it was");
        WriteErr(status);
    }
    // Every path ends here: the side files close, the run is discarded and a new Open is allowed,
    // whatever the status.
    run_->lst.close();
    run_->log.close();
    run_.reset();
    open_ = false;
    return status;
}

// DownloadOnce runs without the lock; only storing the reason takes it, and a success clears the
// reason of an earlier failure.
std::uint32_t Library::Download(const char* path, std::uint32_t kind, std::uint32_t handle) {
    std::string reason;
    const std::uint32_t status = DownloadOnce(path, kind, handle, &reason);
    std::lock_guard lock(mutex_);
    downloadReason_ = status == N2VSTS_OK ? std::string() : reason;
    return status;
}

std::uint32_t Library::DownloadOnce(const char* path, std::uint32_t kind, std::uint32_t handle,
                                    std::string* reason) {
    // A null path or any kind but 5 is refused before the database or the file is touched.
    if (!path || kind != kDownloadKind) {
        *reason =
            !path ? "no file was named" : "kind " + std::to_string(kind) + " is not 5, a compressed database";
        return N2VSTS_BAD_PARMS;
    }
    std::shared_ptr<ovx::System> system;
    {
        std::lock_guard lock(mutex_);
        // The database is copied under the lock and the lock released, so a long transfer does not
        // hold up the other calls, and the shared_ptr keeps this System alive even if
        // AttachDatabase detaches it meanwhile.
        system = system_;
    }
    if (!system) {
        *reason = "no database is attached";
        return N2VSTS_BAD_PARMS;
    }
    bytes::Buffer data;
    if (ReadResult r = LoadFileBytes(path, &data); !r) {
        *reason = r.reason;
        return r.status;
    }
    // Only a sound file goes into a VQ.
    if (ReadResult r = ReadFile(data.data(), data.size()); !r) {
        *reason = r.reason;
        return r.status;
    }
    try {
        system->SendFileToDevice(handle, static_cast<int>(kind), data, kDownloadChunk, kDownloadChunkRetries);
    } catch (const ovx::Error& e) {
        *reason = e.description();
        // The error's low 16 bits become the result; one whose low bits are 0, such as 0x00010000,
        // returns 0xFFFF so it never reads as success.
        const std::uint32_t low = e.code() & 0xFFFF;
        return low ? low : 0xFFFF;
    } catch (const std::exception& e) {
        *reason = e.what();
        return 0xFFFF;
    }
    return N2VSTS_OK;
}

}  // namespace

void AttachDatabase(std::shared_ptr<ovx::System> system) {
    Library::Instance().Attach(std::move(system));
}
std::uint32_t OpenCompressedFile(const char* path, const char* creator, std::uint32_t major,
                                 std::uint32_t minor) {
    return Library::Instance().Open(path, creator, major, minor);
}
std::uint32_t CloseCompressedFile(std::uint32_t status) {
    return Library::Instance().Close(status);
}
std::uint32_t AddVqDevice(const char* name, std::uint32_t handle, std::uint32_t flags) {
    return Library::Instance().AddVq(name, handle, flags);
}
std::uint32_t AddRouter(const char* name, std::uint16_t handle, std::uint32_t flags) {
    return Library::Instance().AddRouter(name, handle, flags);
}
std::uint32_t AddDevice(const char* name, std::uint32_t handle, std::uint32_t flags) {
    return Library::Instance().AddDevice(name, handle, flags);
}
std::uint32_t DownloadCompressedFile(const char* path, std::uint32_t kind, std::uint32_t handle) {
    return Library::Instance().Download(path, kind, handle);
}

// The reason is fetched once under the lock, so the returned length belongs to the text copied:
// with a 40-byte reason and size 16, 15 bytes and a NUL are written and 40 is returned, and a
// caller can retry with 41.
std::uint32_t GetLastDownloadReason(char* text, std::uint32_t size) {
    const std::string reason = Library::Instance().LastDownloadReason();
    if (text && size > 0) {
        const std::size_t n = std::min<std::size_t>(reason.size(), size - 1);
        std::memcpy(text, reason.data(), n);
        text[n] = '\0';
    }
    return static_cast<std::uint32_t>(reason.size());
}

}  // namespace ns2vq
