// Runs the plug-in's entry points, as a host calls them, over an arbitrary
// source and an arbitrary type folder laid out on disk, and checks the
// plug-in's promises: a result of the README, a compiled file only on
// success and one the unit's loader takes within its memory, otherwise one
// line in the error listing, and nothing else left beside the source.
//
// An input is chunks separated by "\n%%\n". The first is the source, the
// others are entries of the type folder (which always holds the demo unit's
// types as unit.qpt). A chunk may start with a header line
//     @KIND NAME [TARGET]
// KIND f: a file holding the rest of the chunk; d: a folder; p: a FIFO;
// l: a symbolic link to TARGET, a name in the same folder or one of @null,
// @zero, @mem. The source's NAME is ignored; a chunk without a header is a
// file (a type file "tN.qpt" in the type folder).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_main.h"
#include "fuzz_types.h"
#include "qpicg/plugin.h"
#include "qpicg/qpx.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "plug-in promise broken: %s\n", what.c_str());
    std::abort();
}

std::string Sanitised(std::string_view name, std::size_t index) {
    std::string out;
    for (char c : name.substr(0, 32))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-')
            out += c;
    if (out.empty() || out == "." || out == "..") out = "e" + std::to_string(index);
    return out;
}

struct Entry {
    char kind = 'f';
    std::string name, target, content;
};

Entry ParseChunk(std::string_view chunk, std::size_t index) {
    Entry e;
    e.name = "t" + std::to_string(index) + ".qpt";
    if (chunk.size() < 3 || chunk[0] != '@' ||
        std::string_view("fdpl").find(chunk[1]) == std::string_view::npos) {
        e.content = std::string(chunk);
        return e;
    }
    e.kind = chunk[1];
    const std::size_t eol = std::min(chunk.find('\n'), chunk.size());
    std::string_view header = chunk.substr(2, eol - 2);
    e.content = std::string(chunk.substr(std::min(eol + 1, chunk.size())));
    while (!header.empty() && header[0] == ' ') header.remove_prefix(1);
    const std::size_t space = header.find(' ');
    e.name = Sanitised(header.substr(0, space), index);
    if (space != std::string_view::npos) {
        const std::string_view target = header.substr(space + 1);
        if (target == "@null")
            e.target = "/dev/null";
        else if (target == "@zero")
            e.target = "/dev/zero";
        else if (target == "@mem")
            e.target = "/proc/self/mem";
        else
            e.target = Sanitised(target, index);
    } else {
        e.target = e.name;  // a link to itself
    }
    return e;
}

void Make(const fs::path& at, const Entry& e) {
    std::error_code ec;
    fs::remove_all(at, ec);
    switch (e.kind) {
        case 'd':
            fs::create_directory(at, ec);
            break;
        case 'p':
            ::mkfifo(at.c_str(), 0600);
            break;
        case 'l':
            fs::create_symlink(e.target, at, ec);
            break;
        default:
            std::ofstream(at, std::ios::binary) << e.content;
            break;
    }
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path g_work;

// Made once per process and removed at a normal exit; an abort leaves it
// for a look at what the failing input laid out.
const fs::path& WorkFolder() {
    if (g_work.empty()) {
        std::string t = (fs::temp_directory_path() / "qpicg-plugin-fuzz-XXXXXX").string();
        if (!::mkdtemp(t.data())) Broken("cannot make a work folder");
        g_work = t;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(g_work, ec);
        });
    }
    return g_work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0;;) {
        const std::size_t next = input.find("\n%%\n", at);
        chunks.push_back(
            input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos || chunks.size() == 9) break;
        at = next + 4;
    }

    const fs::path run = WorkFolder() / "run";
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(run / "types");
    fs::create_directories(run / "IntProg");
    std::ofstream(run / "types" / "unit.qpt", std::ios::binary) << kFuzzTypes;
    const Entry source = ParseChunk(chunks[0], 0);
    Make(run / "IntProg" / "prog.qpl", source);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const Entry e = ParseChunk(chunks[i], i);
        Make(run / "types" / e.name, e);
    }

    const std::string base = (run / "IntProg" / "prog").string();
    if (QPICGInit(0, run.c_str()) != 1) Broken("init");
    if (QPICGSetOptionString(8, (run / "types").c_str()) != 0) Broken("the type folder was refused");
    QPICGSetOptionString(4, base.c_str());
    if (QPICGSetOptionString(5, (base + ".err").c_str()) != 0) Broken("the listing was refused");
    const int code = QPICodeGen((base + ".qpl").c_str());

    if (code < 0 || code > 4) Broken("result " + std::to_string(code));
    // The type folder is read first: a fault there may come before the source's.
    if (source.kind != 'f' && source.kind != 'l' && code != 3 && code != 2)
        Broken("a source that is no file was taken");
    for (const auto& entry : fs::directory_iterator(run / "IntProg")) {
        const std::string name = entry.path().filename().string();
        if (name != "prog.qpl" && name != "prog.err" && name != "prog.x") Broken("left behind: " + name);
    }
    const bool listed = fs::exists(base + ".err", ec), compiled = fs::exists(base + ".x", ec);
    if (code == 0) {
        if (listed || !compiled) Broken("a success must leave the program and no listing");
        const auto bytes = qpx::FromHex(ReadFile(base + ".x"));
        if (!bytes) Broken("the compiled file is not hexadecimal text");
        std::vector<std::uint8_t> block = *bytes;
        block.push_back(0);  // as the load sends it
        if (block.size() > qpx::kProgramMemory) Broken("the program does not fit a unit");
        qpx::Program program;
        std::string why;
        if (!qpx::Load(block.data(), block.size(), &program, &why))
            Broken("the unit refuses the program: " + why);
    } else {
        if (compiled) Broken("a failure left a compiled file");
        const std::string listing = ReadFile(base + ".err");
        if (listing.empty() || listing.back() != '\n' || listing.find('\n') != listing.size() - 1)
            Broken("the listing is not one line: " + listing);
    }
    return 0;
}
