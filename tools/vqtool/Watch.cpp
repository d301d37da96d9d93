/*
 * Runs the watch: it opens the object server and prepares the load side once, then repeatedly
 * discovers unconfigured devices, lets CWatchQueue decide what is new and what vanished while
 * waiting, loads the next unit with LoadRun and reports each ended unit as a stdout line and a
 * JSON record through onRecord. CWatchQueue keeps the waiting IDs in discovery order and a map
 * from each tried, still-found ID to whether it loaded. Each pass calls Discovered before Next,
 * and Ended after every load so the unit leaves the waiting list.
 */
#include "Watch.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>
#include <cstdio>

#include "CompressCommand.h"
#include "HeadlessIo.h"
#include "LoadCommand.h"
#include "Station.h"
#include "context/SetupContext.h"
#include "load/LoadRun.h"
#include "log/Log.h"

namespace {

// How long the watch rests between discoveries that found nothing to load.
constexpr int kIdleMs = 300;

// The record of one unit, in the form of `vqtool load`'s report.
QJsonObject Record(int number, const VqRecord& r) {
    // Any outcome besides the three named ones is reported as "not reached".
    const char* outcome = r.outcome == VqOutcome::Loaded    ? "loaded"
                          : r.outcome == VqOutcome::Failed  ? "failed"
                          : r.outcome == VqOutcome::Stopped ? "stopped"
                                                            : "not reached";
    QJsonArray steps;
    for (const auto& [name, ms] : r.stepMs) steps.append(QJsonObject{{"step", name}, {"ms", qint64(ms)}});
    QJsonObject o{{"vq", number}, {"sarvikId", r.sarvikId}, {"outcome", outcome}, {"steps", steps}};
    if (r.outcome == VqOutcome::Failed) {
        o.insert("failedStep", r.failedStep);
        o.insert("result", r.result);
        o.insert("message", r.message);
    }
    return o;
}

// Flushing makes each line visible at once to whatever reads stdout.
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

// Waiting units missing from this discovery are returned as skipped, in their waiting order.
QStringList CWatchQueue::Discovered(const QStringList& found) {
    QStringList skipped;
    for (const QString& id : m_waiting)
        if (!found.contains(id)) skipped << id;
    m_waiting.removeIf([&](const QString& id) { return !found.contains(id); });
    // Unplugged: new again when it comes back.
    std::erase_if(m_ended, [&](const auto& e) { return !found.contains(e.first); });
    // With retry, a failed unit still found is taken out of the map and queued again; a loaded
    // one, or a failed one without retry, is passed over.
    for (const QString& id : found) {
        const auto ended = m_ended.find(id);
        const bool tryAgain = ended != m_ended.end() && !ended->second && m_retry;
        if (ended != m_ended.end() && !tryAgain) continue;
        if (tryAgain) m_ended.erase(ended);
        if (!m_waiting.contains(id)) m_waiting << id;
    }
    return skipped;
}

QString CWatchQueue::Next() const {
    return m_waiting.isEmpty() ? QString() : m_waiting.first();
}

void CWatchQueue::Ended(const QString& id, bool loaded) {
    m_waiting.removeAll(id);
    m_ended[id] = loaded;
}

int RunWatch(const LoadArgs& args, bool retry, const std::function<void(const QJsonObject&)>& onRecord,
             const std::string& dataFolder) {
    CSetupContext context;
    // Called on every logged line, so an interrupt cancels the context while a load is running.
    auto poll = [&context] { CancelOnInterrupt(context); };
    if (InterruptRequested()) return kExitInterrupted;
    if (!OpenObjectServerFor(context, dataFolder, poll)) return kExitUsage;
    // The same preparation as one load's, once for the whole watch.
    if (!PrepareLoadSide(context, args)) return kExitUsage;

    StreamLogView view(stdout);
    view.onLine = poll;
    CLog log(&view);
    LoadRunHooks hooks;
    hooks.cancelled = [&context] { return context.m_cancelRequested || InterruptRequested(); };
    hooks.transferred = SendProgressToStation;
    CWatchQueue queue(retry);
    // Counts every record, skipped ones included, so vq numbers follow report order.
    int number = 0;
    Say(QStringLiteral("Watching for unconfigured VQs..."));
    while (!InterruptRequested()) {
        for (const QString& id : queue.Discovered(context.DiscoverUnconfiguredDevices())) {
            VqRecord r;
            r.sarvikId = id;
            // A skipped unit's record is built from an empty VqRecord carrying only its ID, then
            // its outcome and message are overwritten.
            QJsonObject o = Record(++number, r);
            o.insert("outcome", "skipped");
            o.insert("message", "Unplugged before its turn.");
            Say(QStringLiteral("Skipped VQ %1: unplugged before its turn.").arg(id));
            onRecord(o);
        }
        const QString id = queue.Next();
        if (id.isEmpty()) {
            // Rests in 20 ms slices so an interrupt ends the rest early instead of waiting out all
            // 300 ms.
            const QDeadlineTimer rest(kIdleMs);
            while (!rest.hasExpired() && !InterruptRequested()) QThread::msleep(20);
            continue;
        }
        Say(QStringLiteral("Loading VQ %1...").arg(id));
        const LoadRunResult result = LoadRun(context, LoadRequestFor(args, QStringList{id}), log, hooks);
        // Loaded only when the run completed and its first record says Loaded; a run with no
        // records yields a default record.
        const VqRecord r = result.vqs.empty() ? VqRecord{} : result.vqs.front();
        const bool loaded = result.end == LoadRunEnd::Completed && r.outcome == VqOutcome::Loaded;
        QJsonObject o = Record(++number, r);
        // The queued ID is written over whatever the record carries, so the report always names
        // the unit tried.
        o.insert("sarvikId", id);
        if (result.end == LoadRunEnd::DevicesNotAdded) {
            o.insert("outcome", "failed");
            o.insert("message", "Cannot proceed because failed to add temporary VQ devices.");
        }
        // Ended comes before the cancel check, so even a stopped unit is not loaded again while it
        // stays plugged in.
        queue.Ended(id, loaded);
        if (result.end == LoadRunEnd::Cancelled) {
            Say(QStringLiteral("Stopped VQ %1: the watch was interrupted.").arg(id));
            onRecord(o);
            break;
        }
        Say(loaded ? QStringLiteral("Loaded VQ %1.").arg(id)
                   : QStringLiteral("FAILED VQ %1: %2").arg(id, o.value("message").toString().simplified()));
        onRecord(o);
    }
    context.CloseAllDatabases();
    // The loop ends only on an interrupt or a cancelled load, so this is the watch's only exit
    // code once it started.
    return kExitInterrupted;
}
