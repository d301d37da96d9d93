/*
 * Checks whether a unit of a numeric kind, or an application image file on disk, fits in the VQ's
 * memory. Each check returns an empty string when the unit fits and a user-facing message when it
 * does not. UnitLimitFor maps kinds 4, 5 and 8 to their memory constants and every other kind to
 * 0, which CheckUnitSize treats as no limit. KindName and MemoryName supply the matching words for
 * the message.
 */
#include "ovx/unit_limits.h"

#include <sys/stat.h>

namespace ovx {
namespace {

const char* KindName(int kind) {
    switch (kind) {
        case 4:
            return "event list";
        case 5:
            return "compressed database";
        case 8:
            return "interpreted program";
    }
    return "file";
}

const char* MemoryName(int kind) {
    switch (kind) {
        case 4:
            return "event list memory";
        case 5:
            return "database memory";
        case 8:
            return "program memory";
    }
    return "memory";
}

}  // namespace

std::uint64_t UnitLimitFor(int kind) {
    switch (kind) {
        case 4:
            return kVqEventListMemory;
        case 5:
            return kVqDatabaseMemory;
        case 8:
            return kVqProgramMemory;
    }
    return 0;
}

std::string CheckUnitSize(int kind, std::uint64_t size) {
    const std::uint64_t limit = UnitLimitFor(kind);
    // A size equal to the limit passes, and a kind without a limit passes whatever its size.
    if (limit == 0 || size <= limit) return {};
    return std::string("The ") + KindName(kind) + " of " + std::to_string(size) +
           " bytes is larger than the VQ's " + MemoryName(kind) + " of " + std::to_string(limit) +
           " bytes; nothing was sent";
}

std::string CheckImageFile(const std::string& path, bool* tooLarge) {
    // The flag is reset first, so a caller sees true only for the size failure and not for a
    // missing, folder or special file. A null pointer is accepted.
    if (tooLarge) *tooLarge = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "The application image " + path + " does not exist";
    if (S_ISDIR(st.st_mode)) return "The application image " + path + " is a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return "The application image " + path + " is not a regular file (a FIFO, socket or device)";
    // The size is only read after S_ISREG has passed, because only a regular file's st_size is its
    // content length.
    if (std::uint64_t(st.st_size) > kVqImageMemory) {
        if (tooLarge) *tooLarge = true;
        return "The application image " + path + " of " + std::to_string(st.st_size) +
               " bytes is larger than the VQ's application memory of " + std::to_string(kVqImageMemory) +
               " bytes; nothing was sent";
    }
    return {};
}

}  // namespace ovx
