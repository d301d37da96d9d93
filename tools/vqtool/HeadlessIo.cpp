#include "HeadlessIo.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QDateTime>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "CompressCommand.h"
#include "context/SetupContext.h"
#include "log/LogDetail.h"

namespace {

std::atomic<int> g_interrupted{0};

// What the signal thread needs to end the program at once: the log file's
// path, and whether the program has already begun its own ending.
std::mutex g_endMutex;
std::string g_logPath;
bool g_ending = false;

// A second signal: the log gets its end line through a descriptor of its
// own (the program's writes are flushed line by line), then the program ends.
[[noreturn]] void EndAtOnce() {
    std::lock_guard lock(g_endMutex);
    if (!g_ending && !g_logPath.empty()) {
        const QByteArray line = QStringLiteral("Ending program at %1\r\n\r\n")
                                    .arg(FormatLogTime(QDateTime::currentDateTime()))
                                    .toUtf8();
        const int fd = ::open(g_logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, line.constData(), std::size_t(line.size()));
            ::close(fd);
        }
    }
    static const char said[] = "vqtool: a second signal: the program ends at once\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
    ::_exit(kExitInterrupted);
}

// The signals are taken by one thread with sigwait, so nothing runs in a
// signal handler and every other thread (all started later) has them blocked.
void WaitForSignals(sigset_t set) {
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (g_interrupted.fetch_add(1) >= 1) EndAtOnce();
    }
}

void Write(std::FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
}

}  // namespace

void InstallInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(WaitForSignals, set).detach();
    });
}

void SetLogPathForSignals(const QString& path) {
    std::lock_guard lock(g_endMutex);
    g_logPath = path.toLocal8Bit().toStdString();
}

void EndLog() {
    std::lock_guard lock(g_endMutex);
    g_ending = true;
    LogProgramEnd(QDateTime::currentDateTime());
    CloseLogFile();
}

bool InterruptRequested() {
    return g_interrupted.load() != 0;
}
void ClearInterrupt() {
    g_interrupted = 0;
}

void StreamLogView::AppendAtEnd(const QString& text) {
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Write(m_out, plain);
    std::fflush(m_out);  // a script reading a pipe sees each line as it comes
    if (onLine) onLine();
}

void StreamLogView::Repaint() {
    std::fflush(m_out);
}

MsgResult StderrPrompter::Show(const MessageBoxRequest& request) {
    QString text = request.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Write(stderr, QStringLiteral("[%1] %2\n").arg(request.caption, text));
    std::fflush(stderr);
    return request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

void Complain(const QString& text) {
    std::fprintf(stderr, "vqtool: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

bool OpenObjectServerFor(CSetupContext& context, const std::string& dataFolder, std::function<void()> poll) {
    context.OpenObjectServer(dataFolder);
    if (!context.m_objectServer.IsOpen()) {
        Complain(QStringLiteral("the object server could not be opened"));
        return false;
    }
    context.m_objectServer.SetProgressHandler(std::move(poll));
    return true;
}
