#include "Station.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "CompressCommand.h"
#include "HeadlessIo.h"
#include "StationView.h"
#include "log/Log.h"
#include "log/LogDetail.h"
#include "util/UserTempDir.h"

// The process environment that WorkerEnvironment copies for each child.
extern char** environ;

namespace {

// A watching worker hands each unit's record to the station on this
// descriptor, one JSON object a line.
constexpr int kRecordsFd = 3;
// How often the live lines are redrawn at most, between the worker's lines.
constexpr qint64 kRedrawMs = 100;

// Case is ignored, so "Eth0" and "eth0" are one interface both in the duplicate check and in a
// --sarvik prefix.
bool SameInterface(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void Usage(const QString& text) {
    std::fprintf(stderr, "vqtool: %s\nRun with --help for more information.\n",
                 text.toLocal8Bit().constData());
}

std::string Local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// One interface's worker as the station sees it.
struct Worker {
    QString iface;
    QStringList ids;  // as given; empty with discover
    QString folder;   // its own: report and program log
    pid_t pid = -1;
    // Indexed by k throughout the loop: 0 stdout, 1 stderr, 2 records. A closed pipe is set to -1,
    // and all three at -1 is what ends the worker.
    int fds[3] = {-1, -1, -1};  // its stdout, its stderr and, watching, its records
    // Per pipe, the bytes read but not yet completed by a newline.
    std::string pending[3];
    QJsonArray records;  // watching: each unit's record as it ended
    // Set only when the worker exits normally; it stays -1 after a signal or when it was never
    // started.
    int exitCode = -1;
    int signal = 0;
    QString cause;  // why it ended without a run of its own, for its units
    bool ended = false;
    LiveState live;  // its live line on a terminal
};

// The whole lines of pending (all of it when flushAll), taken out of it.
QStringList TakeLines(std::string& pending, bool flushAll) {
    QStringList lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
        lines << QString::fromUtf8(pending.data() + from, qsizetype(nl - from));
    pending.erase(0, from);
    if (flushAll && !pending.empty()) {
        lines << QString::fromStdString(pending);
        pending.clear();
    }
    return lines;
}

// Off a terminal: the worker's lines, each prefixed with its interface.
void WriteLines(const Worker& w, const QStringList& lines, std::FILE* out) {
    for (const QString& line : lines)
        std::fprintf(out, "%s:%s%s\n", w.iface.toUtf8().constData(), line.isEmpty() ? "" : " ",
                     line.toUtf8().constData());
    std::fflush(out);
}

std::vector<std::string> WorkerArgv(const StationArgs& args, const Worker& w, const QString& program) {
    const LoadArgs& c = args.common;
    // argv[0] is the full program path, since execve does no PATH search.
    std::vector<std::string> a = {Local(program), "load",         "--worker",
                                  "--interface",  Local(w.iface), "--xif",
                                  Local(c.xif),   "--option",     std::to_string(c.option)};
    const auto file = [&a](const char* option, const QString& path) {
        if (path.isEmpty()) return;
        a.push_back(option);
        a.push_back(Local(path));
    };
    file("--event-list", c.eventList);
    file("--database", c.database);
    file("--image", c.image);
    file("--program", c.program);
    // A watching worker gets no --json, --discover or --sarvik: its records come through the pipe
    // and its report is the station's.
    if (c.watch) {
        // Each unit's record comes through the records pipe as it ends.
        a.push_back("--watch");
        if (c.retry) a.push_back("--retry");
        return a;
    }
    // Written into the worker's folder, where ReadReport looks for it.
    file("--json", w.folder + QStringLiteral("/report.json"));
    if (args.discover) {
        a.push_back("--discover");
    } else {
        a.push_back("--sarvik");
        for (const QString& id : w.ids) a.push_back(Local(id));
    }
    return a;
}

// The worker writes its program log into its own folder (TESSARIN_PATH
// there), which the station files into its own log when the worker ends.
std::vector<std::string> WorkerEnvironment(const Worker& w) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TESSARIN_PATH=", 14) != 0) env.emplace_back(*e);
    env.push_back("TESSARIN_PATH=" + Local(w.folder));
    return env;
}

bool Start(Worker& w, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> av, ev;
    // The pointers point into argv's strings, which stay alive in the child until execve copies
    // them.
    for (const std::string& s : argv) av.push_back(const_cast<char*>(s.c_str()));
    av.push_back(nullptr);
    for (const std::string& s : env) ev.push_back(const_cast<char*>(s.c_str()));
    ev.push_back(nullptr);
    int out[2], err[2], rec[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    // Each failed pipe closes the ones already made, so nothing is left open.
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (::pipe2(rec, O_CLOEXEC) != 0) {
        for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return false;
    }
    // The worker reads nothing from the terminal; if /dev/null cannot be opened the child keeps
    // the station's stdin.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before fork for the check in the child: a station that died before prctl leaves the
    // child with a different parent, and PR_SET_PDEATHSIG would then never fire.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group: Ctrl-C at the terminal reaches the station
        // alone, which passes it on once. A station that dies takes its
        // workers with it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        // dup2 does not carry O_CLOEXEC to the new descriptor, so 0 to 3 survive the exec while
        // the pipe ends themselves close.
        if (devNull >= 0) ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::dup2(rec[1], kRecordsFd);
        ::execve(av[0], av.data(), ev.data());
        ::_exit(127);
    }
    // The parent drops the write ends, so its reads see end-of-file once the child and its
    // descendants close theirs.
    if (devNull >= 0) ::close(devNull);
    ::close(out[1]);
    ::close(err[1]);
    ::close(rec[1]);
    // A failed fork also closes the read ends, leaving the worker with pid -1 and no pipes.
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(rec[0]);
        return false;
    }
    w.pid = pid;
    w.fds[0] = out[0];
    w.fds[1] = err[0];
    w.fds[2] = rec[0];
    return true;
}

