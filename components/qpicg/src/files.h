// The compiler's files, named by UTF-8 paths on every platform: a host
// passes UTF-8 across the plug-in boundary, and Windows would read a narrow
// path in the ANSI code page. Nothing here throws for a file-system fault,
// and nothing waits on a FIFO or a device.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qpicg {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8(const std::filesystem::path& path);

// Reads a whole regular file (a link is followed). False with *error, a
// short reason such as "it is a directory" or "Input/output error", when the
// path names anything else or a read fails on the way.
bool ReadWholeFile(const std::string& path, std::string* content, std::string* error);

// Creates or truncates the regular file `path` and writes `content`, checking
// every write and the close. False with *error.
bool WriteWholeFile(const std::string& path, std::string_view content, std::string* error);

// What kind of file `path` names when it is not a regular file ("a directory",
// "a FIFO", ...), or the reason it cannot be looked at; empty for a regular file.
std::string NotARegularFile(const std::string& path);

}  // namespace qpicg
