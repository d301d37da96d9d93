#include "app/WizardApplication.h"

#include <exception>

#include "app/CancelDlg.h"
#include "app/SetupDlg.h"
#include "log/Log.h"
#include "ovx/errors.h"
#include "util/Prompter.h"

CWizardApplication::CWizardApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CWizardApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const ovx::Error& e) {
        ReportUncaughtError(QString::fromStdString(e.description()));
    } catch (const std::exception& e) {
        ReportUncaughtError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportUncaughtError(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

void ReportUncaughtError(const QString& description) {
    static int s_showing = 0;
    LogWrite(QStringLiteral("Error: The operation stopped because of the error below:\r\n") + description);
    // The run that threw is over; its guards have closed what they held, but
    // the Cancel dialog would hold the sheet's input back for good.
    if (CSetupDlg* dlg = TheSetupDlg(); dlg && dlg->m_wizard) dlg->m_wizard->DestroyCancelWindow();
    if (s_showing > 0) return;
    ++s_showing;
    try {
        ErrorBox(description);
    } catch (...) {
    }
    --s_showing;
}