// The worker's program log without its own frame, inside the station's
// section for its interface.
void FileWorkerLog(const Worker& w) {
    QByteArray body;
    // Only the first *.vqlog file in the folder is taken.
    const QStringList logs = QDir(w.folder + QStringLiteral("/Vq")).entryList({QStringLiteral("*.vqlog")});
    if (!logs.isEmpty()) {
        QFile f(w.folder + QStringLiteral("/Vq/") + logs.first());
        if (f.open(QIODevice::ReadOnly)) body = f.readAll();
    }
    // The leading frame runs up to the first blank line; with no blank line the whole body is
    // dropped.
    if (body.startsWith("Starting program at ")) {
        const qsizetype end = body.indexOf("\r\n\r\n");
        body = end < 0 ? QByteArray() : body.mid(end + 4);
    }
    // The end line is cut off only where it begins a line, so the same words inside a message are
    // kept.
    if (const qsizetype at = body.lastIndexOf("Ending program at ");
        at >= 0 && (at == 0 || body[at - 1] == '\n'))
        body.truncate(at);
    LogSection(QStringLiteral("Begin Interface %1").arg(w.iface));
    WriteLogBytes(body.constData(), body.size());
    // The cause follows the body, inside the interface's section.
    if (!w.cause.isEmpty()) LogWrite(w.cause);
    LogSection(QStringLiteral("End Interface %1").arg(w.iface));
}

