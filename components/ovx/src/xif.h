// External interface files: the .xif text and its .xfb companion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"

namespace ovx::detail {

struct XifInterface {
    std::string programId;
    std::vector<TemplateNv> nvs;
    std::vector<TemplateCp> cps;
};

// Parses .xif text; throws kErrXifMalformed naming source, line and fault.
XifInterface ParseXif(const std::string& text, const std::string& source);
// The .xfb bytes that belong to this .xif text.
std::vector<std::uint8_t> MakeXfb(const std::string& xifText, const XifInterface& parsed);
// Reads path and its .xfb beside it; throws kErrXifUnreadable (cannot read),
// kErrXifMalformed or kErrXfbMismatch.
XifInterface ReadXifWithXfb(const std::string& xifPath);
// Reads a whole regular file into out; empty when done, else what is wrong
// (a folder, a FIFO or device, which are never opened, or an error).
std::string ReadRegularFile(const std::string& path, std::string& out);
std::string XfbPathFor(const std::string& xifPath);
bool IsProgramId(const std::string& s);  // 16 hexadecimal digits

}  // namespace ovx::detail
