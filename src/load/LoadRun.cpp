/*
 * Runs a load over a batch of VQs and reports it through the log and through LoadRunHooks. LoadRun
 * checks the files and adds temporary devices first. It then runs each VQ's steps in order: sarvik
 * id, the image if requested, and commission and contents unless only the application is loaded.
 * Each step is timed into the VQ's record, and the VQ's steps stop at its first failure. A cancel
 * is checked before each VQ and after each step and ends the whole run. Scoped helpers install the
 * transfer handler and the VQ numbering for the run's length, and report each VQ's end on every
 * way out.
 */
#include "load/LoadRun.h"

#include <QElapsedTimer>

#include "context/PageFlow.h"
#include "context/SetupContext.h"
#include "load/FileChecks.h"
#include "log/Log.h"
#include "util/Paths.h"
#include "util/WaitCursor.h"

// An outcome of 0 marks a failed VQ. Numbers come from the batch numbers, else from position + 1.
// Example: outcomes {1, 0, 0} with no numbers give the header line, "VQ #2" and "VQ #3".
QStringList LoadSummaryLines(const QVector<std::int32_t>& outcomes, const QVector<int>& numbers,
                             int batchSize) {
    // A batch size of 0 or less means the run's own count.
    const qsizetype batch = batchSize > 0 ? batchSize : outcomes.size();
    QStringList lines;
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i] != 0) continue;
        if (lines.isEmpty()) {
            // In a single-VQ batch the failure line is given without a number.
            if (batch == 1) {
                lines << QStringLiteral("FAILED to load into the VQ.");
                continue;
            }
            lines << QStringLiteral(
                "The following VQs failed. Press Wink Failed to find out which ones failed.");
        }
        lines << QStringLiteral("VQ #%1").arg(i < numbers.size() ? numbers[i] : i + 1);
    }
    if (lines.isEmpty())
        lines << (batch == 1 ? QStringLiteral("The VQ is loaded SUCCESSFULLY.")
                             : QStringLiteral("All VQs are loaded SUCCESSFULLY."));
    return lines;
}

QString VqFailureName(VqFailure failure) {
    switch (failure) {
        case VqFailure::None:
            // None has no name and gives an empty string.
            break;
        case VqFailure::Cancelled:
            return QStringLiteral("cancelled");
        case VqFailure::FileMissing:
            return QStringLiteral("file missing");
        case VqFailure::TransferError:
            return QStringLiteral("transfer error");
        case VqFailure::Error:
            return QStringLiteral("error");
    }
    return {};
}

QString LoadRequestFileProblem(const LoadRequest& request) {
    QString problem;
    // An image path that does not exist is not refused here; the image step reports it with
    // kImageMissing.
    if (request.loadImage && FileExists(request.imagePath))
        problem = LoadFileProblem(LoadFile::Image, request.imagePath);
    // The first problem found is returned. Loading the application only checks the image alone;
    // otherwise the files are checked in the order event list, program (interpreted only),
    // database.
    if (!problem.isEmpty() || request.mainOption == kOptionLoadApplicationOnly) return problem;
    problem = LoadFileProblem(LoadFile::EventList, request.eventListPath);
    if (problem.isEmpty() && request.interpretedProgram)
        problem = LoadFileProblem(LoadFile::Program, request.programPath);
    if (problem.isEmpty()) problem = LoadFileProblem(LoadFile::Database, request.databasePath);
    return problem;
}

namespace {

// The cause in words of a step's error line: the object server's
// description that follows "because of the error below:", else the line.
QString ReasonOf(const QString& line) {
    const QString marker = QStringLiteral("because of the error below:");
    const int cut = line.indexOf(marker);
    QString reason = cut >= 0 ? line.mid(cut + marker.size()) : line;
    reason = reason.trimmed();
    reason.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Also drops a leading "Error: " of 7 characters.
    if (reason.startsWith(QLatin1String("Error: "))) reason = reason.mid(7);
    return reason;
}

}  // namespace