QJsonObject ReadReport(const Worker& w) {
    QFile f(w.folder + QStringLiteral("/report.json"));
    // A missing file or text that is not a JSON object both give an empty object, which callers
    // take as "no report".
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

struct Gathered {
    QJsonArray vqs;
    QJsonArray interfaces;
    int loaded = 0;
    int failed = 0;
};

// The worker's records, each with its interface; a worker that left no
// report fails the units it was given with the cause.
void Gather(const Worker& w, Gathered& g) {
    const QJsonObject report = ReadReport(w);
    // The worker's own report is preferred; without one the records streamed while watching stand
    // in.
    QJsonArray vqs = report.isEmpty() ? w.records : report.value(QStringLiteral("vqs")).toArray();
    // A worker that left neither gets one failed record per given ID, numbered from 1, with the
    // cause as message; with discover it gave no IDs, so none are added.
    if (report.isEmpty() && w.records.isEmpty()) {
        for (int i = 0; i < w.ids.size(); ++i)
            vqs.append(QJsonObject{{"vq", i + 1},
                                   {"sarvikId", w.ids[i]},
                                   {"outcome", "failed"},
                                   {"steps", QJsonArray()},
                                   {"message", w.cause}});
    }
    int loaded = 0, failed = 0;
    for (const QJsonValue& v : vqs) {
        QJsonObject o = v.toObject();
        o.insert(QStringLiteral("interface"), w.iface);
        const QString outcome = o.value(QStringLiteral("outcome")).toString();
        // Stopped and not-reached units count as neither loaded nor failed.
        if (outcome == QLatin1String("loaded")) ++loaded;
        if (outcome == QLatin1String("failed")) ++failed;
        g.vqs.append(o);
    }
    g.loaded += loaded;
    g.failed += failed;
    QJsonObject entry{{"interface", w.iface}, {"exit", w.exitCode}, {"loaded", loaded}, {"failed", failed}};
    // "no report" for a worker that left nothing, "watched" for one known only by streamed
    // records.
    entry.insert(QStringLiteral("run"), !report.isEmpty()     ? report.value(QStringLiteral("run"))
                                        : w.records.isEmpty() ? QJsonValue(QStringLiteral("no report"))
                                                              : QJsonValue(QStringLiteral("watched")));
    if (!w.cause.isEmpty()) entry.insert(QStringLiteral("cause"), w.cause);
    g.interfaces.append(entry);
}

Gathered GatherAll(const std::vector<Worker>& workers) {
    Gathered g;
    for (const Worker& w : workers) Gather(w, g);
    return g;
}

// The station's report as it stands; replaced whole (a new file renamed over
// the old), so that a reader never meets half of one. No path: nothing.
bool WriteReport(const QString& path, const std::vector<Worker>& workers, const QElapsedTimer& clock,
                 const QString& run) {
    // True with no path, so callers complain only about a real failed write.
    if (path.isEmpty()) return true;
    const Gathered g = GatherAll(workers);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const QJsonObject summary{{"vqs", int(g.vqs.size())},
                              {"loaded", g.loaded},
                              {"failed", g.failed},
                              {"seconds", seconds},
                              {"unitsPerHour", seconds > 0 ? double(g.loaded) * 3600.0 / seconds : 0.0}};
    const QJsonObject whole{{"run", run}, {"interfaces", g.interfaces}, {"vqs", g.vqs}, {"summary", summary}};
    // QSaveFile writes to a temporary file and commit renames it over the path.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QJsonDocument(whole).toJson());
    return f.commit();
}

// Whole lines of the records pipe, each one unit's record; true when one came.
bool TakeRecords(Worker& w) {
    std::string& pending = w.pending[2];
    bool took = false;
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(pending.substr(0, nl))).object();
        pending.erase(0, nl + 1);
        // A line that is not a JSON object, or an empty one, is dropped.
        if (o.isEmpty()) continue;
        // Progress lines carry "sent"; they move the live line only and never become records.
        if (o.contains(QStringLiteral("sent"))) {
            NoteTransfer(w.live, std::uint64_t(o.value(QStringLiteral("sent")).toDouble()),
                         std::uint64_t(o.value(QStringLiteral("total")).toDouble()));
            continue;
        }
        NoteRecord(w.live, o.value(QStringLiteral("outcome")).toString());
        w.records.append(o);
        took = true;
    }
    return took;
}

std::vector<LiveState> LiveStates(const std::vector<Worker>& workers) {
    std::vector<LiveState> states;
    for (const Worker& w : workers) states.push_back(w.live);
    return states;
}

// The count line is used only for a worker with no cause.
QString WorkerEndLine(const Worker& w, int loaded, int failed) {
    if (!w.cause.isEmpty()) return w.cause;
    return QStringLiteral("%1 VQs loaded, %2 failed (exit %3).").arg(loaded).arg(failed).arg(w.exitCode);
}

}  // namespace

