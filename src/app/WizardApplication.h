// The wizard's application object. Its event dispatch is the last line of
// defence: an error that no operation caught and that reaches the event loop
// is written to the log file and shown in an "Error" box, and the wizard
// goes on, instead of the program ending.
#pragma once

#include <QApplication>
#include <QString>

class CWizardApplication : public QApplication {
public:
    CWizardApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// What the application object does with such an error: the log line
// "Error: The operation stopped because of the error below:" and the
// description, then the box (only the log line while a box of this kind is
// already up). Also takes down the Cancel dialog of a run that it ended.
void ReportUncaughtError(const QString& description);
