/*
 * Opens, creates, lists, closes and deletes the network databases known to the object server, on
 * two sides: the load side and the compress side holding the user's database. OpenNetworkDatabase
 * must run first. It closes everything, picks the side's pointers, finds or creates the network
 * and stores its first system. OpenSystem then binds that system to an interface and opens it. The
 * load side takes the temporary-database lock before anything else, and CloseAllDatabases releases
 * it once the load network is closed. Failures are shown to the user and returned as kDb codes.
 */
#include "objserver/DatabaseAccess.h"

#include <QDir>
#include <iterator>
#include <optional>

#include "util/Paths.h"
#include "util/Prompter.h"
#include "util/UserTempDir.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Interface cards that can serve as a network services interface, two to a
// line in the message.
const char* const kNsiModels[] = {"NSI-10 PCI", "NSI-11 PC Card", "NSI-20 USB", "NSI-30 IP"};

// Pairs the names two to a line, each line indented by three spaces and the pair split by a tab.
// The four names give "NSI-10 PCI", tab, "NSI-11 PC Card", then "NSI-20 USB", tab, "NSI-30 IP". An
// odd count would leave the last name alone on its line.
QString NsiModelLines() {
    QString text;
    const int n = static_cast<int>(std::size(kNsiModels));
    for (int i = 0; i < n; i += 2) {
        text += QStringLiteral("   ") + QString::fromUtf8(kNsiModels[i]);
        if (i + 1 < n) text += QLatin1Char('\t') + QString::fromUtf8(kNsiModels[i + 1]);
        text += QLatin1Char('\n');
    }
    return text;
}

bool IsOpen(const ovx::Ptr<ovx::Network>& n) {
    return n && n->IsOpen();
}
bool IsOpen(const ovx::Ptr<ovx::System>& s) {
    return s && s->IsOpen();
}

}  // namespace

// Example: "lon 1" becomes "~~~td-LON%201". The percent encoding keeps letters, digits and '-',
// '.', '_', '~' and turns every other byte into %XX.
QString WorkerTempDbName(const QString& interfaceName) {
    // Interface names ignore case, as network names do: one spelling each.
    return QLatin1String(kTempDbName) + QLatin1Char('-') +
           QString::fromLatin1(interfaceName.toUpper().toUtf8().toPercentEncoding());
}

// The dash is required, so a name such as "~~~tdx" is not taken for a temporary database.
bool IsTempDbName(const QString& name) {
    return name == QLatin1String(kTempDbName) ||
           name.startsWith(QLatin1String(kTempDbName) + QLatin1Char('-'));
}

int CDatabaseAccess::OpenNetworkDatabase(const QString& name, int temporary) {
    // Closing first keeps only one side open. It also releases the lock while no load network is
    // open, and the load side takes it again just below.
    CloseAllDatabases();
    if (temporary == 1) {
        if (const int taken = m_tempDbLock.TakeOrSay(name); taken != kDbOk) return taken;
    }
    ovx::Ptr<ovx::Network>& target = temporary == 1 ? m_loadNetwork : m_compressNetwork;
    ovx::Ptr<ovx::System>& system = temporary == 1 ? m_loadSystem : m_compressSystem;

    ovx::Ptr<ovx::Network> found;
    // The object server did not open: no database is listed, none can be made.
    if (!m_networks) {
        if (temporary != 1) return kDbNotFound;
        ReportOleError(ovx::Error(ovx::kErrNotOpen, "The object server is not opened."),
                       "Error creating temporary database:\n");
        return kDbCreateFailed;
    }
    try {
        // Runs before the search, so a temporary entry registered in another folder is removed and
        // then made afresh below in this user's folder.
        if (temporary == 1) ForgetMisplacedTempDb(m_networks, name);
        for (int index = 1; index <= m_networks->Count(); ++index) {
            ovx::Ptr<ovx::Network> network = m_networks->Item(index);
            // Only the first entry with the exact name is looked at; the loop stops there whether
            // the entry was kept or removed.
            if (Q(network->Name()) != name) continue;
            if (DirectoryExists(Q(network->Path()))) {
                found = network;
            } else {
                // Its folder is gone: the entry is stale.
                m_networks->Remove(index);
            }
            break;
        }
    } catch (const ovx::Error& e) {
        ReportOleError(e);
        return kDbOpenNetworkFailed;
    }

    // Also reached after a stale entry was removed: the user's side then reports not found, and
    // the load side makes a new database under TempDirectory().
    if (!found) {
        if (temporary != 1) return kDbNotFound;
        const QString path = TempDirectory() + name;
        try {
            found = m_networks->Add(name.toStdString(), path.toStdString(), true);
        } catch (const ovx::Error& e) {
            ReportOleError(e, "Error creating temporary database:\n");
            return kDbCreateFailed;
        }
    }
    target = found;

    try {
        target->Open();
        // Collections are indexed from 1, so this is the network's first system.
        system = target->GetSystems()->Item(1);
    } catch (const ovx::Error& e) {
        ReportOleError(e);
        return kDbOpenNetworkFailed;
    }
    return kDbOk;
}

