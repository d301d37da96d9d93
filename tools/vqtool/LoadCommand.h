// vqtool load: the load page's run without the page.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <string>

#include "load/LoadRun.h"

class CSetupContext;

struct LoadArgs {
    QString interfaceName;  // the network interface the VQs are on
    QString xif;            // the VQ's external interface file
    QString eventList;
    QString database;  // the compressed database (options 0 and 1)
    QString image;     // the application image; loaded when given
    QString program;   // the compiled interpreted program; the default program when empty
    int option = 1;    // the main option: 0 compress and load, 1 load database, 2 application only
    QStringList sarvikIds;
    bool discover = false;  // load the unconfigured VQs found on the interface instead
    QString json;           // where to write the per-VQ report; none when empty
    bool worker = false;    // a load station's worker: the interface's own temporary database
    bool watch = false;     // keep discovering and loading until Ctrl-C (a station's)
    bool retry = false;     // watch: a failed unit is tried again without being plugged back
    // --retry-failed: the VQs an earlier run's report shows as not loaded,
    // by their number in that run's batch, and the batch's size.
    QString retryReport;
    QVector<int> vqNumbers;
    int batchSize = 0;
};

// Reads the VQs to load again from a --json report of an earlier run: those
// whose outcome is "failed", "stopped" or "not reached", in their order, with
// their numbers and the batch's size. False, with the fault in words, for a
// report that cannot be used (unreadable, not a report, a record without a
// number or a 12-character Sarvik ID, an unknown outcome, nothing to load).
bool ReadRetryReport(const QString& path, LoadArgs& args, QString& fault);

// Prepares the temporary database as the load options page does, runs the
// load page's run (LoadRun) over the Sarvik IDs (given, or found as the
// batch page finds them) and returns the exit code.
int RunLoad(const LoadArgs& args, const std::string& dataFolder = {});

// Ctrl-C is the Cancel button: noticed at every progress event and line. It
// also stops a transfer on its way (image, event list, program, database),
// even one that set out just after the Ctrl-C, as a second press of Cancel
// would.
void CancelOnInterrupt(CSetupContext& context);

// The run over these units with the command line's files and option.
LoadRequest LoadRequestFor(const LoadArgs& args, const QStringList& sarvikIds);

// The load options page's preparation: the temporary database (the worker's
// own for a station's worker), the interface and the device template. False
// after saying why (the context's box names a process holding the lock).
bool PrepareLoadSide(CSetupContext& context, const LoadArgs& args);
