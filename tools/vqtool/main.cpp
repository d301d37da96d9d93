// vqtool: runs the wizard's compression and loading from a script.
#include <QCoreApplication>
#include <QDateTime>

#include "CommandLine.h"
#include "CompressCommand.h"
#include "HeadlessIo.h"
#include "Watch.h"
#include "log/Log.h"
#include "util/Prompter.h"

int main(int argc, char** argv) {
    // First of all, so that a signal at any moment cancels the run instead
    // of killing the program, and before any thread starts.
    InstallInterruptHandler();

    ToolCommand command;
    if (const int exit = ParseCommandLine(argc, argv, command); exit >= 0) return exit;
    QCoreApplication app(argc, argv);

    StderrPrompter prompter;
    SetPrompter(&prompter);

    OpenLogFile();  // nothing happens without an install directory
    SetLogPathForSignals(GetLogFilePath());
    LogProgramStart(QDateTime::currentDateTime());
    const int code = command.kind == ToolCommand::Kind::Watch
                         ? RunWatch(command.load, command.load.retry, SendRecordToStation)
                     : command.kind == ToolCommand::Kind::Station
                         ? RunStation(command.station, app.applicationFilePath())
                     : command.kind == ToolCommand::Kind::Load ? RunLoad(command.load)
                                                               : RunCompress(command.compress);
    EndLog();
    SetPrompter(nullptr);
    return code;
}
