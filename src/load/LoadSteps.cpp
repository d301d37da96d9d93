// The steps that bring one VQ to the loaded state, on entry i of the
// temporary device table. Each writes its lines to the page's progress log,
// polls the cancel flag and returns kLoadOk, kLoadFailed, kImageMissing or
// kCancelled.
#include <ns2vq/ns2vq.h>

#include <algorithm>

#include "context/SetupContext.h"
#include "load/HexProgram.h"
#include "load/LoadGuards.h"
#include "load/LoadMessages.h"
#include "log/Log.h"
#include "util/MappedFile.h"
#include "util/Paths.h"
#include "util/Wait.h"

namespace {

constexpr int kStateOnline = 4;
constexpr int kStateOffline = 12;
constexpr int kKindEventList = 4;
constexpr int kKindProgram = 8;
constexpr std::uint32_t kKindDatabase = 5;
constexpr int kImageAttempts = 4;
constexpr int kImageRetryWaitMs = 1000;
constexpr int kDownloadCalls = 5;
constexpr int kDownloadFirstWaitMs = 500;
constexpr int kDownloadRetryStepMs = 1000;  // 1000, 2000, 3000, 4000 before calls 2 to 5
constexpr std::size_t kDefaultProgramSize = 40;

QString Describe(const ovx::Error& e) {
    return QString::fromStdString(e.description());
}

// The four ways a step writes a line.
void Status(CLog* log, const QString& text) {
    if (log)
        log->ShowStatus(text, true);
    else
        LogWrite(text);
}
void Blank(CLog* log) {
    if (log)
        log->AddLine(QString());
    else
        LogWrite(QString());
}
void Line(CLog* log, const QString& text) {
    if (log)
        log->AddLine(text);
    else
        LogWrite(text);
}
void File(const QString& text) {
    LogWrite(text);
}

// Unmaps on every way out.
struct MappedInput {
    CMappedFile file;
    const std::uint8_t* data = nullptr;
};

}  // namespace

namespace {

// The compressor library's reason for the download that failed last.
QString LastDownloadReason() {
    std::string text(ns2vq::GetLastDownloadReason(nullptr, 0) + 1, '\0');
    const std::size_t length = ns2vq::GetLastDownloadReason(text.data(), std::uint32_t(text.size()));
    text.resize(std::min(length, text.size() - 1));
    return QString::fromStdString(text);
}

// Writes an error line as status and keeps it for the run's record.
void Fail(QString& lastError, CLog* log, const QString& text) {
    lastError = text;
    Status(log, text);
}

// Runs a step's body. An error that the body does not catch where it happens
// (the long-operation bracket, the database step's transaction and the
// device's handle) fails the VQ with the step's own line and the error's
// description; the guards have closed the bracket and the transaction on
// the way out.
template <class Body>
int Guarded(CSetupContext& c, CLog* log, int i, LoadMsg line, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        c.m_appImageLoading = false;
        Fail(c.m_lastLoadError, log, c.VqMessage(line, i, {QString::fromStdString(e.what())}));
        return kLoadFailed;
    }
}

// Entry i of the table, or null when the table has no device there (a batch
// list longer than the table, a failed add).
ovx::Ptr<ovx::AppDevice> DeviceAt(const std::vector<ovx::Ptr<ovx::AppDevice>>& table, int count, int i) {
    if (i < 0 || i >= count || std::size_t(i) >= table.size()) return nullptr;
    return table[std::size_t(i)];
}

// Entry i of the load table; when there is none, that VQ's error line is said.
ovx::Ptr<ovx::AppDevice> DeviceOrFail(CSetupContext& c, CLog* log, int i) {
    ovx::Ptr<ovx::AppDevice> device = DeviceAt(c.m_loadDevices, c.m_loadDeviceCount, i);
    if (!device) Fail(c.m_lastLoadError, log, c.VqMessage(LoadMsg::NoDevice, i));
    return device;
}

}  // namespace

int CSetupContext::SetSarvikId(const QStringList& sarvikIds, int i, CLog* log) {
    return Guarded(*this, log, i, LoadMsg::SarvikIdFailed, [&]() -> int {
        m_lastLoadError.clear();
        if (m_cancelRequested) return kCancelled;
        const ovx::Ptr<ovx::AppDevice> device = DeviceOrFail(*this, log, i);
        if (!device) return kLoadFailed;
        if (i >= sarvikIds.size()) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::NoSarvikId, i));
            return kLoadFailed;
        }
        try {
            device->SetSarvikId(sarvikIds[i].toStdString());
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::SarvikIdFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        return kLoadOk;
    });
}

