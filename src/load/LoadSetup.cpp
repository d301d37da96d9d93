// The load side's structure in the temporary database: the VQ subsystem,
// the device template from the external interface file and one temporary
// device per VQ of a load run.
#include <QDir>
#include <QFileInfo>

#include "context/SetupContext.h"
#include "load/LoadGuards.h"
#include "util/Paths.h"
#include "util/Prompter.h"

namespace {

const char* const kLoadHostId = "3E5A0D71C2B8";
// Each temporary device is named by this prefix and its table index from 0, so a three-VQ run adds
// vq700, vq701 and vq702.
const char* const kTempDevicePrefix = "vq70";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Finds or adds the VQ subsystem, then clears the devices of an earlier run, sets the host id and
// prepares the load. It returns kVqSubsystemFailed, kDbOpenSystemFailed or kDbOk, and it stops at
// the first failure.
int CSetupContext::OnLoadSystemOpened() {
    // Reset first, so a failed search leaves no subsystem behind from an earlier database.
    m_loadSubsystem.reset();
    try {
        ovx::Ptr<ovx::Subsystems> subsystems = m_loadSystem->GetSubsystems();
        // The object server's collections are indexed from 1 to Count inclusive.
        for (int index = 1; index <= subsystems->Count(); ++index) {
            ovx::Ptr<ovx::Subsystem> s = subsystems->Item(index);
            if (s->Name() == kVqSubsystemName) {  // case-sensitive, unlike the object server's own lookup
                m_loadSubsystem = s;
                break;
            }
        }
        if (!m_loadSubsystem) {
            try {
                // A name that differs only in case was missed by the search above, so adding it
                // comes back as kErrNameInUse.
                m_loadSubsystem = subsystems->Add(kVqSubsystemName);
            } catch (const ovx::Error& e) {
                if (e.code() == ovx::kErrNameInUse)
                    ErrorBox(QStringLiteral("The subsystem being added already exists"),
                             MsgIcon::Exclamation);
                else
                    ReportOleError(e);
                return kVqSubsystemFailed;
            }
        }
    } catch (const ovx::Error& e) {
        // The search itself failed: as good as no subsystem.
        ReportOleError(e);
        return kVqSubsystemFailed;
    }
    // This must come after the subsystem is set; without one it only empties the table.
    RemoveTemporaryDevices();
    try {
        m_loadSystem->SetHostId(kLoadHostId);
        // Off the wire (no interface named) there is no load to prepare.
        if (m_loadSystem->OffNet() == 0) m_loadSystem->PrepareLoad(0, 2);
    } catch (const ovx::Error& e) {
        ReportOleError(e);
        return kDbOpenSystemFailed;
    }
    return kDbOk;
}

// The table and count are cleared before anything is removed, so callers see no devices even when
// the removal below stops part-way.
void CSetupContext::RemoveTemporaryDevices() {
    m_loadDevices.clear();
    m_loadDeviceCount = 0;
    if (!m_loadSubsystem) return;
    try {
        ovx::Ptr<ovx::AppDevices> devices = m_loadSubsystem->GetAppDevices();
        ovx::Ptr<ovx::Routers> routers = m_loadSubsystem->GetRouters();
        // The loop counts down so that removing an entry does not shift the indices still to be
        // removed.
        for (int index = devices->Count(); index >= 1; --index) {
            devices->Item(index);
            devices->Remove(index);
        }
        for (int index = routers->Count(); index >= 1; --index) {
            routers->Item(index);
            routers->Remove(index);
        }
    } catch (const ovx::Error& e) {
        // An error ends the removal where it happened, and the devices or routers after that point
        // stay in the subsystem.
        ReportOleError(e, "Error removing devices from temporary database\n");
        // Back on the wire, as the system is for loading.
        try {
            if (m_loadSystem) m_loadSystem->SetOffNet(0);
        } catch (const ovx::Error&) {
        }
    }
}

// Finds the template named after the xif file, or adds it, and imports the file into it. It
// returns kXifInvalid, kTemplateImportFailed or kDbOk.
int CSetupContext::AddDeviceTemplate(const QString& xifPath, int alwaysImport) {
    try {
        if (!m_loadSystem) throw ovx::Error(ovx::kErrNotOpen, "The temporary database is not open.");
        ovx::Ptr<ovx::DeviceTemplates> templates = m_loadSystem->GetTemplateLibrary()->GetDeviceTemplates();
        // The bracket lasts for the whole method and closes by scope on every return.
        CLongOperation bracket(m_loadSystem);
        // The path is kept even when the check below finds no file.
        m_xifPath = xifPath;

        if (!FileExists(xifPath)) {
            ErrorBox(QStringLiteral("The xif file you entered is invalid"), MsgIcon::Exclamation);
            return kXifInvalid;
        }
        // The base name keeps all but the last suffix, so C:\xif\vq.v2.xif gives vq.v2; native
        // separators are converted first so that backslash paths split.
        const QString name = QFileInfo(QDir::fromNativeSeparators(xifPath)).completeBaseName();

        ovx::Ptr<ovx::DeviceTemplate> found;
        // The search counts down and matches without regard to case, so among several matching
        // templates the one at the highest index is used.
        for (int index = templates->Count(); index >= 1; --index) {
            ovx::Ptr<ovx::DeviceTemplate> t = templates->Item(index);
            if (Q(t->Name()).compare(name, Qt::CaseInsensitive) == 0) {
                found = t;
                break;
            }
        }
        const bool created = !found;
        if (created) {
            try {
                found = templates->Add(name.toStdString(), 1);
            } catch (const ovx::Error& e) {
                if (e.code() == ovx::kErrNameInUse)
                    ErrorBox(QStringLiteral("The device template name that you specified already exists"),
                             MsgIcon::Exclamation);
                else
                    ReportOleError(e, "Error adding device template:\n");
                return kXifInvalid;
            }
        }

        // An existing template is imported again only when alwaysImport is nonzero; a new one
        // always is.
        if (alwaysImport || created) {
            try {
                found->Import(xifPath.toStdString());
            } catch (const ovx::Error& e) {
                if (e.code() == ovx::kErrXifUnreadable || e.code() == ovx::kErrXfbMismatch)
                    ErrorBox(QStringLiteral("Both the xif file and the xfb file are required\n"
                                            "You may need to run xifpack on the xif file."),
                             MsgIcon::Exclamation);
                else if (e.code() == ovx::kErrDuplicateProgramId)
                    ErrorBox(QStringLiteral("A device template already exists with the specified program ID\n"
                                            "Every device template must have a unique program ID"),
                             MsgIcon::Exclamation);
                else
                    ReportOleError(e);
                // Also a template that was there before: it no longer matches the file.
                try {
                    templates->Remove(found->Name());
                } catch (const ovx::Error&) {
                }
                // This drops the current template when it is the one just removed, so
                // AddTemporaryDevices cannot build devices on it.
                if (m_deviceTemplate && m_deviceTemplate->Name() == found->Name()) m_deviceTemplate.reset();
                return kTemplateImportFailed;
            }
        }
        m_deviceTemplate = found;
        return kDbOk;
    } catch (const ovx::Error& e) {
        // The template library, its templates and the long-operation
        // bracket: calls the steps above do not expect to fail.
        ReportOleError(e);
        return kXifInvalid;
    }
}

// Adds count devices, all from m_deviceTemplate on the network's first channel, in one
// transaction. It returns kDbOk, kCancelled or kAddDevicesFailed.
int CSetupContext::AddTemporaryDevices(int count) {
    // The flag is cleared so that a cancel left over from before does not stop this add at once.
    m_cancelRequested = false;
    RemoveTemporaryDevices();
    bool inTransaction = false;
    try {
        if (!m_loadSystem || !m_loadSubsystem || !m_loadNetwork)
            throw ovx::Error(ovx::kErrNotOpen, "The temporary database is not open.");
        ovx::Ptr<ovx::AppDevices> devices = m_loadSubsystem->GetAppDevices();
        m_loadSystem->StartTransaction();
        inTransaction = true;
        ovx::Ptr<ovx::Channels> channels = m_loadNetwork->GetChannels();

        // A negative count gives an empty table, and the loop then runs no times.
        m_loadDevices.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
        m_loadDeviceCount = count;
        for (int index = 0; index < count; ++index) {
            // The cancel flag is polled before each add, so a cancel that comes part-way rolls
            // back every device added so far.
            if (m_cancelRequested) {
                // One cancel, and the user's cancel stays the result even
                // when the object server fails to roll back.
                inTransaction = false;
                try {
                    m_loadSystem->CancelTransaction();
                } catch (const ovx::Error&) {
                }
                return kCancelled;
            }
            const QString name = QString::asprintf("%s%d", kTempDevicePrefix, index);
            m_loadDevices[static_cast<std::size_t>(index)] =
                devices->Add(name.toStdString(), m_deviceTemplate, channels->Item(1));
        }
        // Open until the commit has gone through: a commit that throws is
        // cancelled below.
        m_loadSystem->CommitTransaction();
        inTransaction = false;
        return kDbOk;
    } catch (const ovx::Error& e) {
        if (e.code() == ovx::kErrNameInUse)
            ErrorBox(QStringLiteral("Error adding VQ device:\nThe VQ device already exists"),
                     MsgIcon::Exclamation);
        else
            ReportOleError(e, "Error adding VQ device\n");
        // The transaction is cancelled only when it was started; a database that is not open fails
        // before there is one to cancel.
        if (inTransaction) {
            try {
                m_loadSystem->CancelTransaction();
            } catch (const ovx::Error&) {
            }
        }
        return kAddDevicesFailed;
    }
}
