/*
 * Runs the load command with no window. RunLoad opens the object server, prepares the temporary
 * database, interface and device template through PrepareLoadSide, and can replace the given IDs
 * with discovered ones. It then hands a LoadRequest built by LoadRequestFor to LoadRun, with
 * stdout as the log view. Interrupt checks between the slow steps turn a Ctrl-C into
 * kExitInterrupted, and a run cancelled before it starts still leaves a report through
 * ReportNotStarted. WriteJson writes the per-VQ report with numbers and batch size, and
 * ReadRetryReport reads that format back to pick the VQs to load again.
 */
#include "LoadCommand.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "CompressCommand.h"
#include "HeadlessIo.h"
#include "Station.h"
#include "context/SetupContext.h"
#include "load/LoadRun.h"
#include "log/Log.h"

namespace {

// The names are the strings the report writes and that ReadRetryReport accepts in its known list;
// NotReached falls out of the switch to the shared last return.
const char* OutcomeName(VqOutcome o) {
    switch (o) {
        case VqOutcome::Loaded:
            return "loaded";
        case VqOutcome::Failed:
            return "failed";
        case VqOutcome::Stopped:
            return "stopped";
        case VqOutcome::NotReached:
            break;
    }
    return "not reached";
}

// numbers: each VQ's number in its batch (empty: 1, 2, ...).
bool WriteJson(const QString& path, const LoadRunResult& result, const QVector<int>& numbers, int batchSize) {
    QJsonArray vqs;
    for (std::size_t i = 0; i < result.vqs.size(); ++i) {
        const VqRecord& r = result.vqs[i];
        QJsonArray steps;
        for (const auto& [name, ms] : r.stepMs) steps.append(QJsonObject{{"step", name}, {"ms", qint64(ms)}});
        // A retry run passes the numbers from the earlier batch, so each record keeps its first
        // number: numbers {2, 5} give vq 2 and vq 5. Empty numbers, or an index past their end,
        // give position plus one.
        const int number = qsizetype(i) < numbers.size() ? numbers[qsizetype(i)] : int(i) + 1;
        QJsonObject o{
            {"vq", number}, {"sarvikId", r.sarvikId}, {"outcome", OutcomeName(r.outcome)}, {"steps", steps}};
        // Only failed records carry the step, result, message, cause and reason; the other
        // outcomes have just number, ID, outcome and steps.
        if (r.outcome == VqOutcome::Failed) {
            o.insert("failedStep", r.failedStep);
            o.insert("result", r.result);
            o.insert("message", r.message);
            o.insert("cause", VqFailureName(r.failure));
            o.insert("reason", r.reason);
        }
        if (!r.nodeNotEnabled.isEmpty()) o.insert("nodeObjectNotEnabled", r.nodeNotEnabled);
        vqs.append(o);
    }
    // Any end other than the three named ones is written as "cancelled".
    const char* end = result.end == LoadRunEnd::Completed         ? "completed"
                      : result.end == LoadRunEnd::DevicesNotAdded ? "devices not added"
                      : result.end == LoadRunEnd::FilesRefused    ? "files refused"
                                                                  : "cancelled";
    QJsonObject report{{"run", end}, {"vqs", vqs}};
    if (result.end == LoadRunEnd::FilesRefused) report.insert("refusal", result.refusal);
    QFile f(path);
    // Truncate replaces a report left at the same path rather than extending it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Zero means this run is the whole batch, so its size is the record count. A retry passes the
    // earlier batch's size so that the kept numbers still fall inside it.
    const int batch = batchSize > 0 ? batchSize : int(result.vqs.size());
    report.insert("batchSize", batch);
    f.write(QJsonDocument(report).toJson());
    return f.error() == QFile::NoError;
}

// Said when the run never started: the report still tells a script that it
// was cancelled, each VQ not reached.
void ReportNotStarted(const LoadArgs& args, const QStringList& sarvikIds) {
    // With no --json there is nothing to write.
    if (args.json.isEmpty()) return;
    LoadRunResult result;
    result.end = LoadRunEnd::Cancelled;
    for (const QString& id : sarvikIds) {
        // Only the Sarvik ID is filled in; outcome and steps stay at VqRecord's defaults.
        VqRecord r;
        r.sarvikId = id;
        result.vqs.push_back(r);
    }
    if (!WriteJson(args.json, result, args.vqNumbers, args.batchSize))
        Complain(QStringLiteral("the report could not be written to \"%1\"").arg(args.json));
}

}  // namespace

