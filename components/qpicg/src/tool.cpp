// qpicg: compiles a .qpl source to its .x file, or prints a .x file's
// program as text.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "driver.h"
#include "files.h"
#include "qpicg/qpx.h"

namespace {

// Compile folds the five CompileCode failures into these codes, and the footer in main documents
// them.
enum ExitCode { kOk = 0, kProgramErrors = 1, kUsage = 2, kFileError = 3 };

std::string DefaultTypeFolder() {
    // An unset or empty TESSARIN_PATH falls back to "types" relative to the working directory.
    if (const char* p = std::getenv("TESSARIN_PATH"); p && *p)
        return (std::filesystem::path(p) / "types").string();
    return "types";
}

int Compile(const std::string& source, const std::string& types, std::string output) {
    // Without -o the output sits beside the source, for example "src/a.qpl" gives "src/a.x".
    if (output.empty()) output = qpicg::Utf8(qpicg::PathFromUtf8(source).replace_extension(".x"));
    std::string diagnostic;
    const qpicg::CompileCode code = qpicg::CompileFile(source, types, output, &diagnostic);
    if (code == qpicg::kCompiled) return kOk;
    std::cerr << diagnostic << "\n";
    // Errors in the source or type files map to kProgramErrors; unreadable or unwritable files and
    // kInternalFault map to kFileError.
    return code == qpicg::kSourceErrors || code == qpicg::kTypeErrors ? kProgramErrors : kFileError;
}

int Dump(const std::string& path) {
    std::string text, why;
    if (!qpicg::ReadWholeFile(path, &text, &why)) {
        std::cerr << path << ": cannot read the file: " << why << "\n";
        return kFileError;
    }
    // FromHex fails on any text that is not wholly pairs of hexadecimal digits, and that is
    // reported as a program error rather than a file error.
    const auto bytes = qpx::FromHex(text);
    if (!bytes) {
        std::cerr << path
                  << ": not a compiled program: the file must hold pairs of hexadecimal digits only\n";
        return kProgramErrors;
    }
    qpx::Program program;
    std::string error;
    if (!qpx::Load(bytes->data(), bytes->size(), &program, &error)) {
        std::cerr << path << ": not a valid program: " << error << "\n";
        return kProgramErrors;
    }
    std::cout << qpx::Disassemble(program);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "qpicg: the VQ program compiler. Compiles a .qpl source into the .x file a VQ is loaded with,\n"
        "and prints what a .x file holds."};
    app.set_version_flag("--version", "qpicg 1.0 (compiled form version 1)");
    // Exactly one of "compile" or "dump" must be given, so after a successful parse one of the two
    // branches below always runs.
    app.require_subcommand(1);
    app.footer(
        "Exit codes:\n"
        "  0  done\n"
        "  1  the source or a type file has an error, or the .x file is not a valid program\n"
        "  2  wrong command line\n"
        "  3  a file cannot be read or written, or the compiler could not finish\n"
        "Errors are printed as FILE:LINE:COLUMN: MESSAGE.");

    // The default type folder is computed before parsing so that -t simply overwrites it.
    std::string source, types = DefaultTypeFolder(), output, xfile;
    CLI::App* compile = app.add_subcommand("compile", "Compile FILE.qpl into FILE.x");
    compile->add_option("source", source, "The .qpl source")->required();
    compile->add_option("-t,--types", types,
                        "Folder of type files (default: $TESSARIN_PATH/types, else ./types)");
    compile->add_option("-o,--output", output, "The compiled file (default: the source with .x)");
    CLI::App* dump = app.add_subcommand("dump", "Print the tables and instructions of FILE.x");
    dump->add_option("file", xfile, "The .x file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error text and returns 0 for --help and --version,
        // which keeps those from being reported as usage errors.
        const int shown = app.exit(e);
        return shown == 0 ? kOk : kUsage;
    }
    // Nothing the files hold may end the command other than with its codes.
    try {
        if (compile->parsed()) return Compile(source, types, output);
        return Dump(xfile);
    } catch (const std::exception& e) {
        // The path named is the one the chosen subcommand was working on.
        std::cerr << (compile->parsed() ? source : xfile) << ": the command could not finish: " << e.what()
                  << "\n";
    } catch (...) {
        std::cerr << (compile->parsed() ? source : xfile) << ": the command could not finish\n";
    }
    // Reached only when an exception escaped Compile or Dump.
    return kFileError;
}
