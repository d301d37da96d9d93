// What the load station shows on a terminal: one live line per interface
// (the unit, its step, a bar for the running transfer, units done and
// failed, the interface's rate), redrawn in place under the lines that
// scroll above it (finished units, failures, summaries, messages).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <vector>

struct LiveState {
    QString iface;
    QString unit;                       // "VQ #2", or the unit's Sarvik ID when watching
    QString step;                       // the step line last shown
    std::uint64_t sent = 0, total = 0;  // the last transfer reported
    bool running = false;               // it is still on its way: the bar shows
    std::uint64_t bytes = 0;            // every byte that reached a unit
    int done = 0, failed = 0;
    int lastNumber = 0;           // the "VQ #n" under way, 0 before the first
    bool unitFailed = false;      // the unit under way wrote an error line
    bool countsByRecord = false;  // watching: records count the units
    qint64 startedMs = 0;
    QString ended;  // the worker's end line, once it ended
};

enum class WorkerLine { Step, Scroll, Skip };

// A step line ("...", "... successfully.") goes to the live line; empty lines
// are dropped; every other line (errors, summaries, a watch's unit lines)
// scrolls above.
WorkerLine ClassifyWorkerLine(const QString& line);
// Takes one of the worker's lines into its state: the unit, the step, a
// failure of the unit under way, units finished when the next begins.
void NoteWorkerLine(LiveState& state, const QString& line);
// Takes how far the running transfer has gone.
void NoteTransfer(LiveState& state, std::uint64_t sent, std::uint64_t total);
// Takes a unit's record (watching): outcome "loaded" or "failed" counts.
void NoteRecord(LiveState& state, const QString& outcome);

// The live line, at most width characters.
QString LiveLine(const LiveState& state, qint64 nowMs, int width);

class CTerminalView {
public:
    explicit CTerminalView(std::FILE* out) : m_out(out) {}
    // Prints line above the live lines.
    void Scroll(const QString& line, const std::vector<LiveState>& states, qint64 nowMs);
    void Redraw(const std::vector<LiveState>& states, qint64 nowMs);
    // Leaves the live lines as they last stood.
    void Finish();

private:
    void Clear();
    void Draw(const std::vector<LiveState>& states, qint64 nowMs);
    std::FILE* m_out;
    int m_drawn = 0;
};

// True when stdout is a terminal that can redraw lines in place.
bool StdoutIsLiveTerminal();
int TerminalWidth();
