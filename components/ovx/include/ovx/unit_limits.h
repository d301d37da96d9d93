// What a VQ can hold, checked by the object server before anything is sent
// to a unit, whichever link carries it (docs/wire.md, "What a unit holds").
#pragma once

#include <cstdint>
#include <string>

namespace ovx {

// The application image: the .apb header and at most 262,144 bytes of body.
inline constexpr std::uint64_t kVqImageMemory = 32 + 262144;
// The event list: at most one 34-byte record per 16-bit event code.
inline constexpr std::uint64_t kVqEventListMemory = 34ull * 65536;
// The interpreted program as sent: at most 64 KiB.
inline constexpr std::uint64_t kVqProgramMemory = 65536;
// The compressed database.
inline constexpr std::uint64_t kVqDatabaseMemory = 1048576;

// The limit for a transfer of `kind` (4 event list, 5 database, 8 program);
// 0 for a kind without one.
std::uint64_t UnitLimitFor(int kind);

// Empty when `size` bytes of `kind` fit a unit, else the description of the
// refusal (what, its size, the limit), as the kErrTooLarge error carries it.
std::string CheckUnitSize(int kind, std::uint64_t size);

// Empty when `path` names an application image a unit could take by its
// size: a regular file (not a folder, a FIFO or a device, which are never
// opened) of at most kVqImageMemory bytes; else what is wrong, naming the
// file. Sets *tooLarge when that is the fault.
std::string CheckImageFile(const std::string& path, bool* tooLarge = nullptr);

}  // namespace ovx
