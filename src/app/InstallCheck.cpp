/*
 * Runs the wizard's usual start-up and, once its sheet is up, reports the install directory and
 * the object server's lists, optionally compiles a program, and then closes the sheet.
 * CheckInstallRequest reads the command line. RunInstallCheck gives RunWizardProgram a callback
 * that routes message boxes to err, prints its findings to out and puts the old prompter back. It
 * then clicks Cancel.
 */
#include "app/InstallCheck.h"

#include <QFile>
#include <QPushButton>
#include <cstring>

#include "app/MainWizard.h"
#include "app/WizardMain.h"
#include "context/SetupContext.h"
#include "load/AppImageRules.h"
#include "util/InstallDir.h"
#include "util/Paths.h"
#include "util/Prompter.h"

namespace {

// Nobody is there to press a button: the boxes are written out instead.
class StreamPrompter : public IPrompter {
public:
    explicit StreamPrompter(std::ostream& err) : m_err(err) {}
    MsgResult Show(const MessageBoxRequest& request) override {
        m_err << '[' << request.caption.toStdString() << "] " << request.text.toStdString() << '\n';
        return request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }

private:
    std::ostream& m_err;
};

std::string Joined(const QStringList& items) {
    return items.join(QStringLiteral(", ")).toStdString();
}

// The page's completion of a typed name, then the context's compiler.
bool Compile(CSetupContext& context, const QString& program, std::ostream& out, std::ostream& err) {
    QString source = program;
    QString dir = IntProgRelativeDir();
    // The name is resolved against the program directory with the source extension; a name that
    // cannot be resolved, or a file that does not exist, stops the check before the compiler is
    // asked.
    if (!ResolveFileName(source, dir, kProgramSourceExt, true) || !FileExists(source)) {
        err << "The interpreted program file " << source.toStdString() << " does not exist.\n";
        return false;
    }
    const ProgramFiles files = ProgramFilesFor(source);
    if (context.CompileInterpretedProgram(source) != kCompileOk) {
        QFile listing(files.errors);
        // The error listing is copied only if it opens; otherwise false is the only sign of the
        // failed compilation.
        if (listing.open(QIODevice::ReadOnly)) err << listing.readAll().toStdString();
        return false;
    }
    out << "compiled: " << files.compiled.toStdString() << '\n';
    return true;
}

}  // namespace

std::optional<QString> CheckInstallRequest(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kCheckInstallSwitch) != 0) continue;
        // Only the first switch counts, and the argument after it is taken only if it does not
        // start with '-', so "--check-install -v" gives an empty program and no compilation.
        if (i + 1 < argc && argv[i + 1][0] != '-') return QString::fromLocal8Bit(argv[i + 1]);
        return QString();
    }
    return std::nullopt;
}

int RunInstallCheck(int argc, char** argv, const QString& program, std::ostream& out, std::ostream& err) {
    bool ok = false;
    RunWizardProgram(argc, argv, [&](CMainWizard& w) {
        StreamPrompter prompter(err);
        IPrompter* previous = &Prompter();
        SetPrompter(&prompter);

        QString installDir;
        const bool haveInstallDir = GetInstallDir(installDir);
        out << "install directory: " << (haveInstallDir ? installDir.toStdString() : "not found") << '\n';
        CSetupContext* context = w.Context();
        const bool serverOpen = context && context->m_networkInterfaces && context->m_networks;
        if (serverOpen) {
            out << "network interfaces: " << Joined(context->ListNetworkInterfaces()) << '\n';
            out << "networks: " << Joined(context->ListNetworkDatabases(true)) << '\n';
        } else {
            out << "object server: not open\n";
        }
        // A program is compiled only when the install directory was found and the server is open;
        // otherwise the result is already 1.
        ok = haveInstallDir && serverOpen;
        if (ok && !program.isEmpty()) ok = Compile(*context, program, out, err);
        out.flush();

        SetPrompter(previous);
        // This goes through the sheet's reject, which closes it only while Cancel is enabled.
        w.CancelButton()->click();
    });
    return ok ? 0 : 1;
}
