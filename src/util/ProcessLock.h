// An advisory lock on a file that one process holds at a time. The lock is
// the kernel's (flock on Linux, LockFileEx on Windows), so it goes with its
// process however that ends, even killed; the file only tells others who
// holds it (process ID and name), for the message that refuses them.
#pragma once

#include <QString>

class CProcessLock {
public:
    enum class Outcome { Taken, Held, Failed };

    CProcessLock() = default;
    CProcessLock(const CProcessLock&) = delete;
    CProcessLock& operator=(const CProcessLock&) = delete;
    ~CProcessLock() { Release(); }

    // Takes the lock on path (the file is made when missing) and writes this
    // process's ID and holderName into it. Held: another open of the file
    // holds it, also one in this process; HolderPid and HolderName say who.
    // Failed: the file cannot be used; Error says why.
    Outcome Take(const QString& path, const QString& holderName);
    // Gives the lock up; the file stays, so that a process waiting on it
    // and one arriving later always meet on the same file.
    void Release();
    bool IsHeld() const;

    qint64 HolderPid() const { return m_holderPid; }  // 0 when the file named nobody
    QString HolderName() const { return m_holderName; }
    QString Error() const { return m_error; }

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    qint64 m_holderPid = 0;
    QString m_holderName;
    QString m_error;
};
