/*
 * Compiles an interpreted program source by loading the code generator plug-in from the install
 * directory's bin folder and calling its entry points in a fixed order. It calls init with the bin
 * folder, sets the type folder, output base and error listing options, and then runs the code
 * generation itself. Every failure shows one error box and returns kCompileFailed. Once loaded,
 * the plug-in is unloaded on every path.
 */
#include "load/CompileProgram.h"

#include <QByteArray>
#include <QDir>
#include <QLibrary>

#include "qpicg/plugin_names.h"
#include "util/InstallDir.h"
#include "util/PathRules.h"
#include "util/Paths.h"
#include "util/Prompter.h"

namespace {

#if defined(_WIN32)
// The plug-in's entry points use the stdcall convention on Windows and the default convention
// elsewhere.
#define VQ_CODEGEN_CALL __stdcall
#else
#define VQ_CODEGEN_CALL
#endif

using InitFn = int(VQ_CODEGEN_CALL*)(int, const char*);
using OptionFn = int(VQ_CODEGEN_CALL*)(int, const char*);
using CodeGenFn = int(VQ_CODEGEN_CALL*)(const char*);

enum : int { kOptionTypeFolder = 8, kOptionOutputBase = 4, kOptionErrorListing = 5 };

// Lets each step report its error and return in one statement.
int Fail(const QString& text) {
    ErrorBox(text);
    return kCompileFailed;
}

// Unloads the plug-in however the compilation ends.
struct Unloader {
    // Declared only after load() succeeded, so only a loaded library is unloaded, on every later
    // return.
    QLibrary& library;
    ~Unloader() { library.unload(); }
};

}  // namespace

QString CodeGeneratorFileName() {
    return QString::fromLatin1(qpicg::plugin::kFileName);
}

ProgramFiles ProgramFilesFor(const QString& sourcePath) {
    const PathStyle style = PathStyle::Native();
    const PathParts p = pathrules::Split(sourcePath, style);
    ProgramFiles f;
    f.source = sourcePath;
    // The base keeps the drive and directory, so the compiled .x file and the .err listing sit
    // beside the source.
    f.base = p.drive + p.dir + p.base;
    f.compiled = f.base + QStringLiteral(".x");
    f.errors = f.base + QStringLiteral(".err");
    return f;
}

int CompileProgram(const QString& sourcePath) {
    QString installDir;
    if (!GetInstallDir(installDir)) return Fail(QStringLiteral("Cannot find the tessarin directory."));
    QString sourceDir;
    if (!GetDirectoryPart(sourcePath, sourceDir))
        return Fail(QStringLiteral("Invalid intepreted program file."));

    // The trailing separator is dropped before joining, so the bin and types paths do not get a
    // doubled separator.
    SetTrailingBackslash(installDir, false);
    const QString binDir = installDir + QDir::separator() + QStringLiteral("bin");
    const QString typesDir = installDir + QDir::separator() + QStringLiteral("types");

    QLibrary library(binDir + QDir::separator() + CodeGeneratorFileName());
    if (!library.load())
        return Fail(QStringLiteral("Cannot find qpicg.dll in the directory: %1").arg(binDir));
    const Unloader unloader{library};

    using namespace qpicg::plugin;
    const auto init = reinterpret_cast<InitFn>(library.resolve(HostName(kInit)));
    // Looked up with the others, but never called: a plug-in may do without it.
    (void)library.resolve(HostName(kSetOptionFlag));
    const auto option = reinterpret_cast<OptionFn>(library.resolve(HostName(kSetOptionString)));
    const auto codeGen = reinterpret_cast<CodeGenFn>(library.resolve(HostName(kCodeGen)));
    if (!init || !option || !codeGen) return Fail(QStringLiteral("Cannot load the procedures of qpicg.dll"));

    // init signals success with 1, while the option calls and the code generation signal it with
    // 0.
    if (init(0, binDir.toUtf8().constData()) != 1)
        return Fail(QStringLiteral("Error initializing DLL that processes interpreter source."));
    if (option(kOptionTypeFolder, typesDir.toUtf8().constData()) != 0)
        return Fail(
            QStringLiteral("Error processing interpreter source.  Could not find type file directory."));

    // The same base the page names the compiled file and the listing by.
    const ProgramFiles files = ProgramFilesFor(sourcePath);
    (void)option(kOptionOutputBase, files.base.toUtf8().constData());
    if (option(kOptionErrorListing, files.errors.toUtf8().constData()) != 0)
        return Fail(QStringLiteral(
            "Error processing interpreter source.  Error result output file could not be created."));

    // A failing code generation leaves its messages in the .err listing, which AppImageNext copies
    // into the log.
    if (codeGen(sourcePath.toUtf8().constData()) != 0)
        return Fail(
            QStringLiteral("An error is found in the interpreter source program.\nPlease view the "
                           "Interpreted Program Error section of the log for detail."));
    return kCompileOk;
}
