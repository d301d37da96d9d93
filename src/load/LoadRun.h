// One load run over the batch, without widgets: the temporary devices, the
// per-VQ steps in order, the outcome list and the summary lines. The load
// page and `vqtool load` both run it; they differ in the hooks and in what
// they show afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <vector>

class CSetupContext;
class CLog;

struct LoadRequest {
    int mainOption = 0;     // 2: the application image only
    QStringList sarvikIds;  // the batch list, in order
    int vqCount = 0;        // VQs to load (the batch list's count)
    bool loadImage = false;
    QString imagePath;
    QString databasePath;  // the compressed database
    QString eventListPath;
    bool interpretedProgram = false;  // "-i": send the compiled program instead of the default one
    QString programPath;              // the compiled program (.x)
    // A run over part of a batch (its failed VQs loaded again): each VQ's
    // number in the batch, from 1, which the lines and the summary use, and
    // the batch's size, which picks their form. Empty and 0: the VQs are the
    // whole batch, numbered 1 to vqCount.
    QVector<int> vqNumbers;
    int batchSize = 0;
};

enum class VqOutcome {
    Loaded,
    Failed,
    Stopped,  // the run was cancelled between two of its steps
    NotReached,
};

// Why a VQ failed, for reports that tell causes apart (the steps' results
// do not: a failed image load returns the cancel code).
enum class VqFailure {
    None,
    Cancelled,      // the user cancelled during one of its steps
    FileMissing,    // the application image was not there
    TransferError,  // a database download ended with a file transfer error number
    Error,          // a step failed with an error line of its own
};
// The report's word for it: "cancelled", "file missing", "transfer error", "error"; empty for None.
QString VqFailureName(VqFailure failure);

// What one VQ went through, for reports.
struct VqRecord {
    QString sarvikId;
    VqOutcome outcome = VqOutcome::NotReached;
    QString failedStep;  // the step that failed, by its operation name
    QString message;     // its error line (empty when it wrote none, "Cancelled" for a cancel)
    int result = 0;      // the failed step's result
    VqFailure failure = VqFailure::None;
    QString reason;  // why it failed, in words (the transfer's reason, the object server's description)
    // Loaded, but its node object could not be enabled again: that line.
    QString nodeNotEnabled;
    std::vector<std::pair<QString, std::int64_t>> stepMs;  // each step run, with its time
};

enum class LoadRunEnd {
    Completed,        // every VQ was tried; the outcome list says which failed
    DevicesNotAdded,  // the temporary devices could not be added; no VQ was tried
    Cancelled,        // the user cancelled between steps
    FilesRefused,     // a file of the run failed its check; no device was added, no VQ touched
};

struct LoadRunResult {
    LoadRunEnd end = LoadRunEnd::Completed;
    QVector<std::int32_t> outcomes;  // per VQ: 1 no step failed, 0 a step failed or was cancelled
    std::vector<VqRecord> vqs;
    bool cancelledAtEnd = false;  // the cancel came during the last VQ: no summary
    QString refusal;              // FilesRefused: the refused file and its fault
};

// What the front end does around the run: clear the Cancel dialog's own
// flag, show and take down the Cancel dialog, say whether it was cancelled,
// and follow the transfers. Without hooks the context's cancel flag is the only one.
struct LoadRunHooks {
    std::function<void()> clearCancel;
    std::function<void()> runStarting;
    std::function<void()> runEnded;
    std::function<bool()> cancelled;
    // How far the data of the transfer that runs has gone (bytes that reached
    // the VQ, of the data's size), while the run lasts.
    std::function<void(std::uint64_t sent, std::uint64_t total)> transferred;
    // VQ i of the run (an index into the request's list) begins, begins one
    // of its steps (by operation name), and has ended either way.
    std::function<void(int vq)> vqStarting;
    std::function<void(int vq, const QString& step)> stepStarting;
    std::function<void(int vq, const VqRecord& record)> vqEnded;
};

LoadRunResult LoadRun(CSetupContext& context, const LoadRequest& request, CLog& log,
                      const LoadRunHooks& hooks = {});

// Every file the run would send, checked as a VQ would check it: the
// image when one is loaded (a missing one is left to the image step, which
// fails each VQ before anything is sent), and unless only the image is
// loaded the event list, the compiled program when one is sent and the
// compressed database. Empty when all pass, else the first refusal.
QString LoadRequestFileProblem(const LoadRequest& request);

// The summary that ends a run that was not cancelled; numbers and batchSize
// as in LoadRequest.
QStringList LoadSummaryLines(const QVector<std::int32_t>& outcomes, const QVector<int>& numbers = {},
                             int batchSize = 0);