// Checks run in order and stop at the first fault, leaving args untouched. Only on success are
// sarvikIds, vqNumbers and batchSize replaced together.
bool ReadRetryReport(const QString& path, LoadArgs& args, QString& fault) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fault = QStringLiteral("cannot be read (%1)").arg(f.errorString());
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        fault = QStringLiteral("is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return false;
    }
    // object() of a document whose top level is not an object is empty, so "vqs" is undefined
    // there; isObject is tested as well so the fault names the real problem.
    const QJsonValue list = doc.object().value(QStringLiteral("vqs"));
    if (!doc.isObject() || !list.isArray()) {
        fault = QStringLiteral("is not a load report: it has no \"vqs\" list");
        return false;
    }
    const QJsonArray vqs = list.toArray();
    const QStringList known = {QStringLiteral("loaded"), QStringLiteral("failed"), QStringLiteral("stopped"),
                               QStringLiteral("not reached")};
    QStringList ids;
    QVector<int> numbers;
    QVector<int> seen;
    int highest = 0;
    for (qsizetype k = 0; k < vqs.size(); ++k) {
        const QJsonObject o = vqs[k].toObject();
        const QString where = QStringLiteral("record %1 of \"vqs\"").arg(k + 1);
        const QJsonValue vq = o.value(QStringLiteral("vq"));
        const double number = vq.toDouble(-1);
        if (!vqs[k].isObject() || !vq.isDouble() || number < 1 || number > 1e6 || number != int(number)) {
            fault = where + QStringLiteral(" has no VQ number (\"vq\", from 1)");
            return false;
        }
        // A repeated number is refused, so the retry never gives two units the same number.
        if (seen.contains(int(number))) {
            fault = where + QStringLiteral(" repeats VQ number %1").arg(int(number));
            return false;
        }
        seen << int(number);
        const QString id = o.value(QStringLiteral("sarvikId")).toString();
        // Only the length is checked, not the characters.
        if (id.size() != 12) {
            fault = where + QStringLiteral(" has no Sarvik ID of 12 characters");
            return false;
        }
        const QString outcome = o.value(QStringLiteral("outcome")).toString();
        if (!known.contains(outcome)) {
            fault = where + QStringLiteral(" has an unknown outcome \"%1\"").arg(outcome);
            return false;
        }
        // Loaded records count toward the highest number too, so the batch size below still covers
        // every number in the report.
        highest = std::max(highest, int(number));
        // Loaded units are dropped; the rest are kept in report order, each with its own number.
        if (outcome == QLatin1String("loaded")) continue;
        ids << id;
        numbers << int(number);
    }
    if (ids.isEmpty()) {
        fault = QStringLiteral("holds no VQ to load again: none failed, was stopped or was not reached");
        return false;
    }
    args.sarvikIds = ids;
    args.vqNumbers = numbers;
    const int batch = doc.object().value(QStringLiteral("batchSize")).toInt(0);
    // The largest of the written batch size, the highest number and the record count. A report of
    // 8 records with no "batchSize" and a highest number of 10 gives 10; one that says 12 keeps
    // 12.
    args.batchSize = std::max(batch, std::max(highest, int(vqs.size())));
    return true;
}

// Runs at every progress event and log line, so it is called many times. It asks for a cancel once
// after the Ctrl-C, and asks again whenever a device transfer is running, which stops a transfer
// that began after the first request.
void CancelOnInterrupt(CSetupContext& context) {
    if (InterruptRequested() && (!context.m_cancelRequested || context.DeviceTransferRunning()))
        context.RequestCancel();
}

bool PrepareLoadSide(CSetupContext& context, const LoadArgs& args) {
    context.m_tempDbLock.SetHolderName(args.worker ? QStringLiteral("vqtool load worker")
                                                   : QStringLiteral("vqtool load"));
    // A worker opens a temporary database named after its own interface, so the workers of one
    // station do not all open the one named kTempDbName.
    const int opened = context.OpenNetworkDatabase(
        args.worker ? WorkerTempDbName(args.interfaceName) : QString::fromLatin1(kTempDbName), 1);
    // No complaint and no closing here: the context's box has already named the holder.
    if (opened == kDbTempInUse) return false;  // the box named the process that holds it
    // OpenSystem is tried only after the database opened.
    if (opened != kDbOk || context.OpenSystem(args.interfaceName, 1) != kDbOk) {
        Complain(QStringLiteral("the temporary database could not be opened on the interface \"%1\"")
                     .arg(args.interfaceName));
        context.CloseAllDatabases();
        return false;
    }
    // Every failure path closes all databases before returning, so a failed preparation leaves
    // none open.
    if (context.AddDeviceTemplate(args.xif, 1) != kDbOk) {
        Complain(QStringLiteral("the device template could not be made from \"%1\"").arg(args.xif));
        context.CloseAllDatabases();
        return false;
    }
    return true;
}