LoadRunResult LoadRun(CSetupContext& context, const LoadRequest& request, CLog& log,
                      const LoadRunHooks& hooks) {
    LoadRunResult result;
    // The transfers of this run are reported to its front end, and only they.
    struct TransferReports {
        CKroObjectServer& server;
        // Installed here and removed in the destructor, so every return path removes the handler.
        TransferReports(CKroObjectServer& s, const LoadRunHooks& hooks) : server(s) {
            server.SetTransferProgressHandler(hooks.transferred);
        }
        ~TransferReports() { server.SetTransferProgressHandler({}); }
    } reports(context.m_objectServer, hooks);
    // A cancel hook, when given, replaces the context's own flag.
    const auto cancelled = [&] { return hooks.cancelled ? hooks.cancelled() : context.m_cancelRequested; };
    const auto ended = [&] {
        if (hooks.runEnded) hooks.runEnded();
    };
    // The steps name each VQ by its number in the batch while this run lasts.
    struct Numbering {
        CSetupContext& c;
        Numbering(CSetupContext& context, const LoadRequest& r) : c(context) {
            // Batch size stays 0 when the whole batch is loaded.
            c.m_loadVqNumbers.assign(r.vqNumbers.begin(), r.vqNumbers.end());
            c.m_loadBatchSize = r.vqNumbers.isEmpty() ? 0 : r.batchSize;
        }
        ~Numbering() {
            c.m_loadVqNumbers.clear();
            c.m_loadBatchSize = 0;
        }
    } numbering(context, request);

    // The log and the cancel state are reset before anything is shown.
    log.Clear();
    context.m_cancelRequested = false;
    if (hooks.clearCancel) hooks.clearCancel();
    if (hooks.runStarting) hooks.runStarting();

    log.ShowStatus(QStringLiteral("Beginning Loading..."), false);
    LogSection(QStringLiteral("Begin Loading"));
    const bool appOnly = request.mainOption == kOptionLoadApplicationOnly;
    if (appOnly)
        log.AddLine(QStringLiteral("Load application image only..."));
    else if (!request.loadImage)
        log.AddLine(QStringLiteral("Load compressed database only..."));
    else
        log.AddLine(QStringLiteral("Load both application image and compressed database..."));

    const int count = std::max(request.vqCount, 0);
    // Each outcome starts at 1 and is set to 0 only by a failed step.
    result.outcomes.fill(1, count);
    result.vqs.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        if (i < request.sarvikIds.size()) result.vqs[std::size_t(i)].sarvikId = request.sarvikIds[i];

    // Nothing reaches a unit unless every file will work there.
    if (const QString problem = LoadRequestFileProblem(request); !problem.isEmpty()) {
        QString because = problem;
        // problem is not empty here, so index 0 exists; lowering it makes it read on after
        // "because".
        because[0] = because[0].toLower();
        log.AddLine(QStringLiteral("Cannot proceed because ") + because);
        LogSection(QStringLiteral("End Loading"));
        ended();
        // A refused run starts no VQ, so no VQ hook is called.
        result.end = LoadRunEnd::FilesRefused;
        result.refusal = problem;
        return result;
    }

    log.ShowStatus(QStringLiteral("Adding temporary VQ devices..."), true);
    int added = 0;
    {
        // The wait cursor lasts only for the device add.
        CWaitCursor wait;
        added = context.AddTemporaryDevices(count);
    }
    if (added != kLoadOk) {
        log.AddLine(QStringLiteral("Cannot proceed because failed to add temporary VQ devices."));
        LogSection(QStringLiteral("End Loading"));
        ended();
        result.end = LoadRunEnd::DevicesNotAdded;
        return result;
    }

    const auto cancelledEnd = [&] {
        // Shared by every cancel check: the run ends at once, and VQs after the current one keep
        // their initial records.
        log.AddLine(QStringLiteral("Loading Cancelled."));
        LogSection(QStringLiteral("End Loading"));
        ended();
        result.end = LoadRunEnd::Cancelled;
        return result;
    };

    for (int i = 0; i < count; ++i) {
        if (cancelled()) return cancelledEnd();
        VqRecord& record = result.vqs[std::size_t(i)];
        // If a cancel return leaves this VQ before its steps end, its end is reported as Stopped.
        record.outcome = VqOutcome::Stopped;  // until it ends either way
        if (hooks.vqStarting) hooks.vqStarting(i);
        // Said on every way out of this VQ, once its outcome is known.
        struct VqEnd {
            const LoadRunHooks& h;
            int i;
            const VqRecord& r;
            // The destructor runs on continue, on return and at the end of each pass, and reports
            // the record as it stands then.
            ~VqEnd() {
                if (h.vqEnded) h.vqEnded(i, r);
            }
        } vqEnd{hooks, i, record};
        // Runs one step, times it, and marks the VQ failed on a non-zero result.
        const auto step = [&](const char* name, bool waitCursor, const std::function<int()>& run) {
            // Announces the step to the hooks before timing it.
            if (hooks.stepStarting) hooks.stepStarting(i, QString::fromLatin1(name));
            QElapsedTimer timer;
            timer.start();
            int rc = 0;
            // A cause left by an earlier step would otherwise make this step a transfer error.
            context.m_lastLoadCause.clear();
            if (waitCursor) {
                CWaitCursor wait;
                rc = run();
            } else {
                rc = run();
            }
            // The time is recorded even on failure; the tracker sums these into the VQ's time.
            record.stepMs.emplace_back(QString::fromLatin1(name), timer.elapsed());
            if (rc == kLoadOk) return true;
            // A 0 here is what LoadSummaryLines lists as failed.
            result.outcomes[i] = 0;
            record.outcome = VqOutcome::Failed;
            record.failedStep = QString::fromLatin1(name);
            record.result = rc;
            record.message = context.m_lastLoadError;
            if (record.message.isEmpty() && rc == kCancelled) record.message = QStringLiteral("Cancelled");
            // The failed image load returns the cancel code too; only the
            // user's cancel counts as one.
            if (rc == kCancelled && cancelled()) {
                record.failure = VqFailure::Cancelled;
                record.reason = QStringLiteral("Cancelled by the user");
            } else if (rc == kImageMissing) {
                record.failure = VqFailure::FileMissing;
                record.reason =
                    QStringLiteral("The application image %1 does not exist").arg(request.imagePath);
            } else if (!context.m_lastLoadCause.isEmpty()) {
                record.failure = VqFailure::TransferError;
                record.reason = context.m_lastLoadCause;
            } else {
                record.failure = VqFailure::Error;
                record.reason = ReasonOf(record.message);
            }
            return false;
        };

        log.ShowStatus(QStringLiteral("Setting sarvik id of the VQs..."), true);
        // A failure moves on to the next VQ; its end is reported as Failed.
        if (!step("SetSarvikId", true, [&] { return context.SetSarvikId(request.sarvikIds, i, &log); }))
            continue;
        if (cancelled()) return cancelledEnd();
        if (request.loadImage && !step("LoadApplicationImage", true, [&] {
                return context.LoadApplicationImage(request.imagePath, i, &log);
            }))
            continue;
        if (cancelled()) return cancelledEnd();
        if (!appOnly) {
            if (!step("CommissionDevice", true, [&] { return context.CommissionDevice(i, &log); })) continue;
            if (cancelled()) return cancelledEnd();
            if (!step("LoadDeviceContents", false, [&] {
                    return context.LoadDeviceContents(request.databasePath, request.eventListPath, i, &log,
                                                      request.interpretedProgram, request.programPath);
                }))
                continue;
            // The note is read only after the contents step succeeds.
            record.nodeNotEnabled = context.m_lastLoadNote;
        }
        // Reached only when every step of this run passed.
        record.outcome = VqOutcome::Loaded;
    }

    // The end hook comes before the summary lines, so a tracker closes the last VQ's line range
    // first.
    ended();
    if (cancelled()) {
        // A cancel seen after the last VQ still marks the run cancelled, and no summary is given.
        result.cancelledAtEnd = true;
        result.end = LoadRunEnd::Cancelled;
        log.AddLine(QStringLiteral("The loading has been cancelled."));
    } else {
        for (const QString& line : LoadSummaryLines(result.outcomes, request.vqNumbers, request.batchSize))
            log.AddLine(line);
    }
    // An empty line before the section end.
    log.AddLine(QString());
    LogSection(QStringLiteral("End Loading"));
    return result;
}