void SplitSarvikText(const QString& text, QString& iface, QString& id) {
    // The last colon splits, so an interface name may hold colons: "eth0:ABC" gives "eth0" and
    // "ABC", and text with no colon is all ID with an empty interface.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    iface = colon < 0 ? QString() : text.left(colon);
    id = colon < 0 ? text : text.mid(colon + 1);
}

// Returns -1 to go on, otherwise the exit code. An ID with no prefix is taken as it is; a prefix
// must name the one interface.
int SingleInterfaceIds(const QString& interfaceName, const QStringList& texts, QStringList& ids) {
    ids.clear();
    for (const QString& text : texts) {
        QString iface, id;
        SplitSarvikText(text, iface, id);
        if (!iface.isEmpty() && !SameInterface(iface, interfaceName)) {
            Usage(QStringLiteral("--sarvik %1: no --interface \"%2\"").arg(text, iface));
            return kExitUsage;
        }
        ids << id;
    }
    return -1;
}

int MakeStationArgs(const LoadArgs& common, const QStringList& interfaces, const QStringList& sarvikTexts,
                    bool discover, StationArgs& out) {
    // Reset first, so a refusal leaves no partial arguments in out.
    out = StationArgs{};
    out.common = common;
    out.discover = discover;
    out.json = common.json;
    for (const QString& ni : interfaces) {
        for (const QString& seen : out.interfaces)
            if (SameInterface(seen, ni)) {
                Usage(QStringLiteral("--interface \"%1\" is given twice").arg(ni));
                return kExitUsage;
            }
        out.interfaces << ni;
        // Keeps sarvikIds parallel to interfaces, one list each.
        out.sarvikIds << QStringList();
    }
    for (const QString& text : sarvikTexts) {
        QString iface, id;
        SplitSarvikText(text, iface, id);
        // Each ID needs a prefix, since there is no single interface to fall back on.
        if (iface.isEmpty()) {
            Usage(
                QStringLiteral("--sarvik %1: with several interfaces each ID names its own, as INTERFACE:ID")
                    .arg(text));
            return kExitUsage;
        }
        qsizetype at = -1;
        // The duplicate check above allows at most one match.
        for (qsizetype i = 0; i < out.interfaces.size(); ++i)
            if (SameInterface(out.interfaces[i], iface)) at = i;
        if (at < 0) {
            Usage(QStringLiteral("--sarvik %1: no --interface \"%2\"").arg(text, iface));
            return kExitUsage;
        }
        out.sarvikIds[at] << id;
    }
    // Without discover, every interface must have at least one ID.
    if (!discover)
        for (qsizetype i = 0; i < out.interfaces.size(); ++i)
            if (out.sarvikIds[i].isEmpty()) {
                Usage(QStringLiteral("--interface \"%1\" has no --sarvik %1:ID").arg(out.interfaces[i]));
                return kExitUsage;
            }
    return -1;
}

