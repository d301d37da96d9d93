/*
 * Guards the temporary database with a process lock file beside it. TakeOrSay turns the lock's
 * outcome into a kDb code and an error box. ForgetMisplacedTempDb unregisters an entry of that
 * name whose path is not in this user's temporary folder.
 */
#include "objserver/TempDbLock.h"

#include <QDir>
#include <QFileInfo>

#include "objserver/DatabaseAccess.h"
#include "util/Prompter.h"
#include "util/UserTempDir.h"

namespace {

// Two spellings of one folder compare equal: resolved when it exists,
// cleaned otherwise; letter case counts only where the file system's does.
QString Comparable(const QString& path) {
    const QFileInfo info(path);
    QString p = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    p = p.toLower();
#endif
    return p;
}

}  // namespace

QString TempDbInUseMessage(qint64 pid, const QString& holderName) {
    // Example: pid 4242 with no holder name gives "process 4242 (unknown program)", and a pid of 0
    // gives "another process".
    const QString who = pid > 0
                            ? QStringLiteral("process %1 (%2)")
                                  .arg(QString::number(pid),
                                       holderName.isEmpty() ? QStringLiteral("unknown program") : holderName)
                            : QStringLiteral("another process");
    return QStringLiteral(
               "The temporary database is in use by %1. Wait for that load to end or close that program.")
        .arg(who);
}

QString TempDbLockPath(const QString& tempDbName) {
    return TempDirectory() + tempDbName + QStringLiteral(".lock");
}

int CTempDbLock::TakeOrSay(const QString& tempDbName) {
    // Returns at once when the lock is already held, so a second open in this process is not
    // refused by its own lock.
    if (m_lock.IsHeld()) return kDbOk;
    switch (m_lock.Take(TempDbLockPath(tempDbName), m_holderName)) {
        case CProcessLock::Outcome::Taken:
            return kDbOk;
        case CProcessLock::Outcome::Held:
            ErrorBox(TempDbInUseMessage(m_lock.HolderPid(), m_lock.HolderName()), MsgIcon::Exclamation);
            return kDbTempInUse;
        case CProcessLock::Outcome::Failed:
            break;
    }
    ErrorBox(QStringLiteral("Error creating temporary database:\n") + m_lock.Error());
    return kDbCreateFailed;
}

void ForgetMisplacedTempDb(const ovx::Ptr<ovx::Networks>& networks, const QString& tempDbName) {
    if (!networks) return;
    const QString wanted = Comparable(TempDirectory() + tempDbName);
    for (int index = 1; index <= networks->Count(); ++index) {
        ovx::Ptr<ovx::Network> network = networks->Item(index);
        if (QString::fromStdString(network->Name()) != tempDbName) continue;
        // Only the first entry with the name is checked; when its path matches, it is kept.
        if (Comparable(QString::fromStdString(network->Path())) != wanted) networks->Remove(index);
        return;
    }
}
