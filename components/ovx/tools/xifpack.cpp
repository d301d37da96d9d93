// xifpack: writes the .xfb companion of a .xif, after checking the .xif.
#include <fstream>
#include <iostream>

#include "vqfield/tool_cli.h"
#include "xif.h"

// Each named file is handled on its own. It is read, parsed, turned into .xfb bytes and written
// beside the .xif. A failure is reported on stderr and sets the exit code to 1, but the loop goes
// on with the remaining files.
int main(int argc, char** argv) {
    CLI::App app{
        "Checks external interface files (.xif, docs/xif.md) and writes the .xfb companion of each\n"
        "beside it, which the object server needs to take the .xif as a template.",
        "xifpack"};
    app.set_version_flag("--version", VQ_VERSION);
    app.footer(
        "Environment: none read.\n"
        "\n"
        "Exit codes:\n"
        "  0  every .xfb written\n"
        "  1  a .xif could not be read or parsed, or its .xfb not written (the others are still done)\n"
        "  2  wrong usage");
    std::vector<std::string> files;
    app.add_option("FILE.xif", files, "the external interface files")->required();
    // A non-negative result means the command line was fully handled or refused, and it is the
    // exit code. A negative one means go on with the files.
    if (const int rc = vqfield::ParseCommandLine(app, argc, argv); rc >= 0) return rc;
    int rc = 0;
    for (const std::string& path : files) {
        try {
            std::string text;
            // An empty reason means the whole file was read. Any other reason becomes a
            // kErrXifUnreadable error, so the catch below reports it like a parse or write
            // failure.
            if (const std::string why = ovx::detail::ReadRegularFile(path, text); !why.empty())
                throw ovx::Error(ovx::kErrXifUnreadable, "Cannot read " + path + ": " + why);
            const auto parsed = ovx::detail::ParseXif(text, path);
            const auto bytes = ovx::detail::MakeXfb(text, parsed);
            const std::string out = ovx::detail::XfbPathFor(path);
            // trunc replaces any older .xfb completely, so no stale bytes from a longer companion
            // remain.
            std::ofstream f(out, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // A stream that failed to open is already in a failed state and writes nothing, so
            // this one check covers both opening and writing.
            if (!f) throw ovx::Error(ovx::kErrIo, "Cannot write " + out);
            std::cout << "Wrote " << out << "\n";
        } catch (const ovx::Error& e) {
            std::cerr << "xifpack: " << e.description() << "\n";
            rc = 1;
        }
    }
    return rc;
}
