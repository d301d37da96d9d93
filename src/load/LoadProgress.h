// Follows a load run from outside, without widgets, for the load page's
// table of VQs: which VQ is being loaded, which of its steps runs, how far
// the running transfer has gone, how long each VQ took and how it ended, and
// how much of the batch is left. The run says when a VQ and each of its
// steps begin and when a VQ has ended (LoadRunHooks); a row reads "Running"
// from its first step until its last step has ended. It also counts the
// lines of the progress box, so that the lines of each VQ can be found
// again.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <vector>

#include "load/LoadRun.h"

enum class VqState { Waiting, Running, Loaded, Failed, Stopped, NotReached };

struct VqProgress {
    QString sarvikId;
    VqState state = VqState::Waiting;
    int step = -1;  // index into the run's step list while it runs
    // What the step is doing, as its last line in the log says ("Loading
    // event list"); empty until such a line. Kept when the VQ fails: it names
    // what failed.
    QString activity;
    QString failedStep;  // operation name of the failing step
    QString message;     // its error line
    QString cause;       // the reason in words where the line carries only a number
    QString note;        // loaded, but the node object was not enabled again: that line
    int firstLine = -1;  // the VQ's lines in the progress box, by line index (-1: not shown)
    int endLine = -1;    // one past its last line
    // The transfer of its current step while one runs: bytes that reached
    // the VQ, of the data's size (0 when no transfer runs).
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    std::uint64_t sentBefore = 0;  // bytes of its earlier transfers
    std::int64_t startedMs = -1;   // on the tracker's clock
    std::int64_t tookMs = -1;      // its load's time, once it ended
    std::int64_t transferMs = 0;   // of which measured while its data went out
};

class CLoadProgress {
public:
    // now gives a monotonic time in milliseconds (default: a steady clock).
    explicit CLoadProgress(std::function<std::int64_t()> now = {});

    // A new run. Over a whole batch: one waiting row per VQ. Over part of a
    // batch (the request's vqNumbers): the other rows keep their outcome and
    // time, and lose their lines, which the new run's log no longer holds.
    void Start(const LoadRequest& request);
    // Every line the run shows, without its line end, in order.
    void OnLine(const QString& line);
    // The run's hooks: VQ i of the run (not the row) and its steps.
    void OnVqStarted(int vq);
    void OnStepStarted(int vq, const QString& step);
    void OnVqEnded(int vq, const VqRecord& record);
    // The running VQ's transfer has sent this much of its data. The row is
    // told of it when its whole percentage or the data's size changes.
    void OnTransfer(std::uint64_t sent, std::uint64_t total);
    // The transfer's share done, 0 to 100 (0 when none runs).
    static int TransferPercent(const VqProgress& row);
    // The run has gone through its VQs; the lines that follow are its summary.
    void OnRunEnded();
    // The run's result: every row of the run takes its final outcome.
    void Finish(const LoadRunResult& result);

    const std::vector<VqProgress>& Rows() const { return m_rows; }
    // The table's row of VQ i of the last run, or -1.
    int RowOf(int vq) const { return vq >= 0 && vq < m_runRows.size() ? m_runRows[vq] : -1; }
    int LinesShown() const { return m_lines; }
    bool Running() const { return m_running; }
    // The steps each VQ goes through in this run, by operation name.
    const QStringList& Steps() const { return m_steps; }
    // The step's name as the table shows it.
    static QString StepTitle(const QString& operation);
    // What the row's Step cell shows while it runs: the activity, else the step.
    QString StepShown(const VqProgress& row) const;
    // Every text the Step cell can show, with the share done where a bar
    // shows one ("Loading database 100%"), for sizing the column.
    static QStringList StepTexts();
    // The outcome as the table shows it, on one line.
    static QString OutcomeText(const VqProgress& row);
    // The outcome's tool tip: the whole text, or the line that a loaded VQ's
    // note comes from.
    static QString OutcomeToolTip(const VqProgress& row);
    // How long the row's load took, or has taken so far while it runs.
    QString TimeText(const VqProgress& row) const;
    // The line above the table: the batch's progress while a run lasts
    // ("VQ 3 of 5, about 40 s left"), how many are loaded afterwards.
    QString HeaderText() const;
    // The bytes the run still has to send, and the interface's rate as the
    // transfers showed it (bytes per second, 0 until measured).
    std::uint64_t BytesLeft() const;
    double BytesPerSecond() const;
    // The time a VQ takes beside its transfers (steps, waits, commissioning),
    // on average over the VQs of this run that ended; 0 before the first.
    std::int64_t MsBesideTransfers() const;
    // The seconds the run has left: the bytes at the rate, and each VQ not
    // yet begun at the time beside its transfers; negative until measured.
    double SecondsLeft() const;

    static QString FormatDuration(std::int64_t ms);
    static QString FormatTimeLeft(double seconds);

    // Called with a row's index whenever that row changes.
    std::function<void(int)> changed;

private:
    void Notify(int row);
    VqProgress* Current();

    std::function<std::int64_t()> m_now;
    std::vector<VqProgress> m_rows;
    QVector<int> m_runRows;  // the row of each VQ of the run
    QStringList m_steps;
    int m_current = -1;  // the run's VQ being loaded, -1 before the first
    int m_lines = 0;
    bool m_running = false;
    std::uint64_t m_bytesPerVq = 0;  // what the run sends to each VQ
    // The rate: bytes and milliseconds between two reports of one transfer.
    std::uint64_t m_rateBytes = 0;
    std::int64_t m_rateMs = 0;
    std::int64_t m_lastReportMs = -1;
    // The VQs of this run that ended, and their time beside the transfers.
    int m_ended = 0;
    std::int64_t m_besideMs = 0;
};
