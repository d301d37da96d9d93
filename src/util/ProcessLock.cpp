#include "util/ProcessLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// The file holds "PID\nNAME\n".
void ParseHolder(const QByteArray& text, qint64& pid, QString& name) {
    const QList<QByteArray> lines = text.split('\n');
    bool ok = false;
    pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) pid = 0;
    name = QString::fromUtf8(lines.value(1).trimmed());
}

QByteArray HolderText(const QString& holderName) {
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + holderName.toUtf8() + '\n';
}

// A holder writes its line just after taking the lock; one that is met in
// between is read again for a moment.
constexpr int kHolderWriteWaitMs = 500;

}  // namespace

#ifdef _WIN32

namespace {
// The lock covers one byte far past the text, so that others can still read
// the text while it is held.
constexpr DWORD kLockOffsetHigh = 1;

QByteArray ReadAll(HANDLE h) {
    QByteArray out;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return out;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0 && out.size() < 4096)
        out.append(buf, int(got));
    return out;
}
}  // namespace

CProcessLock::Outcome CProcessLock::Take(const QString& path, const QString& holderName) {
    Release();
    m_holderPid = 0;
    m_holderName.clear();
    m_error.clear();
    // Not inherited: a program started from here must not keep the lock.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = QStringLiteral("Cannot open %1 (system error %2)").arg(path).arg(GetLastError());
        return Outcome::Failed;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
            CloseHandle(h);
            m_error = QStringLiteral("Cannot lock %1 (system error %2)").arg(path).arg(err);
            return Outcome::Failed;
        }
        const QDeadlineTimer deadline(kHolderWriteWaitMs);
        for (;;) {
            ParseHolder(ReadAll(h), m_holderPid, m_holderName);
            if (m_holderPid != 0 || deadline.hasExpired()) break;
            QThread::msleep(20);
        }
        CloseHandle(h);
        return Outcome::Held;
    }
    const QByteArray text = HolderText(holderName);
    LARGE_INTEGER zero{};
    DWORD wrote = 0;
    SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    WriteFile(h, text.constData(), DWORD(text.size()), &wrote, nullptr);
    m_handle = h;
    return Outcome::Taken;
}

void CProcessLock::Release() {
    if (!m_handle) return;
    HANDLE h = static_cast<HANDLE>(m_handle);
    LARGE_INTEGER zero{};
    SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    m_handle = nullptr;
}

bool CProcessLock::IsHeld() const {
    return m_handle != nullptr;
}

#else

namespace {
QByteArray ReadAll(int fd) {
    QByteArray out;
    char buf[256];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buf, sizeof buf, at);
        if (got <= 0 || out.size() >= 4096) break;
        out.append(buf, int(got));
        at += got;
    }
    return out;
}
}  // namespace

CProcessLock::Outcome CProcessLock::Take(const QString& path, const QString& holderName) {
    Release();
    m_holderPid = 0;
    m_holderName.clear();
    m_error.clear();
    // Close-on-exec: a program started from here (the event list editor)
    // must not keep the lock after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno)));
        return Outcome::Failed;
    }
    // flock, not fcntl: its lock belongs to this open file, so reading the
    // file through another descriptor never drops it, and a second open in
    // this same process is refused like any other process.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            m_error =
                QStringLiteral("Cannot lock %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno)));
            ::close(fd);
            return Outcome::Failed;
        }
        const QDeadlineTimer deadline(kHolderWriteWaitMs);
        for (;;) {
            ParseHolder(ReadAll(fd), m_holderPid, m_holderName);
            if (m_holderPid != 0 || deadline.hasExpired()) break;
            QThread::msleep(20);
        }
        ::close(fd);
        return Outcome::Held;
    }
    const QByteArray text = HolderText(holderName);
    const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
    Q_UNUSED(written);  // the lock is ours all the same; only the name in a refusal suffers
    m_fd = fd;
    return Outcome::Taken;
}

void CProcessLock::Release() {
    if (m_fd < 0) return;
    // Nobody is named once we are gone; the kernel drops the lock on close.
    const bool emptied = ::ftruncate(m_fd, 0) == 0;
    Q_UNUSED(emptied);
    ::close(m_fd);
    m_fd = -1;
}

bool CProcessLock::IsHeld() const {
    return m_fd >= 0;
}

#endif
