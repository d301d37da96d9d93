// The plug-in: four plain C entry points over CompileFile. A host calls them
// through C, where an escaping exception would end the host, so every entry
// catches everything and turns it into its failure result; the code
// generator also writes the reason to the error listing.
#include "qpicg/plugin.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "driver.h"
#include "files.h"

namespace {

struct Options {
    std::string binFolder, typeFolder, outputBase, listing;
};

std::mutex g_mutex;
Options g_options;

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

std::string What(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "an unknown fault";
    }
}

int SetOption(int option, const std::string& value) {
    switch (option) {
        case 8: {
            std::error_code ec;
            if (value.empty() || !std::filesystem::is_directory(qpicg::PathFromUtf8(value), ec)) return 1;
            g_options.typeFolder = value;
            return 0;
        }
        case 4:
            g_options.outputBase = value;
            return 0;
        case 5: {
            // Created now, so that a listing that cannot be written is known
            // before anything is compiled.
            std::string why;
            if (value.empty() || !qpicg::WriteWholeFile(value, {}, &why)) return 1;
            g_options.listing = value;
            return 0;
        }
        default:
            return 1;
    }
}

qpicg::CompileCode Generate(const std::string& source, std::string* diagnostic) {
    std::string base = g_options.outputBase;
    if (base.empty()) base = qpicg::Utf8(qpicg::PathFromUtf8(source).replace_extension());
    if (g_options.typeFolder.empty()) {
        *diagnostic = "no type folder was set (option 8)";
        return qpicg::kTypeErrors;
    }
    return qpicg::CompileFile(source, g_options.typeFolder, base + ".x", diagnostic);
}

// An empty listing means success; otherwise it holds the one line. A listing
// that cannot be written leaves the result as it is (it fails already) and
// the reason goes to standard error, the only place left.
void Report(qpicg::CompileCode code, const std::string& diagnostic) {
    if (g_options.listing.empty()) return;
    if (code == qpicg::kCompiled) {
        std::error_code ec;
        std::filesystem::remove(qpicg::PathFromUtf8(g_options.listing), ec);
        return;
    }
    std::string why;
    if (!qpicg::WriteWholeFile(g_options.listing, diagnostic + "\n", &why))
        std::fprintf(stderr, "%s: cannot write the error listing: %s\n%s\n", g_options.listing.c_str(),
                     why.c_str(), diagnostic.c_str());
}

}  // namespace

extern "C" {

int QPICG_CALL QPICGInit(int, const char* binFolder) {
    try {
        std::lock_guard lock(g_mutex);
        g_options = Options{};
        g_options.binFolder = Text(binFolder);
        return 1;
    } catch (...) {
        return 0;
    }
}

int QPICG_CALL QPICGSetOptionFlag(int, int) {
    return 0;
}

int QPICG_CALL QPICGSetOptionString(int option, const char* text) {
    try {
        std::lock_guard lock(g_mutex);
        return SetOption(option, Text(text));
    } catch (...) {
        return 1;
    }
}

int QPICG_CALL QPICodeGen(const char* sourcePath) {
    try {
        std::lock_guard lock(g_mutex);
        const std::string source = Text(sourcePath);
        std::string diagnostic;
        qpicg::CompileCode code;
        try {
            code = Generate(source, &diagnostic);
        } catch (...) {
            code = qpicg::kInternalFault;
            diagnostic = source + ": the compiler could not finish: " + What(std::current_exception());
        }
        Report(code, diagnostic);
        return code;
    } catch (...) {
        return qpicg::kInternalFault;
    }
}
}
