/*
 * Reads a text interface description, checks it against its packed binary companion file, and
 * returns the parsed interface. ReadXifWithXfb reads the text with ReadRegularFile and parses it
 * line by line with ParseXif. It then derives the companion path with XfbPathFor and compares that
 * file byte for byte with what MakeXfb builds from the same text and parse result. Each failure is
 * thrown as Error with a code for its stage: unreadable text, malformed text, or a missing or
 * mismatching binary file.
 */
#include "xif.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ovx::detail {

namespace {

// The trailing carriage return and line feed are part of these eight bytes, which open every
// record MakeXfb builds.
constexpr char kXfbMagic[8] = {'O', 'V', 'X', 'F', 'B', '1', '\r', '\n'};

// Every parse failure goes through here so that the message names the file and the one-based line.
// After the loop, line holds the count of lines read.
[[noreturn]] void Bad(const std::string& source, int line, const std::string& what) {
    throw Error(kErrXifMalformed, "Cannot read the external interface file " + source + ", line " +
                                      std::to_string(line) + ": " + what);
}

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01 on any host.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A leading digit is accepted, so 9abc counts as a name.
bool IsName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// A default value: a decimal 32-bit integer or a double-quoted text.
Value ParseValue(const std::string& rest, const std::string& source, int line) {
    if (rest.empty()) return std::monostate{};
    if (rest.front() == '"') {
        // A lone quote has size 1 and fails here, so two quotes are the shortest accepted text and
        // yield an empty string.
        if (rest.size() < 2 || rest.back() != '"') Bad(source, line, "unterminated text value");
        const std::string inner = rest.substr(1, rest.size() - 2);
        if (inner.find('"') != std::string::npos) Bad(source, line, "a quote inside a text value");
        return inner;
    }
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(rest, &used, 10);
    } catch (const std::exception&) {
        Bad(source, line, "default value \"" + rest + "\" is neither an integer nor a quoted text");
    }
    // stoll stops at the first character that is not a digit, so used is compared with the whole
    // string: 12ab parses 12 with used 2 and is rejected.
    if (used != rest.size())
        Bad(source, line, "default value \"" + rest + "\" is neither an integer nor a quoted text");
    // The range is checked on the 64-bit value before narrowing, so 2147483648 is rejected rather
    // than wrapped. Values beyond long long make stoll throw and are caught above.
    if (v < INT32_MIN || v > INT32_MAX)
        Bad(source, line, "default value " + rest + " does not fit in 32 bits");
    return static_cast<std::int32_t>(v);
}

