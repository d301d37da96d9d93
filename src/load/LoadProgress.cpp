/*
 * Tracks a load run per VQ row for the load page's table. Start builds the run's step list, maps
 * each VQ of the run to a table row and estimates the bytes each VQ receives from the file sizes.
 * After that, the run's hooks (OnVqStarted, OnStepStarted, OnTransfer, OnVqEnded) and every log
 * line passed to OnLine update the current row and report the change through Notify. Transfer
 * reports build up a byte rate, and ended VQs build up an average of the time spent outside
 * transfers; with BytesLeft these give SecondsLeft for the header. Finish settles the rows the run
 * did not end itself, and the static helpers turn a row into cell texts.
 */
#include "load/LoadProgress.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "context/PageFlow.h"
#include "load/LoadMessages.h"

namespace {

// Monotonic milliseconds, so elapsed times do not jump when the wall clock is changed.
std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t FileSize(const QString& path) {
    // An empty path, a missing file or a directory adds 0 to the estimate, and a negative size is
    // clamped to 0.
    if (path.isEmpty()) return 0;
    const QFileInfo info(path);
    return info.isFile() ? std::uint64_t(std::max<qint64>(info.size(), 0)) : 0;
}

// The default program a VQ gets without one of its own.
constexpr std::uint64_t kDefaultProgramBytes = 40;

// The lines that begin a part of a step, and what the Step cell then reads.
struct Activity {
    LoadMsg line;
    const char* shown;
    bool sends;  // data goes out: the cell shows a bar with the share done
};
// OnLine takes the first entry that matches. The two program lines share the text "Loading
// program", so moving from one to the other does not count as a new activity.
constexpr Activity kActivities[] = {
    {LoadMsg::LoadingImage, "Loading image", true},
    {LoadMsg::LoadingCps, "Loading default CPs", false},
    {LoadMsg::Commissioning, "Commissioning", false},
    {LoadMsg::Disabling, "Disabling objects", false},
    {LoadMsg::LoadingEventList, "Loading event list", true},
    {LoadMsg::LoadingProgram, "Loading program", true},
    {LoadMsg::LoadingDefaultProgram, "Loading program", true},
    {LoadMsg::LoadingDatabase, "Loading database", true},
    {LoadMsg::ReEnabling, "Enabling objects", false},
    {LoadMsg::PuttingOffline, "Putting offline", false},
};

// The line in either form: "the VQ", or "VQ #n" with any number.
bool IsLine(const QString& line, LoadMsg id) {
    // A line matches if it equals the single form exactly. Otherwise it must fit the numbered form
    // with an integer in place of "%d": for a form "A #%d:", the line "A #12:" splits into "A #",
    // "12" and ":", and the middle part parses.
    const LoadMessageForms forms = LoadMessageText(id);
    if (line == QLatin1String(forms.single)) return true;
    const QString numbered = QLatin1String(forms.numbered);
    const qsizetype at = numbered.indexOf(QLatin1String("%d"));
    if (at < 0) return line == numbered;
    const QString before = numbered.left(at), after = numbered.mid(at + 2);
    // The size check requires a non-empty middle part and keeps the prefix and suffix from
    // overlapping in a short line.
    if (!line.startsWith(before) || !line.endsWith(after) || line.size() <= before.size() + after.size())
        return false;
    bool number = false;
    line.mid(before.size(), line.size() - before.size() - after.size()).toInt(&number);
    return number;
}

// "Setting Sarvik ID" reads "setting Sarvik ID" after "FAILED at".
QString InSentence(QString text) {
    // Only the first character is lowered; an empty text stays empty.
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

}  // namespace

// An empty function falls back to SteadyMs, so a caller can pass a fake clock for tests.
CLoadProgress::CLoadProgress(std::function<std::int64_t()> now)
    : m_now(now ? std::move(now) : std::function<std::int64_t()>(SteadyMs)) {}

void CLoadProgress::Start(const LoadRequest& request) {
    // The step list has the same order as LoadRun's steps. SetSarvikId always runs, the image step
    // runs if requested, and commission and contents run unless only the application is loaded. A
    // row's step field indexes this list.
    m_steps = {QStringLiteral("SetSarvikId")};
    if (request.loadImage) m_steps << QStringLiteral("LoadApplicationImage");
    const bool appOnly = request.mainOption == kOptionLoadApplicationOnly;
    if (!appOnly) m_steps << QStringLiteral("CommissionDevice") << QStringLiteral("LoadDeviceContents");

    // A negative VQ count is treated as no VQs.
    const int count = std::max(request.vqCount, 0);
    m_runRows.clear();
    if (request.vqNumbers.isEmpty()) {
        m_rows.assign(std::size_t(count), VqProgress{});
        for (int i = 0; i < count; ++i) m_runRows << i;
    } else {
        // Partial run: existing rows are kept and the table grows to at least batchSize. Every row
        // loses its line range, and only the rows named by the 1-based vqNumbers are reset.
        // Example: vqNumbers {2, 5} with batchSize 4 gives five rows; run VQ 0 is row 1 and run VQ
        // 1 is row 4. Non-positive numbers are skipped.
        const int batch = std::max(request.batchSize, int(m_rows.size()));
        m_rows.resize(std::size_t(batch));
        for (VqProgress& row : m_rows) row.firstLine = row.endLine = -1;
        for (int i = 0; i < count && i < request.vqNumbers.size(); ++i) {
            const int r = request.vqNumbers[i] - 1;
            if (r < 0) continue;
            if (r >= int(m_rows.size())) m_rows.resize(std::size_t(r) + 1);
            m_rows[std::size_t(r)] = VqProgress{};
            m_runRows << r;
        }
    }
    // Sarvik IDs are paired by position in the run, not by table row.
    for (int i = 0; i < m_runRows.size(); ++i)
        if (i < request.sarvikIds.size()) m_rows[std::size_t(m_runRows[i])].sarvikId = request.sarvikIds[i];

    // Example: image 1000, event list 200, database 800, interpreted program 300 gives 1000 + 200
    // + 800 + (150 + 1) = 2151 bytes per VQ. Without an interpreted program, the fixed 40 bytes
    // replaces the program term.
    m_bytesPerVq = 0;
    if (request.loadImage) m_bytesPerVq += FileSize(request.imagePath);
    if (!appOnly) {
        m_bytesPerVq += FileSize(request.eventListPath) + FileSize(request.databasePath);
        m_bytesPerVq +=
            request.interpretedProgram ? FileSize(request.programPath) / 2 + 1 : kDefaultProgramBytes;
    }
    // Rate, averages and position are reset per run; m_current stays -1 until the first
    // OnVqStarted.
    m_rateBytes = 0;
    m_rateMs = 0;
    m_lastReportMs = -1;
    m_ended = 0;
    m_besideMs = 0;
    m_current = -1;
    m_lines = 0;
    m_running = true;
    // Every row is reported, including the kept rows, because their line ranges were cleared.
    for (int i = 0; i < int(m_rows.size()); ++i) Notify(i);
}

void CLoadProgress::OnLine(const QString& line) {
    // Every line is counted, even one that is ignored, so that firstLine and endLine stay equal to
    // indices in the progress box.
    ++m_lines;
    VqProgress* row = Current();
    if (!row || row->state != VqState::Running) return;
    for (const Activity& a : kActivities) {
        if (!IsLine(line, a.line)) continue;
        const QString shown = QString::fromLatin1(a.shown);
        // A repeated line for the same activity changes nothing. A new activity moves the bytes
        // sent into sentBefore, so BytesLeft still counts them. It also drops the last report
        // time, so the gap before the next transfer is not measured as transfer time.
        if (row->activity != shown) {
            row->activity = shown;
            // The transfer before it has ended; its share is not this part's.
            row->sentBefore += row->sent;
            row->sent = row->total = 0;
            m_lastReportMs = -1;
            Notify(RowOf(m_current));
        }
        return;
    }
}

VqProgress* CLoadProgress::Current() {
    // Null before the first VQ, or when the run position has no row.
    const int r = RowOf(m_current);
    return r >= 0 && r < int(m_rows.size()) ? &m_rows[std::size_t(r)] : nullptr;
}

void CLoadProgress::OnVqStarted(int vq) {
    // Closes the previous VQ's line range at the current count, unless it is already closed; the
    // new VQ's range opens at the same index.
    if (VqProgress* before = Current(); before && before->endLine < 0) before->endLine = m_lines;
    m_current = vq;
    VqProgress* row = Current();
    if (!row) return;
    row->state = VqState::Running;
    row->step = 0;
    row->activity.clear();
    row->firstLine = m_lines;
    row->endLine = -1;
    row->sent = row->total = row->sentBefore = 0;
    row->transferMs = 0;
    // Used for the live time while the row runs, and for tookMs when no step was timed.
    row->startedMs = m_now();
    m_lastReportMs = -1;
    Notify(RowOf(vq));
}

void CLoadProgress::OnStepStarted(int vq, const QString& step) {
    // A hook for a VQ other than the current one is ignored.
    if (vq != m_current) return;
    VqProgress* row = Current();
    if (!row || row->state != VqState::Running) return;
    row->sentBefore += row->sent;
    row->sent = row->total = 0;
    m_lastReportMs = -1;
    // An unknown step name gives index -1, which is clamped to 0, so the first step is shown.
    row->step = std::max<int>(0, int(m_steps.indexOf(step)));
    row->activity.clear();
    Notify(RowOf(vq));
}

void CLoadProgress::OnVqEnded(int vq, const VqRecord& record) {
    // Resolves the row from the given VQ rather than from m_current, so Finish can end rows that
    // never ran.
    const int r = RowOf(vq);
    if (r < 0 || r >= int(m_rows.size())) return;
    VqProgress& row = m_rows[std::size_t(r)];
    row.sentBefore += row.sent;
    row.sent = row.total = 0;
    switch (record.outcome) {
        case VqOutcome::Loaded:
            row.state = VqState::Loaded;
            break;
        case VqOutcome::Failed:
            row.state = VqState::Failed;
            break;
        case VqOutcome::Stopped:
            row.state = VqState::Stopped;
            break;
        case VqOutcome::NotReached:
            row.state = VqState::NotReached;
            break;
    }
    // The failure details are kept only for a failed VQ, and the cause only when the failure was a
    // transfer error.
    row.failedStep = row.state == VqState::Failed ? record.failedStep : QString();
    if (row.state != VqState::Failed) row.activity.clear();
    row.message = row.state == VqState::Failed ? record.message : QString();
    row.cause = row.state == VqState::Failed && record.failure == VqFailure::TransferError ? record.reason
                                                                                           : QString();
    row.note = row.state == VqState::Loaded ? record.nodeNotEnabled : QString();
    std::int64_t took = 0;
    for (const auto& [name, ms] : record.stepMs) took += ms;
    // The time is the sum of the step times. If no step was timed, it is the clock time since
    // start; a VQ that never started gets 0.
    row.tookMs = record.stepMs.empty() && row.startedMs >= 0 ? m_now() - row.startedMs : took;
    // Cancelled and not-reached VQs do not count toward the average time outside transfers.
    if (row.state == VqState::Loaded || row.state == VqState::Failed) {
        ++m_ended;
        // Example: tookMs 9000 with transferMs 6500 adds 2500 ms; a negative difference adds 0.
        m_besideMs += std::max<std::int64_t>(0, row.tookMs - row.transferMs);
    }
    Notify(r);
}

void CLoadProgress::OnTransfer(std::uint64_t sent, std::uint64_t total) {
    VqProgress* row = Current();
    if (!row || row->state != VqState::Running || total == 0) return;
    const int before = TransferPercent(*row);
    // A new total, or a sent count that goes down, means a new transfer has begun.
    const bool newData = row->total != total || sent < row->sent;
    const std::uint64_t capped = std::min(sent, total);
    const std::int64_t now = m_now();
    if (newData) {
        // The earlier transfer of this step has ended with what it reported.
        row->sentBefore += row->sent;
    } else if (m_lastReportMs >= 0 && capped > row->sent) {
        const std::int64_t ms = std::max<std::int64_t>(0, now - m_lastReportMs);
        m_rateBytes += capped - row->sent;
        m_rateMs += ms;
        row->transferMs += ms;
    }
    m_lastReportMs = now;
    row->sent = capped;
    row->total = total;
    // The row is reported only for a new transfer or when the whole percentage changes, so at most
    // about 100 updates per transfer.
    if (newData || TransferPercent(*row) != before) Notify(RowOf(m_current));
}

int CLoadProgress::TransferPercent(const VqProgress& row) {
    if (row.total == 0) return 0;
    // The percentage rounds down: 999 of 1000 gives 99.
    return int(std::min<std::uint64_t>(100, row.sent * 100 / row.total));
}

void CLoadProgress::OnRunEnded() {
    // Closes the last VQ's range so the summary lines that follow are not counted as its lines.
    if (VqProgress* row = Current(); row && row->endLine < 0) row->endLine = m_lines;
}

void CLoadProgress::Finish(const LoadRunResult& result) {
    m_running = false;
    for (std::size_t i = 0; i < result.vqs.size(); ++i) {
        // result.vqs is indexed by the VQ's position in the run, the same as the hooks.
        const int r = RowOf(int(i));
        if (r < 0 || r >= int(m_rows.size())) continue;
        VqProgress& row = m_rows[std::size_t(r)];
        // A VQ the run never reached has not ended; the others have said so.
        if (result.vqs[i].outcome == VqOutcome::NotReached || row.state == VqState::Running ||
            row.state == VqState::Waiting)
            OnVqEnded(int(i), result.vqs[i]);
        // Every row of the run drops its transfer figures, including rows already ended by the
        // hooks.
        row.sent = row.total = 0;
        Notify(r);
    }
    // With no VQs in the result, every row is still reported, so the table redraws with the run
    // over.
    if (result.vqs.empty())
        for (int i = 0; i < int(m_rows.size()); ++i) Notify(i);
}

// Counts from the current run position onward. A waiting VQ counts the full estimate. The running
// VQ counts the estimate minus its sentBefore + sent, floored at 0. Example: 2151 per VQ, 1500
// sent and two waiting VQs give 651 + 4302 = 4953.
std::uint64_t CLoadProgress::BytesLeft() const {
    if (!m_running) return 0;
    std::uint64_t left = 0;
    for (int i = std::max(m_current, 0); i < m_runRows.size(); ++i) {
        const int r = m_runRows[i];
        if (r < 0 || r >= int(m_rows.size())) continue;
        const VqProgress& row = m_rows[std::size_t(r)];
        if (row.state == VqState::Waiting) {
            left += m_bytesPerVq;
        } else if (row.state == VqState::Running) {
            const std::uint64_t sent = row.sentBefore + row.sent;
            left += sent < m_bytesPerVq ? m_bytesPerVq - sent : 0;
        }
    }
    return left;
}

double CLoadProgress::BytesPerSecond() const {
    if (m_rateMs <= 0 || m_rateBytes == 0) return 0;
    // Example: 4096 bytes over 500 ms gives 8192 bytes per second.
    return double(m_rateBytes) * 1000.0 / double(m_rateMs);
}

std::int64_t CLoadProgress::MsBesideTransfers() const {
    // Integer average in ms over the VQs that loaded or failed.
    return m_ended > 0 ? m_besideMs / m_ended : 0;
}

double CLoadProgress::SecondsLeft() const {
    const double rate = BytesPerSecond();
    if (!m_running || rate <= 0) return -1;
    int waiting = 0;
    for (const int r : m_runRows)
        if (r >= 0 && r < int(m_rows.size()) && m_rows[std::size_t(r)].state == VqState::Waiting) ++waiting;
    // Example: 4953 bytes at 8192 B/s is about 0.6 s, plus 2 waiting VQs at 2500 ms each, about
    // 5.6 s in all.
    return double(BytesLeft()) / rate + double(waiting) * double(MsBesideTransfers()) / 1000.0;
}

QString CLoadProgress::HeaderText() const {
    if (m_running) {
        if (m_runRows.isEmpty()) return {};
        // 1-based position in the run. Before the first VQ it shows 1.
        const int at = std::clamp(m_current, 0, int(m_runRows.size()) - 1) + 1;
        QString text = QStringLiteral("VQ %1 of %2").arg(at).arg(m_runRows.size());
        const double left = SecondsLeft();
        if (left >= 0) text += QStringLiteral(", ") + FormatTimeLeft(left);
        return text;
    }
    if (m_rows.empty()) return {};
    const auto loaded = std::count_if(m_rows.begin(), m_rows.end(),
                                      [](const VqProgress& r) { return r.state == VqState::Loaded; });
    // Counts loaded rows over the whole table, including rows kept from earlier partial runs.
    return QStringLiteral("%1 of %2 VQs loaded").arg(loaded).arg(m_rows.size());
}

QString CLoadProgress::FormatDuration(std::int64_t ms) {
    ms = std::max<std::int64_t>(ms, 0);
    // Under a minute, tenths are shown: 1234 ms reads "1.2 s".
    if (ms < 60000) return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    // Rounded to whole seconds: 125400 ms gives 125 s, which reads "2 min 05 s".
    const std::int64_t s = (ms + 500) / 1000;
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString CLoadProgress::FormatTimeLeft(double seconds) {
    // Rounded up to whole seconds: 0.2 s reads "about 1 s left".
    const auto s = std::int64_t(std::ceil(std::max(seconds, 0.0)));
    if (s < 1) return QStringLiteral("less than a second left");
    if (s < 60) return QStringLiteral("about %1 s left").arg(s);
    // Rounded to the nearest minute: 95 s gives (95 + 30) / 60 = 2 minutes, and 89 s gives 1
    // minute.
    return QStringLiteral("about %1 min left").arg((s + 30) / 60);
}

QString CLoadProgress::TimeText(const VqProgress& row) const {
    if (row.state == VqState::Running && row.startedMs >= 0) return FormatDuration(m_now() - row.startedMs);
    // Waiting and not-reached rows show no time, even if OnVqEnded set tookMs.
    if (row.tookMs >= 0 && row.state != VqState::NotReached && row.state != VqState::Waiting)
        return FormatDuration(row.tookMs);
    return {};
}

void CLoadProgress::Notify(int row) {
    // No callback set means no one is told.
    if (changed) changed(row);
}

QString CLoadProgress::StepTitle(const QString& operation) {
    if (operation == QLatin1String("SetSarvikId")) return QStringLiteral("Setting Sarvik ID");
    // Short enough for the bar's share done beside it in the Step column.
    if (operation == QLatin1String("LoadApplicationImage")) return QStringLiteral("Loading image");
    if (operation == QLatin1String("CommissionDevice")) return QStringLiteral("Commissioning");
    if (operation == QLatin1String("LoadDeviceContents")) return QStringLiteral("Loading contents");
    // Names with no title are shown unchanged.
    return operation;
}

QString CLoadProgress::StepShown(const VqProgress& row) const {
    if (!row.activity.isEmpty()) return row.activity;
    // An index outside the step list reads as an empty name, which comes back as an empty title.
    return row.step >= 0 ? StepTitle(m_steps.value(row.step)) : QString();
}

QStringList CLoadProgress::StepTexts() {
    // " 100%" is the widest share a bar can show, so texts that may show a bar get it appended for
    // column sizing.
    const QString done = QStringLiteral(" 100%");
    QStringList texts;
    // These two steps never show a bar.
    for (const char* step : {"SetSarvikId", "CommissionDevice"}) texts << StepTitle(QLatin1String(step));
    for (const char* step : {"LoadApplicationImage", "LoadDeviceContents"})
        texts << StepTitle(QLatin1String(step)) + done;
    for (const Activity& a : kActivities)
        texts << QString::fromLatin1(a.shown) + (a.sends ? done : QString());
    return texts;
}

QString CLoadProgress::OutcomeText(const VqProgress& row) {
    switch (row.state) {
        case VqState::Waiting:
            return QStringLiteral("Waiting");
        case VqState::Running:
            return QStringLiteral("Running");
        case VqState::Loaded:
            return row.note.isEmpty() ? QStringLiteral("Loaded")
                                      : QStringLiteral("Loaded, node object not enabled again");
        case VqState::Stopped:
            return QStringLiteral("Cancelled");
        case VqState::NotReached:
            return QStringLiteral("Not reached");
        case VqState::Failed:
            break;
    }
    // What was going on when it failed, as precisely as the log said it.
    QString text = QStringLiteral("FAILED at ") +
                   InSentence(row.activity.isEmpty() ? StepTitle(row.failedStep) : row.activity);
    QString message = row.message.trimmed();
    // The error line is "<what failed> because of the error below:" and the
    // object server's description; the description is the cause.
    const int cut = message.indexOf(QLatin1String("because of the error below:"));
    // 27 is the length of the marker, so only the description after it is kept.
    if (cut >= 0) message = message.mid(cut + 27).trimmed();
    // Line breaks become spaces so the text stays on one line.
    message.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    if (!message.isEmpty()) text += QStringLiteral(": ") + message;
    // "File Transfer Error #8203" alone says nothing to a user.
    const QString cause = row.cause.trimmed();
    if (!cause.isEmpty()) text += QStringLiteral(" (") + cause + QStringLiteral(")");
    return text;
}

QString CLoadProgress::OutcomeToolTip(const VqProgress& row) {
    if (row.state == VqState::Loaded && !row.note.isEmpty()) {
        QString line = row.note.trimmed();
        // The tool tip keeps the note's line breaks, with CRLF turned into LF.
        return line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return OutcomeText(row);
}
