#include "files.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qpicg {

namespace fs = std::filesystem;

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

std::string ErrnoText(int e) {
    return e ? std::generic_category().message(e) : std::string("the system gave no reason");
}

std::string KindName(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "it is a directory";
        case fs::file_type::fifo:
            return "it is a FIFO (named pipe)";
        case fs::file_type::character:
        case fs::file_type::block:
            return "it is a device";
        case fs::file_type::socket:
            return "it is a socket";
        case fs::file_type::not_found:
            return "it does not exist";
        default:
            return "it is not a regular file";
    }
}

enum class Mode { Read, Write };

// The one place a file is opened. Windows: the wide-character name, so that
// any path the host passes opens. Elsewhere: without blocking, so that a FIFO
// put where a file was looked at cannot hang the caller, and only when what
// was opened is a regular file.
FilePtr OpenFile(const std::string& path, Mode mode, std::string* error) {
#if defined(_WIN32)
    std::FILE* f = _wfopen(PathFromUtf8(path).c_str(), mode == Mode::Read ? L"rb" : L"wb");
    if (!f) *error = ErrnoText(errno);
    return FilePtr(f);
#else
    const int flags = (mode == Mode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *error = ErrnoText(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode)    ? KindName(fs::file_type::directory)
                 : S_ISFIFO(st.st_mode) ? KindName(fs::file_type::fifo)
                                        : KindName(fs::file_type::unknown);
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, mode == Mode::Read ? "rb" : "wb");
    if (!f) {
        *error = ErrnoText(errno);
        ::close(fd);
    }
    return FilePtr(f);
#endif
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
    // Windows converts to UTF-16 here and throws on a malformed text; such a
    // text names no file, and the empty path opens nothing.
    try {
        return fs::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::exception&) {
        return fs::path();
    }
}

std::string Utf8(const fs::path& path) {
    try {
        const std::u8string s = path.u8string();
        return std::string(s.begin(), s.end());
    } catch (const std::exception&) {
        return "(a name that is not valid Unicode)";  // Windows: a lone UTF-16 surrogate
    }
}

std::string NotARegularFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(PathFromUtf8(path), ec);
    if (st.type() == fs::file_type::not_found) return KindName(st.type());
    if (ec) return ec.message();
    return st.type() == fs::file_type::regular ? std::string() : KindName(st.type());
}

bool ReadWholeFile(const std::string& path, std::string* content, std::string* error) {
    if (std::string why = NotARegularFile(path); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    const FilePtr f = OpenFile(path, Mode::Read, error);
    if (!f) return false;
    content->clear();
    char buffer[65536];
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
        content->append(buffer, n);
        if (n == sizeof buffer) continue;
        if (std::ferror(f.get())) {
            *error = ErrnoText(errno);
            return false;
        }
        return true;  // end of file
    }
}

bool WriteWholeFile(const std::string& path, std::string_view content, std::string* error) {
    FilePtr f = OpenFile(path, Mode::Write, error);
    if (!f) return false;
    errno = 0;
    // An empty file is opened and closed only: fwrite takes no null buffer.
    if ((!content.empty() && std::fwrite(content.data(), 1, content.size(), f.get()) != content.size()) ||
        std::fflush(f.get()) != 0) {
        *error = ErrnoText(errno);
        return false;
    }
    if (std::fclose(f.release()) != 0) {
        *error = ErrnoText(errno);
        return false;
    }
    return true;
}

}  // namespace qpicg