std::string Trim(const std::string& s) {
    // The carriage return is included so that the one left by getline on CRLF files is dropped.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

// Either letter case is accepted here. ParseXif upper-cases the stored form.
bool IsProgramId(const std::string& s) {
    if (s.size() != 16) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

XifInterface ParseXif(const std::string& text, const std::string& source) {
    XifInterface out;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool header = false;
    while (std::getline(in, raw)) {
        ++line;
        const std::string l = Trim(raw);
        if (l.empty() || l[0] == '#') continue;
        std::istringstream words(l);
        std::string word;
        words >> word;
        if (!header) {
            std::string version;
            // Only the second word is read, so anything after ovx-xif 1 on the header line is
            // ignored.
            words >> version;
            if (word != "ovx-xif" || version != "1")
                Bad(source, line, "the first line must be \"ovx-xif 1\"");
            header = true;
            continue;
        }
        if (word == "program_id") {
            std::string id, extra;
            words >> id >> extra;
            // extra catches a third word. A missing id stays empty and fails IsProgramId.
            if (!IsProgramId(id) || !extra.empty())
                Bad(source, line, "program_id needs 16 hexadecimal digits");
            // programId is empty only before the first accepted id, because an accepted id always
            // has 16 characters.
            if (!out.programId.empty()) Bad(source, line, "a second program_id");
            for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.programId = id;
        } else if (word == "nv") {
            std::string name, type, flag, extra;
            words >> name >> type >> flag >> extra;
            if (!IsName(name) || !IsName(type)) Bad(source, line, "nv needs a name and a type");
            // The flag may be absent or exactly node, and it becomes the boolean stored with the
            // nv.
            if (!(flag.empty() || flag == "node") || !extra.empty())
                Bad(source, line, "after the nv type only the word \"node\" may follow");
            out.nvs.push_back({name, type, flag == "node"});
        } else if (word == "cp") {
            std::string name;
            words >> name;
            if (!IsName(name)) Bad(source, line, "cp needs a name");
            std::string rest;
            // The remainder after the name becomes the default, with its leading spaces; Trim
            // removes them so that a quoted text keeps its inner spaces.
            std::getline(words, rest);
            out.cps.push_back({name, ParseValue(Trim(rest), source, line)});
        } else {
            Bad(source, line, "unknown keyword \"" + word + "\"");
        }
    }
    // Both checks run after the loop, so a file of only blank or comment lines reports the count
    // of lines read.
    if (!header) Bad(source, line, "the file is empty");
    if (out.programId.empty()) Bad(source, line, "no program_id line");
    return out;
}

std::vector<std::uint8_t> MakeXfb(const std::string& xifText, const XifInterface& parsed) {
    // The layout is the 8-byte magic followed by four little-endian 32-bit fields: text length,
    // zlib CRC-32 of the text, nv count and cp count, 24 bytes in all.
    std::vector<std::uint8_t> out(kXfbMagic, kXfbMagic + 8);
    PutU32(out, static_cast<std::uint32_t>(xifText.size()));
    PutU32(out, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(xifText.data()),
                                                 static_cast<uInt>(xifText.size()))));
    PutU32(out, static_cast<std::uint32_t>(parsed.nvs.size()));
    PutU32(out, static_cast<std::uint32_t>(parsed.cps.size()));
    return out;
}

std::string XfbPathFor(const std::string& xifPath) {
    const auto slash = xifPath.find_last_of("/\\");
    const auto dot = xifPath.find_last_of('.');
    // The extension is replaced only when the last dot follows the last slash or backslash:
    // dir.v1/iface becomes dir.v1/iface.xfb, and iface.xif becomes iface.xfb.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return xifPath + ".xfb";
    return xifPath.substr(0, dot) + ".xfb";
}

// Returns an empty string and the whole file in out on success; otherwise it returns a reason
// phrase and leaves out untouched.
std::string ReadRegularFile(const std::string& path, std::string& out) {
    // Checked before opening: a FIFO would wait for a writer, a device never ends.
    struct stat st {};
    // errno from the failed stat gives the reason, for example a missing file.
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file (a FIFO, socket or device)";
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    std::ostringstream ss;
    // The whole stream buffer is copied in one pass, and binary mode leaves bytes unconverted so
    // that the CRC covers the exact file contents.
    ss << f.rdbuf();
    if (f.bad()) return "it cannot be read";
    out = ss.str();
    return {};
}

XifInterface ReadXifWithXfb(const std::string& xifPath) {
    std::string text;
    if (const std::string why = ReadRegularFile(xifPath, text); !why.empty())
        throw Error(kErrXifUnreadable,
                    "Cannot read the external interface file " + xifPath + ", line 0: " + why);
    // Parsing comes before any binary file check, so malformed text is reported first.
    XifInterface parsed = ParseXif(text, xifPath);
    const std::string xfbPath = XfbPathFor(xifPath);
    std::string xfb;
    // Any read failure of the binary file, not only its absence, is reported as missing.
    if (!ReadRegularFile(xfbPath, xfb).empty())
        throw Error(kErrXfbMismatch,
                    "The binary interface file " + xfbPath + " is missing; run xifpack on " + xifPath);
    const std::vector<std::uint8_t> want = MakeXfb(text, parsed);
    // The record holds the text length and CRC-32, so editing the text after packing changes want
    // and raises this mismatch. Changed nv or cp counts do too.
    if (std::vector<std::uint8_t>(xfb.begin(), xfb.end()) != want)
        throw Error(kErrXfbMismatch, "The binary interface file " + xfbPath + " does not match " + xifPath +
                                         "; run xifpack again");
    return parsed;
}

}  // namespace ovx::detail