LoadRequest LoadRequestFor(const LoadArgs& args, const QStringList& sarvikIds) {
    LoadRequest request;
    request.mainOption = args.option;
    request.sarvikIds = sarvikIds;
    // The count follows the ID list. The image and program flags follow from whether a path was
    // given; RunLoad sets the numbers and batch size afterwards.
    request.vqCount = int(sarvikIds.size());
    request.loadImage = !args.image.isEmpty();
    request.imagePath = args.image;
    request.databasePath = args.database;
    request.eventListPath = args.eventList;
    request.interpretedProgram = !args.program.isEmpty();
    request.programPath = args.program;
    return request;
}

int RunLoad(const LoadArgs& args, const std::string& dataFolder) {
    CSetupContext context;
    // Also given to the object server and the log view, so Ctrl-C is noticed during each long
    // step.
    auto poll = [&context] { CancelOnInterrupt(context); };
    // Closes what is open, writes the not-started report with the IDs known at that point, and
    // gives the interrupted exit code.
    auto interrupted = [&](const QStringList& ids) {
        context.CloseAllDatabases();
        ReportNotStarted(args, ids);
        return kExitInterrupted;
    };
    if (InterruptRequested()) return interrupted(args.sarvikIds);
    // A failure here writes no report; OpenObjectServerFor has already said why.
    if (!OpenObjectServerFor(context, dataFolder, poll)) return kExitUsage;

    if (!PrepareLoadSide(context, args)) return kExitUsage;
    if (InterruptRequested()) return interrupted(args.sarvikIds);

    QStringList sarvikIds = args.sarvikIds;
    if (args.discover) {
        // The discovered IDs replace any given ones and are the ones a not-started report then
        // lists.
        sarvikIds = context.DiscoverUnconfiguredDevices();
        if (InterruptRequested()) return interrupted(sarvikIds);
        if (sarvikIds.isEmpty()) {
            Complain(QStringLiteral("no unconfigured VQ was found on the interface \"%1\"")
                         .arg(args.interfaceName));
            context.CloseAllDatabases();
            return kExitUsage;
        }
        // Said on stderr: stdout holds only what the load page's log shows.
        for (const QString& id : sarvikIds)
            std::fprintf(stderr, "Discovered VQ: %s\n", id.toUtf8().constData());
    }

    LoadRequest request = LoadRequestFor(args, sarvikIds);
    request.vqNumbers = args.vqNumbers;
    request.batchSize = args.batchSize;

    StreamLogView view(stdout);
    view.onLine = poll;
    CLog log(&view);
    LoadRunHooks hooks;
    // The hook also reads the interrupt flag itself, so the run stops even before
    // CancelOnInterrupt has run after the Ctrl-C.
    hooks.cancelled = [&context] { return context.m_cancelRequested || InterruptRequested(); };
    if (args.worker) hooks.transferred = SendProgressToStation;  // the station's live line
    const LoadRunResult result = LoadRun(context, request, log, hooks);
    // As the load page's table shows them: each failed VQ with its cause in
    // words, where the log's line may carry only a number. A cancel says
    // enough in the run's own last line.
    for (std::size_t i = 0; i < result.vqs.size(); ++i) {
        const VqRecord& r = result.vqs[i];
        if (r.outcome != VqOutcome::Failed || r.failure == VqFailure::Cancelled) continue;
        // Numbered by position in this run, not by the report's vqNumbers.
        std::printf("VQ #%d %s failed (%s): %s\n", int(i) + 1, r.sarvikId.toLocal8Bit().constData(),
                    VqFailureName(r.failure).toLocal8Bit().constData(), r.reason.toLocal8Bit().constData());
    }
    std::fflush(stdout);
    // The databases are closed before the report is written, so a slow or failing write keeps
    // nothing open.
    context.CloseAllDatabases();

    if (!args.json.isEmpty() && !WriteJson(args.json, result, request.vqNumbers, request.batchSize))
        Complain(QStringLiteral("the report could not be written to \"%1\"").arg(args.json));

    // The report is written whatever the end; only the exit code depends on it.
    switch (result.end) {
        case LoadRunEnd::Cancelled:
            return kExitInterrupted;
        case LoadRunEnd::DevicesNotAdded:
            // Devices not added because of a Ctrl-C count as interrupted rather than as a usage
            // fault.
            return InterruptRequested() ? kExitInterrupted : kExitUsage;
        case LoadRunEnd::FilesRefused:
            return kExitUsage;
        case LoadRunEnd::Completed:
            break;
    }
    // A completed run exits kExitFailed when result.outcomes holds a 0, otherwise kExitOk.
    return result.outcomes.contains(0) ? kExitFailed : kExitOk;
}