int CSetupContext::LoadApplicationImage(const QString& imagePath, int i, CLog* log) {
    return Guarded(*this, log, i, LoadMsg::ImageFailed, [&]() -> int {
        m_lastLoadError.clear();
        Blank(log);
        if (!FileExists(imagePath)) {
            m_lastLoadError = VqMessage(LoadMsg::ImageMissing, i, {imagePath});
            Line(log, m_lastLoadError);
            return kImageMissing;
        }
        const ovx::Ptr<ovx::AppDevice> device = DeviceOrFail(*this, log, i);
        if (!device) return kLoadFailed;
        CLongOperation bracket(m_loadSystem);
        if (m_cancelRequested) return kCancelled;
        try {
            device->SetAppImagePath(imagePath.toStdString());
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::ImagePathFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        if (m_cancelRequested) return kCancelled;
        Status(log, VqMessage(LoadMsg::LoadingImage, i));

        for (int attempt = 1;; ++attempt) {
            try {
                m_appImageLoading = true;
                device->Load();
                m_appImageLoading = false;
                break;
            } catch (const ovx::Error& e) {
                m_appImageLoading = false;
                if (attempt == kImageAttempts) {
                    Fail(m_lastLoadError, log, VqMessage(LoadMsg::ImageFailed, i, {Describe(e)}));
                    return kCancelled;
                }
                // A cancelled load is not started again: the user asked for the
                // device to be left alone.
                if (m_cancelRequested) return kCancelled;
                File(VqMessage(LoadMsg::ImageRetry, i, {QString::number(attempt)}));
                WaitMs(kImageRetryWaitMs);
                if (m_cancelRequested) return kCancelled;
            }
        }
        Status(log, VqMessage(LoadMsg::ImageLoaded, i));
        return kLoadOk;
    });
}

int CSetupContext::CommissionDevice(int i, CLog* log) {
    return Guarded(*this, log, i, LoadMsg::CommissionFailed, [&]() -> int {
        m_lastLoadError.clear();
        const ovx::Ptr<ovx::AppDevice> device = DeviceOrFail(*this, log, i);
        if (!device) return kLoadFailed;
        CLongOperation bracket(m_loadSystem);
        if (m_cancelRequested) return kCancelled;
        Status(log, VqMessage(LoadMsg::LoadingCps, i));
        try {
            device->LoadDefaultCps(3);
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::CpsFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        if (m_cancelRequested) return kCancelled;
        Status(log, VqMessage(LoadMsg::CpsLoaded, i));
        Blank(log);
        Status(log, VqMessage(LoadMsg::Commissioning, i));
        try {
            device->Commission();
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::CommissionFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        if (m_cancelRequested) return kCancelled;
        Status(log, VqMessage(LoadMsg::Commissioned, i));
        try {
            device->SetState(kStateOnline);
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::OnlineFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        return m_cancelRequested ? kCancelled : kLoadOk;
    });
}

namespace {

// Marks a transfer to a unit as running for its length, so that a cancel
// stops it at once instead of at the next poll.
class CTransferRunning {
public:
    explicit CTransferRunning(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CTransferRunning() { m_flag = false; }
    CTransferRunning(const CTransferRunning&) = delete;
    CTransferRunning& operator=(const CTransferRunning&) = delete;

private:
    bool& m_flag;
};

// What LoadDeviceContents did to the unit that a cancel or a failure must undo.
struct NodeState {
    ovx::Ptr<ovx::AppDevice> device;  // set once the node object was disabled
    bool disabled = false;            // not enabled again since
    bool offlineTried = false;
};

// A unit that stopped half-way must not stay online with its node object
// disabled: it gets its node object back and goes offline. It keeps the
// contents it held (a unit takes a file only when the whole file arrived and
// checks). Said after the step's own lines; the step's result stands.
void RestoreUnit(CSetupContext& c, CLog* log, int i, const NodeState& node, bool cancelled) {
    const QString cause = cancelled ? QStringLiteral("cancel") : QStringLiteral("failure");
    bool enabled = false;
    if (node.disabled) {
        try {
            c.SetNodeObjectEnabled(node.device, true);
            enabled = true;
        } catch (const std::exception& e) {
            Status(log,
                   c.VqMessage(LoadMsg::RestoreEnableFailed, i, {cause, QString::fromStdString(e.what())}));
        }
    }
    if (node.offlineTried) {  // the step's own attempt failed and said so
        if (enabled) Status(log, c.VqMessage(LoadMsg::NodeEnabledAfterStop, i, {cause}));
        return;
    }
    try {
        node.device->SetState(kStateOffline);
    } catch (const std::exception& e) {
        if (enabled) Status(log, c.VqMessage(LoadMsg::NodeEnabledAfterStop, i, {cause}));
        Status(log, c.VqMessage(LoadMsg::RestoreOfflineFailed, i, {cause, QString::fromStdString(e.what())}));
        return;
    }
    Status(log, c.VqMessage(enabled ? LoadMsg::NodeRestored : LoadMsg::OfflineAfterStop, i, {cause}));
}

}  // namespace

int CSetupContext::LoadDeviceContents(const QString& dbPath, const QString& eventListPath, int i, CLog* log,
                                      bool useOwnProgram, const QString& programPath) {
    NodeState node;
    m_lastLoadNote.clear();
    const int rc = Guarded(*this, log, i, LoadMsg::DatabaseFailed, [&]() -> int {
        m_lastLoadError.clear();
        const ovx::Ptr<ovx::AppDevice> device = DeviceOrFail(*this, log, i);
        if (!device) return kLoadFailed;
        CLongOperation bracket(m_loadSystem);
        if (m_cancelRequested) return kCancelled;

        Blank(log);
        Status(log, VqMessage(LoadMsg::Disabling, i));
        try {
            SetNodeObjectEnabled(device, false);
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::DisableFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        node.device = device;
        node.disabled = true;
        if (m_cancelRequested) return kCancelled;

        Blank(log);
        Status(log, VqMessage(LoadMsg::LoadingEventList, i));
        if (const int sent = SendEventList(eventListPath, log, i); sent != kLoadOk) return sent;
        Status(log, VqMessage(LoadMsg::EventListLoaded, i));

        Blank(log);
        if (useOwnProgram) {
            Status(log, VqMessage(LoadMsg::LoadingProgram, i));
            if (const int sent = SendInterpretedProgram(programPath, log, i); sent != kLoadOk) return sent;
            Status(log, VqMessage(LoadMsg::ProgramLoaded, i));
        } else {
            Status(log, VqMessage(LoadMsg::LoadingDefaultProgram, i));
            if (const int sent = SendDefaultInterpretedProgram(log, i); sent != kLoadOk) return sent;
            Status(log, VqMessage(LoadMsg::DefaultProgramLoaded, i));
        }

        std::uint32_t status = 0;
        {
            CLoadTransaction transaction(m_loadSystem);
            Blank(log);
            Status(log, VqMessage(LoadMsg::LoadingDatabase, i));

            // The compressor library reaches the device through this database
            // for the length of the download only.
            struct Attached {
                explicit Attached(const ovx::Ptr<ovx::System>& s) { ns2vq::AttachDatabase(s); }
                ~Attached() { ns2vq::AttachDatabase(nullptr); }
            } attached(m_loadSystem);
            const QByteArray path = dbPath.toLocal8Bit();
            const std::uint32_t handle = device->Handle();
            auto download = [&] {
                CTransferRunning running(m_transferRunning);
                return ns2vq::DownloadCompressedFile(path.constData(), kKindDatabase, handle) & 0xFFFF;
            };
            // The pauses end at a cancel, and no call starts after one.
            const auto stopped = [this] {
                m_objectServer.Pump();
                return m_cancelRequested;
            };

            for (int calls = 0;;) {
                WaitMsUnless(calls == 0 ? kDownloadFirstWaitMs : kDownloadRetryStepMs * calls, stopped);
                if (m_cancelRequested) {
                    transaction.Cancel();
                    return kCancelled;
                }
                status = download();
                ++calls;
                if (calls < kDownloadCalls && m_cancelRequested) {
                    transaction.Cancel();
                    return kCancelled;
                }
                if (status == 0 || calls == kDownloadCalls) break;
            }
            transaction.Commit();
        }
        if (m_cancelRequested) return kCancelled;
        if (status != 0) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::DownloadFailed, i, {QString::number(status)}));
            m_lastLoadCause = LastDownloadReason();
            return kLoadFailed;
        }
        Status(log, VqMessage(LoadMsg::DatabaseLoaded, i));

        Blank(log);
        Status(log, VqMessage(LoadMsg::ReEnabling, i));
        try {
            SetNodeObjectEnabled(device, true);
            node.disabled = false;
        } catch (const ovx::Error& e) {
            // Written, but the VQ is loaded all the same; the run tells it apart.
            m_lastLoadNote = VqMessage(LoadMsg::ReEnableFailed, i, {Describe(e)});
            Status(log, m_lastLoadNote);
        }
        if (m_cancelRequested) return kCancelled;

        Status(log, VqMessage(LoadMsg::PuttingOffline, i));
        node.offlineTried = true;
        try {
            device->SetState(kStateOffline);
        } catch (const ovx::Error& e) {
            Fail(m_lastLoadError, log, VqMessage(LoadMsg::OfflineFailed, i, {Describe(e)}));
            return kLoadFailed;
        }
        return kLoadOk;
    });
    if (rc != kLoadOk && node.device) RestoreUnit(*this, log, i, node, rc == kCancelled);
    return rc;
}

QString CSetupContext::VqMessage(LoadMsg id, int i, const QStringList& args) const {
    if (i >= 0 && std::size_t(i) < m_loadVqNumbers.size())
        return LoadMessage(id, m_loadBatchSize > 0 ? m_loadBatchSize : m_loadDeviceCount,
                           m_loadVqNumbers[std::size_t(i)] - 1, args);
    return LoadMessage(id, m_loadBatchSize > 0 ? m_loadBatchSize : m_loadDeviceCount, i, args);
}

void CSetupContext::SetNodeObjectEnabled(const ovx::Ptr<ovx::AppDevice>& device, bool enable) {
    device->GetInterface()->GetFunctionalBlocks()->Item(1)->SetDisabled(enable ? 0 : 1);
}

namespace {

// The whole block in one write through a fresh transfer object; false when
// a cancel came between two of its calls. A transfer left unclosed is
// abandoned, so the unit keeps what it held; a cancel during a call stops
// that call (RequestCancel).
bool TransferToDevice(CSetupContext& c, const ovx::Ptr<ovx::AppDevice>& device, int kind,
                      const std::vector<std::uint8_t>& bytes) {
    CTransferRunning running(c.m_transferRunning);
    ovx::Ptr<ovx::Transfer> transfer = c.m_loadSystem->GetTransfer();
    transfer->Open(device);
    if (c.m_cancelRequested) return false;
    transfer->SetMode(kind);
    if (c.m_cancelRequested) return false;
    transfer->Write(bytes);
    if (c.m_cancelRequested) return false;
    transfer->Close();
    return true;
}

}  // namespace

namespace {

// What one of the three transfers sends.
enum class BlockSource { File, HexProgramFile, DefaultProgram };

// Sends one block to VQ i as a single transfer of `kind`: the device first,
// then the file (its error line when it cannot be read), then the transfer,
// whose failure is said by `failed` with the object server's description.
// Nothing is sent after a cancel.
int SendBlock(CSetupContext& c, CLog* log, int i, int kind, BlockSource source, const QString& path,
              LoadMsg failed) {
    if (c.m_cancelRequested) return kCancelled;
    const ovx::Ptr<ovx::AppDevice> device = DeviceOrFail(c, log, i);
    if (!device) return kLoadFailed;
    std::vector<std::uint8_t> bytes;
    if (source == BlockSource::DefaultProgram) {
        bytes.assign(kDefaultProgramSize, 0);
    } else {
        MappedInput in;
        in.data = in.file.OpenRead(path, false);
        if (!in.data) {
            Fail(c.m_lastLoadError, log, g_strLastFileError);
            return kLoadFailed;
        }
        bytes = source == BlockSource::HexProgramFile
                    ? DecodeHexProgram(in.data, in.file.m_nSize)
                    : std::vector<std::uint8_t>(in.data, in.data + in.file.m_nSize);
    }
    try {
        if (!TransferToDevice(c, device, kind, bytes)) return kCancelled;
    } catch (const ovx::Error& e) {
        // A transfer the cancel stopped is the cancel, not a fault to report.
        if (c.m_cancelRequested) return kCancelled;
        Fail(c.m_lastLoadError, log, c.VqMessage(failed, i, {Describe(e)}));
        return kLoadFailed;
    }
    return kLoadOk;
}

}  // namespace

int CSetupContext::SendEventList(const QString& eventListPath, CLog* log, int i) {
    return SendBlock(*this, log, i, kKindEventList, BlockSource::File, eventListPath,
                     LoadMsg::EventListFailed);
}

int CSetupContext::SendInterpretedProgram(const QString& programPath, CLog* log, int i) {
    return SendBlock(*this, log, i, kKindProgram, BlockSource::HexProgramFile, programPath,
                     LoadMsg::ProgramFailed);
}

int CSetupContext::SendDefaultInterpretedProgram(CLog* log, int i) {
    return SendBlock(*this, log, i, kKindProgram, BlockSource::DefaultProgram, {},
                     LoadMsg::DefaultProgramFailed);
}