int RunStation(const StationArgs& args, const QString& programPath) {
    QElapsedTimer clock;
    clock.start();
    // The folder and every worker's folder in it are removed when work goes out of scope at
    // return, after the logs are filed and the report written.
    QTemporaryDir work(TempDirectory() + QStringLiteral("station-XXXXXX"));
    if (!work.isValid()) {
        Complain(
            QStringLiteral("the station's work folder could not be made in \"%1\"").arg(TempDirectory()));
        return kExitUsage;
    }

    std::vector<Worker> workers(std::size_t(args.interfaces.size()));
    for (std::size_t i = 0; i < workers.size(); ++i) {
        Worker& w = workers[i];
        w.iface = args.interfaces[qsizetype(i)];
        w.ids = args.sarvikIds[qsizetype(i)];
        // Folders are numbered by position from 1, so interface names never become paths.
        w.folder = work.path() + QStringLiteral("/%1").arg(i + 1);
        // The Vq subfolder is where FileWorkerLog looks for the worker's program log.
        QDir().mkpath(w.folder + QStringLiteral("/Vq"));
    }

    // Started one after the other; a Ctrl-C meanwhile starts no more.
    for (Worker& w : workers) {
        // A skipped worker keeps pid -1 and no pipes, so the loop below never waits for it.
        if (InterruptRequested()) {
            w.cause = QStringLiteral("Not started: the station was interrupted.");
            w.ended = true;
            continue;
        }
        if (!Start(w, WorkerArgv(args, w, programPath), WorkerEnvironment(w))) {
            w.cause = QStringLiteral("The worker could not be started.");
            w.ended = true;
        }
    }

    bool passedOn = false;
    // On a terminal a live line per interface; elsewhere plain prefixed lines.
    const bool terminal = StdoutIsLiveTerminal();
    CTerminalView view(stdout);
    qint64 drawnAt = 0;
    for (Worker& w : workers) {
        w.live.iface = w.iface;
        w.live.startedMs = clock.elapsed();
        // A watching worker's count comes from its records rather than from its lines.
        w.live.countsByRecord = args.common.watch;
        if (!w.cause.isEmpty()) w.live.ended = w.cause;
    }
    const auto show = [&](Worker& w, int k, const QStringList& lines) {
        // Off a terminal, stdout lines go to stdout and stderr lines to stderr. On one, every
        // non-empty stderr line scrolls, while stdout lines feed the live state and scroll only
        // when classified as Scroll.
        if (!terminal) return WriteLines(w, lines, k == 0 ? stdout : stderr);
        for (const QString& line : lines) {
            if (k == 0) NoteWorkerLine(w.live, line);
            if (k == 1 ? !line.isEmpty() : ClassifyWorkerLine(line) == WorkerLine::Scroll)
                view.Scroll(QStringLiteral("%1: %2").arg(w.iface, line), LiveStates(workers),
                            clock.elapsed());
        }
    };
    const auto endWorker = [&](Worker& w) {
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            w.exitCode = WEXITSTATUS(status);
            // 127 is the exit of a failed execve and of a child that found the station already
            // gone.
            if (w.exitCode == 127) w.cause = QStringLiteral("The worker could not be started.");
        } else if (WIFSIGNALED(status)) {
            w.signal = WTERMSIG(status);
            w.cause = QStringLiteral("The worker ended by signal %1 (%2).")
                          .arg(w.signal)
                          .arg(QString::fromLocal8Bit(::strsignal(w.signal)));
        }
        // Refused its set-up (the temporary database held by another, an
        // interface that does not answer): its units fail with that said.
        const bool watchEnded = args.common.watch && w.exitCode == kExitInterrupted;
        if (w.cause.isEmpty() && w.exitCode != kExitOk && !watchEnded && ReadReport(w).isEmpty())
            w.cause = QStringLiteral("The worker ended with exit %1 before loading (its messages say why).")
                          .arg(w.exitCode);
        w.ended = true;
    };
    for (;;) {
        // SIGTERM is sent once to each running worker. The workers have their own process group,
        // so the terminal's Ctrl-C reaches only the station.
        if (InterruptRequested() && !passedOn) {
            passedOn = true;
            for (Worker& w : workers)
                if (w.pid > 0 && !w.ended) ::kill(w.pid, SIGTERM);
        }
        // Rebuilt on every pass, since closed pipes drop out.
        std::vector<pollfd> fds;
        std::vector<std::pair<Worker*, int>> owners;
        for (Worker& w : workers)
            for (int k = 0; k < 3; ++k)
                if (w.fds[k] >= 0) {
                    fds.push_back({w.fds[k], POLLIN, 0});
                    owners.emplace_back(&w, k);
                }
        // The loop ends only when every pipe of every worker is closed.
        if (fds.empty()) break;
        if (terminal && clock.elapsed() - drawnAt >= kRedrawMs) {
            drawnAt = clock.elapsed();
            view.Redraw(LiveStates(workers), drawnAt);
        }
        // The 100 ms timeout keeps the interrupt check and the redraw going when the workers are
        // quiet; a timeout, an error or EINTR just starts the next pass.
        if (::poll(fds.data(), nfds_t(fds.size()), 100) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Hang-up and error are read as well, so that the end-of-file read below happens.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto [w, k] = owners[i];
            char buf[4096];
            const ssize_t got = ::read(w->fds[k], buf, sizeof buf);
            if (got > 0) {
                w->pending[k].append(buf, std::size_t(got));
                if (k < 2) {
                    // Only whole lines are shown; a partial one waits in pending.
                    show(*w, k, TakeLines(w->pending[k], false));
                } else if (TakeRecords(*w) && args.common.watch) {
                    // Watching: the report always holds every unit ended so far.
                    WriteReport(args.json, workers, clock, QStringLiteral("watching"));
                }
                continue;
            }
            // An interrupted read is tried again on a later pass.
            if (got < 0 && errno == EINTR) continue;
            // End-of-file or a read error: a last line without a newline is still shown.
            if (k < 2) show(*w, k, TakeLines(w->pending[k], true));
            ::close(w->fds[k]);
            w->fds[k] = -1;
            // A worker is reaped only when all three pipes are closed, so none of its output is
            // lost.
            if (w->fds[0] < 0 && w->fds[1] < 0 && w->fds[2] < 0) {
                endWorker(*w);
                // Each interface's run goes into the log as it ends, whole.
                FileWorkerLog(*w);
                // A scratch Gathered just for this worker's counts in its end line.
                Gathered one;
                Gather(*w, one);
                const QString end = WorkerEndLine(*w, one.loaded, one.failed);
                const QString line = QStringLiteral("%1: %2").arg(w->iface, end);
                if (terminal) {
                    w->live.ended = end;
                    view.Scroll(line, LiveStates(workers), clock.elapsed());
                } else {
                    std::printf("%s\n", line.toUtf8().constData());
                    std::fflush(stdout);
                }
            }
        }
    }
    // Workers that were never started get their section here; each started worker was filed as it
    // ended.
    for (Worker& w : workers)
        if (w.pid < 0) FileWorkerLog(w);  // never started: its section says why

    if (terminal) {
        view.Redraw(LiveStates(workers), clock.elapsed());
        view.Finish();
    }
    const Gathered g = GatherAll(workers);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const double perHour = seconds > 0 ? double(g.loaded) * 3600.0 / seconds : 0.0;
    // Read once, so the total line, the report and the exit code all agree.
    const bool interrupted = InterruptRequested();
    const QString total =
        QStringLiteral("Load station: %1 of %2 VQs loaded on %3 interfaces in %4 s (%5 VQs per hour).")
            .arg(g.loaded)
            .arg(g.vqs.size())
            .arg(workers.size())
            .arg(seconds, 0, 'f', 1)
            .arg(perHour, 0, 'f', 0);
    std::printf("%s\n", total.toUtf8().constData());
    std::fflush(stdout);
    LogWrite(total);
    LogWrite(QString());

    // The final report replaces any written while watching.
    if (!WriteReport(args.json, workers, clock,
                     interrupted ? QStringLiteral("cancelled") : QStringLiteral("completed")))
        Complain(QStringLiteral("the report could not be written to \"%1\"").arg(args.json));

    if (interrupted) return kExitInterrupted;
    bool allOk = true, allRefused = true;
    // A worker never started keeps exit -1, so it rules out both ok and refused. Two workers both
    // kExitUsage give kExitUsage; one ok and one refused give kExitFailed.
    for (const Worker& w : workers) {
        allOk = allOk && w.exitCode == kExitOk;
        allRefused = allRefused && w.exitCode == kExitUsage;
    }
    if (allOk) return kExitOk;
    return allRefused ? kExitUsage : kExitFailed;
}

void SendRecordToStation(const QJsonObject& record) {
    // Compact JSON holds no newline, so each record is exactly one line for TakeRecords.
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    // Loops over partial writes until the whole line is out.
    for (qsizetype at = 0; at < line.size();) {
        const ssize_t n = ::write(kRecordsFd, line.constData() + at, std::size_t(line.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // no station listening: the line on stdout stands alone
        at += n;
    }
}

void SendProgressToStation(std::uint64_t sent, std::uint64_t total) {
    // At most every 100 ms, and always the end, so that the pipe never
    // holds up the transfer.
    static QElapsedTimer last;
    if (sent < total && last.isValid() && last.elapsed() < kRedrawMs) return;
    last.start();
    SendRecordToStation(QJsonObject{{"sent", double(sent)}, {"total", double(total)}});
}
