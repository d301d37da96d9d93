/*
 * Turns each worker's output lines and transfer reports into one LiveState per interface and draws
 * those states as live lines at the foot of the terminal. NoteWorkerLine, NoteTransfer and
 * NoteRecord update a state, LiveLine formats it, and CTerminalView moves the cursor up over the
 * lines it drew last, erases them, prints any scrolled line, then draws every live line again.
 * Units are counted from "VQ #n" lines until the first record arrives; from then on only records
 * count them.
 */
#include "StationView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBarWidth = 12;

// The unit under way a line speaks of: "VQ #n", or the ID a watch names.
const QRegularExpression& NumberedVq() {
    static const QRegularExpression re(QStringLiteral("VQ #(\\d+)"));
    return re;
}
const QRegularExpression& WatchedVq() {
    static const QRegularExpression re(QStringLiteral("^Loading VQ ([0-9A-Fa-f]{12})\\.\\.\\.$"));
    return re;
}

// Closes the unit that was under way when the next "VQ #n" begins, as failed if it wrote an error
// header; does nothing before the first number or once records count, so no unit is counted twice.
void FinishUnit(LiveState& s) {
    if (s.countsByRecord || s.lastNumber == 0) return;
    if (s.unitFailed)
        ++s.failed;
    else
        ++s.done;
    s.unitFailed = false;
}

// Average rate over the whole run, not the current transfer: 3,000,000 bytes in 12 s is 24,000,000
// bits / 12 = 2,000,000 bit/s, shown as "2.0 Mbit/s"; below 1e6 bit/s it is shown in kbit/s.
QString Rate(const LiveState& s, qint64 nowMs) {
    const double seconds = double(nowMs - s.startedMs) / 1000.0;
    if (seconds <= 0.0) return QStringLiteral("-");
    const double bitsPerSecond = double(s.bytes) * 8.0 / seconds;
    return bitsPerSecond >= 1e6 ? QStringLiteral("%1 Mbit/s").arg(bitsPerSecond / 1e6, 0, 'f', 1)
                                : QStringLiteral("%1 kbit/s").arg(bitsPerSecond / 1e3, 0, 'f', 1);
}

}  // namespace

WorkerLine ClassifyWorkerLine(const QString& line) {
    if (line.trimmed().isEmpty()) return WorkerLine::Skip;
    if (line.endsWith(QLatin1String("...")) || line.endsWith(QLatin1String(" successfully.")))
        return WorkerLine::Step;
    return WorkerLine::Scroll;
}

void NoteWorkerLine(LiveState& s, const QString& line) {
    // The flag stays set until FinishUnit takes it into the failed count.
    if (line.endsWith(QLatin1String("because of the error below:"))) s.unitFailed = true;
    // Only the first matching form applies: a watch's own unit line, then "VQ #n", then the
    // generic fallback.
    if (const auto m = WatchedVq().match(line); m.hasMatch()) {
        s.unit = m.captured(1);
        s.running = false;
    } else if (const auto n = NumberedVq().match(line); n.hasMatch() && !s.countsByRecord) {
        const int number = n.captured(1).toInt();
        // Repeated lines about the same number change nothing; a new number first closes the
        // previous unit, and the bar stays hidden until a transfer reports.
        if (number != s.lastNumber) {
            FinishUnit(s);
            s.lastNumber = number;
            s.unit = QStringLiteral("VQ #%1").arg(number);
            s.running = false;
        }
    } else if (line.contains(QLatin1String("the VQ")) && s.unit.isEmpty()) {
        s.unit = QStringLiteral("the VQ");
    }
    if (ClassifyWorkerLine(line) == WorkerLine::Step) {
        s.step = line;
        // A step that ended leaves no transfer running.
        if (line.endsWith(QLatin1String(" successfully."))) s.running = false;
    }
}

void NoteTransfer(LiveState& s, std::uint64_t sent, std::uint64_t total) {
    // A report with no total is dropped and leaves the earlier transfer's figures as they were.
    if (total == 0) return;
    // A new transfer starts from nothing; its bytes so far count once.
    // A report that comes late, after its step ended, adds nothing twice.
    if (sent < s.sent || total != s.total) s.sent = 0;
    // With 40 of 100 already taken, a report of 70 of 100 adds 30 bytes; a report of 10 of 200 is
    // a new transfer, so it adds 10.
    s.bytes += sent - s.sent;
    s.sent = sent;
    s.total = total;
    s.running = sent < total;
}

void NoteRecord(LiveState& s, const QString& outcome) {
    s.countsByRecord = true;
    if (outcome == QLatin1String("loaded")) ++s.done;
    if (outcome == QLatin1String("failed")) ++s.failed;
}

QString LiveLine(const LiveState& s, qint64 nowMs, int width) {
    QString text = s.iface + QStringLiteral(": ");
    if (!s.ended.isEmpty()) {
        text += s.ended;
    } else {
        if (!s.unit.isEmpty()) text += s.unit + QStringLiteral(" | ");
        text += s.step.isEmpty() ? QStringLiteral("starting...") : s.step;
        if (s.running && s.total > 0) {
            // Integer arithmetic truncates: 30 of 100 gives 360 / 100 = 3 '#' and 9 '.', and 30%.
            const int filled = int(s.sent * kBarWidth / s.total);
            text += QStringLiteral(" [%1%2] %3%")
                        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
                        .arg(s.sent * 100 / s.total);
        }
        text += QStringLiteral(" | done %1, failed %2 | %3").arg(s.done).arg(s.failed).arg(Rate(s, nowMs));
    }
    // With width 20 the line keeps 17 characters and ends in "...".
    if (width > 0 && text.size() > width) text = text.left(std::max(width - 3, 0)) + QStringLiteral("...");
    return text;
}

void CTerminalView::Clear() {
    // Moves up over the lines drawn last, back to the first column, and erases everything below.
    if (m_drawn > 0) std::fprintf(m_out, "\x1b[%dA\r\x1b[J", m_drawn);
    m_drawn = 0;
}

void CTerminalView::Draw(const std::vector<LiveState>& states, qint64 nowMs) {
    const int width = TerminalWidth() - 1;  // the last column would wrap on some terminals
    for (const LiveState& s : states)
        std::fprintf(m_out, "%s\x1b[K\n", LiveLine(s, nowMs, width).toUtf8().constData());
    m_drawn = int(states.size());
    std::fflush(m_out);
}

void CTerminalView::Scroll(const QString& line, const std::vector<LiveState>& states, qint64 nowMs) {
    Clear();
    std::fprintf(m_out, "%s\x1b[K\n", line.toUtf8().constData());
    Draw(states, nowMs);
}

void CTerminalView::Redraw(const std::vector<LiveState>& states, qint64 nowMs) {
    Clear();
    Draw(states, nowMs);
}

// Forgetting the drawn count keeps any later Clear from erasing the final lines.
void CTerminalView::Finish() {
    m_drawn = 0;
    std::fflush(m_out);
}

bool StdoutIsLiveTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

int TerminalWidth() {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    // Used when stdout is not a terminal or reports no width.
    return 100;
}
