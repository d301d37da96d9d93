// One process at a time owns the temporary load database: whoever opens it
// (the load options page, `vqtool load`) takes the lock file beside it first
// and keeps it until the database is closed. Another process is refused at
// once with the holder named; a holder that died leaves no lock behind.
#pragma once

#include <QString>

#include "ovx/ovx.h"
#include "util/ProcessLock.h"

// The name a refusal gives for the wizard; `vqtool load` sets its own.
inline const char* const kWizardHolderName = "vqwizard";

// "The temporary database is in use by process N (NAME). ..."
QString TempDbInUseMessage(qint64 pid, const QString& holderName);

// The lock file: beside the temporary database in the user's folder.
QString TempDbLockPath(const QString& tempDbName);

class CTempDbLock {
public:
    void SetHolderName(const QString& name) { m_holderName = name; }
    QString HolderName() const { return m_holderName; }

    // Takes the lock unless this object holds it already. Returns kDbOk;
    // kDbTempInUse when another holds it, kDbCreateFailed when the lock file
    // cannot be used, each said first in an "Error" box.
    int TakeOrSay(const QString& tempDbName);
    void Release() { m_lock.Release(); }
    bool IsHeld() const { return m_lock.IsHeld(); }

private:
    CProcessLock m_lock;
    QString m_holderName = QString::fromLatin1(kWizardHolderName);
};

// A temporary database registered in a folder other than the user's own
// (the shared temporary folder of earlier versions, or another user's) is
// unregistered, so that it is made afresh where this user's lock guards it.
// Its folder is left alone: it may still be someone else's. Object-server
// errors reach the caller, which says them as it says its own search's.
void ForgetMisplacedTempDb(const ovx::Ptr<ovx::Networks>& networks, const QString& tempDbName);