int CDatabaseAccess::OpenSystem(const QString& interfaceName, int loadMode) {
    // Any nonzero mode picks the load system. Only mode 1 with a name binds an interface and runs
    // the OnLoadSystemOpened hook; otherwise the system opens off the network (offNet 1).
    ovx::Ptr<ovx::System> system = loadMode != 0 ? m_loadSystem : m_compressSystem;
    int offNet = 1;

    ovx::Ptr<ovx::NetworkInterface> ni;
    if (!interfaceName.isEmpty() && loadMode == 1) {
        // Remembered before the lookup, so it is set even when the interface is not found.
        m_interfaceName = interfaceName;
        try {
            ni = m_networkInterfaces->Item(interfaceName.toStdString());
        } catch (const ovx::Error& e) {
            ReportOleError(e);
            return kDbInterfaceNotFound;
        }
        offNet = 0;
    }

    try {
        // A missing system is thrown into the same handler, so it is reported as an object-server
        // error and returns kDbOpenSystemFailed.
        if (!system) throw ovx::Error(ovx::kErrNotOpen, "No network database is open.");
        if (ni) system->Host()->SetNetworkInterface(ni);
        system->SetOpenMode(2);
        system->Open();
        system->SetOffNet(offNet);
    } catch (const ovx::Error& e) {
        if (e.code() == ovx::kErrInterfaceNoAnswer) {
            ErrorBox(
                QStringLiteral("Error opening system:\nUnable to communicate with the network interface.\n"
                               "Please verify that the network interface driver is working properly."),
                MsgIcon::Exclamation);
        } else if (e.code() == ovx::kErrNotAnNsi) {
            ErrorBox(QStringLiteral("Error opening system:\nThe Network interface must be an NSI.\n\n"
                                    "The following cards are valid NSIs\n") +
                         NsiModelLines(),
                     MsgIcon::Exclamation);
        } else {
            ReportOleError(e,
                           "Error opening system. (Make sure the database was not created OnNet. Also, try "
                           "running the program with the -d option to delete the temporary database if the "
                           "problem presist):\n");
        }
        return kDbOpenSystemFailed;
    }

    if (loadMode != 1) return kDbOk;
    return OnLoadSystemOpened();
}

void CDatabaseAccess::CloseAllDatabases() {
    // Every close is tried; the first failure is said once they all ran.
    std::optional<ovx::Error> failed;
    const auto attempt = [&failed](const auto& close) {
        try {
            close();
        } catch (const ovx::Error& e) {
            if (!failed) failed = e;
        }
    };
    // Systems are closed before their networks, and a system only while its network is still open.
    attempt([&] {
        if (IsOpen(m_compressNetwork) && IsOpen(m_compressSystem)) m_compressSystem->Close();
    });
    attempt([&] {
        if (IsOpen(m_loadNetwork) && IsOpen(m_loadSystem)) m_loadSystem->Close();
    });
    attempt([&] {
        if (IsOpen(m_compressNetwork)) m_compressNetwork->Close();
    });
    attempt([&] {
        if (IsOpen(m_loadNetwork)) m_loadNetwork->Close();
    });
    if (!IsOpen(m_loadNetwork)) m_tempDbLock.Release();  // closed: another process may take it
    if (failed) ReportOleError(*failed);
}

int CDatabaseAccess::ReopenUserDatabase(const QString& name) {
    // OpenNetworkDatabase closes everything first, so a reopen also shuts the load side. The
    // system is then opened with no interface in mode 0, off the network.
    if (!IsOpen(m_compressNetwork)) {
        const int rc = OpenNetworkDatabase(name, 0);
        if (rc != kDbOk) return rc;
    }
    if (!IsOpen(m_compressSystem)) return OpenSystem(QString(), 0);
    return kDbOk;
}

QStringList CDatabaseAccess::ListNetworkDatabases(bool hideTemporary) {
    QStringList names;
    if (!m_networks) return names;  // the object server did not open
    for (int index = 1; index <= m_networks->Count(); ++index) {
        const QString name = Q(m_networks->Item(index)->Name());
        if (hideTemporary && IsTempDbName(name)) continue;
        names << name;
    }
    return names;
}

QStringList CDatabaseAccess::ListNetworkInterfaces() {
    QStringList names;
    if (!m_networkInterfaces) return names;
    const int count = m_networkInterfaces->Count();
    for (int index = 1; index <= count; ++index) names << Q(m_networkInterfaces->Item(index)->Name());
    return names;
}

// Only the plain "~~~td" database is deleted, never a worker's. When the lock is refused,
// TakeOrSay has already shown why.
void CDatabaseAccess::DeleteTemporaryDatabase() {
    // Never pulled from under another process's load.
    if (m_tempDbLock.TakeOrSay(QLatin1String(kTempDbName)) != kDbOk) return;
    // The files of an open database are not pulled from under it.
    if (IsOpen(m_loadNetwork) && Q(m_loadNetwork->Name()) == QLatin1String(kTempDbName)) {
        if (IsOpen(m_loadSystem)) m_loadSystem->Close();
        m_loadNetwork->Close();
    }
    try {
        // Without an object server there is no list to remove it from.
        for (int index = 1; m_networks && index <= m_networks->Count(); ++index) {
            if (Q(m_networks->Item(index)->Name()) == QLatin1String(kTempDbName)) {
                m_networks->Remove(index);
                break;
            }
        }
    } catch (const ovx::Error&) {
        // Nothing is reported: the folder is deleted all the same.
    }
    DeleteTree(TempDirectory() + QLatin1String(kTempDbName));
    // The lock is let go once the files are gone, whether this call or an earlier open took it.
    m_tempDbLock.Release();
}
