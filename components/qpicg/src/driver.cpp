/*
 * Turns one source file into its compiled output. CompileFile loads the type folder, reads the
 * source and compiles it against those types. It then passes the hexadecimal text to
 * WriteFileAtomically. It stops at the first failing step with that step's CompileCode and a
 * one-line diagnostic. The output goes to a temporary file beside the target and is renamed over
 * it, so the target only ever receives complete text.
 */
#include "driver.h"

#include <atomic>
#include <filesystem>

#include "files.h"
#include "qpicg/compiler.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace qpicg {

namespace fs = std::filesystem;

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps separate processes apart, and the atomic counter keeps concurrent calls
    // in one process apart; for example, path "a.x", process 412 and first call give
    // "a.x.tmp412-0".
    const std::string temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::error_code ec;
    std::string why;
    if (!WriteWholeFile(temp, content, &why)) {
        *error = temp + ": cannot create the file: " + why;
        fs::remove(PathFromUtf8(temp), ec);
        return false;
    }
    // The temporary file is removed on either failure, so a failed write leaves neither a partial
    // target nor a stray temporary file.
    fs::rename(PathFromUtf8(temp), PathFromUtf8(path), ec);
    if (ec) {
        *error = path + ": cannot replace the file: " + ec.message();
        fs::remove(PathFromUtf8(temp), ec);
        return false;
    }
    return true;
}

CompileCode CompileFile(const std::string& source, const std::string& typeFolder, const std::string& output,
                        std::string* diagnostic) {
    TypeSet types;
    Diagnostic d;
    // Types load before the source is read, so a broken type folder is reported even when the
    // source is also unreadable.
    if (!LoadTypeFolder(typeFolder, &types, &d)) {
        *diagnostic = d.Text();
        return kTypeErrors;
    }
    std::string text, why;
    if (!ReadWholeFile(source, &text, &why)) {
        *diagnostic = source + ": cannot read the source file: " + why;
        return kCannotRead;
    }
    const CompileResult r = Compile(text, source, types);
    if (!r.ok) {
        *diagnostic = r.error.Text();
        return kSourceErrors;
    }
    if (!WriteFileAtomically(output, qpx::ToHex(qpx::Encode(r.program)), diagnostic)) return kCannotWrite;
    return kCompiled;
}

}  // namespace qpicg
