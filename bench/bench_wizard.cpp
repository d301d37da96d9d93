// The wizard's pages against the headless runs of the same work, offscreen.
//
//   bench_wizard [--areas 16] [--devices 1000] [--repeat 3] [--batch 50]
//                [--lines 100000] [--only compress|load|box]
//
// (1) Compression: the large demo site (scripts/demo-large-site.sh AREAS
//     DEVICES, imported into a private install) compressed by `vqtool
//     compress` and by the compression page, from Next to the run's last log
//     line, run after run side by side; the ratio of the two, the latest a
//     queued event waited during the page's run (what the Cancel dialog's
//     button would wait), and whether the box holds every line of the run
//     in the log file's order.
// (2) Loading: a batch of VQs on vqsim at unlimited rate, the run's fixed
//     waits recorded and not slept, by the headless load run and by the load
//     page with its progress box and table; the page's own time per VQ.
// (3) The progress box: LINES lines appended through the page's log at full
//     speed: the longest repaint and event-loop pass, the latest a queued
//     event waited, the time to the end, and the memory the box took.
#include <sys/resource.h>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "LoadFiles.h"
#include "app/CancelDlg.h"
#include "app/MainWizard.h"
#include "app/PageControls.h"
#include "app/QtServices.h"
#include "app/SetupApp.h"
#include "app/SetupDlg.h"
#include "compress/ui/CPageCompress.h"
#include "compress/ui/CPageSelectDB.h"
#include "compress/ui/CPageSelectSubsys.h"
#include "context/SetupContext.h"
#include "load/LoadRun.h"
#include "load/ui/CPageLoad.h"
#include "log/Log.h"
#include "util/Prompter.h"
#include "util/Wait.h"
#include "vqfield/client.h"
#include "vqfield/daemon.h"

namespace {

QString BinDir() {
    return QCoreApplication::applicationDirPath();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// How late a timer that should fire every 10 ms runs while the work goes on:
// what a click on the Cancel dialog's button waits at worst.
class LatencyProbe : public QObject {
public:
    void Start() {
        m_worst = 0;
        m_clock.start();
        m_due = 10;
        m_id = startTimer(10, Qt::PreciseTimer);
    }
    void Stop() {
        if (m_id) killTimer(m_id);
        m_id = 0;
    }
    qint64 WorstMs() const { return m_worst; }

protected:
    void timerEvent(QTimerEvent*) override {
        const qint64 now = m_clock.elapsed();
        m_worst = std::max(m_worst, now - m_due);
        m_due = now + 10;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_due = 0;
    qint64 m_worst = 0;
    int m_id = 0;
};

// Answers every box as told, and remembers the last answer for the rest.
class ReplyingPrompter : public IPrompter {
public:
    MsgResult Show(const MessageBoxRequest& r) override {
        boxes << r.text;
        return r.buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    }
    QStringList boxes;
};

QString RunTool(const QString& tool, const QStringList& args, const QString& ovxHome, const QString& out = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVX_HOME"), ovxHome);
    p.setProcessEnvironment(env);
    if (!out.isEmpty()) p.setStandardOutputFile(out);
    p.start(BinDir() + QLatin1Char('/') + tool, args);
    if (!p.waitForFinished(600000)) return tool + QStringLiteral(" did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return tool + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
}

// ------------------------------------------------------------ (1) compression

struct CompressFigures {
    std::vector<double> headless, wizard;
    qint64 worstWaitMs = 0;
    bool allLines = true;
    qsizetype lines = 0;
};

// The lines of the last compression section of the log file, as the box shows
// them: the section markers and the lines only the file gets left out.
QStringList RunLinesInLog(const QByteArray& log) {
    const QString text = QString::fromUtf8(log);
    const QString begin = QStringLiteral("************************* Begin Compression...");
    const QString end = QStringLiteral("************************* End Compression");
    const qsizetype from = text.lastIndexOf(begin);
    const qsizetype to = text.indexOf(end, from);
    if (from < 0 || to < 0) return {};
    QStringList lines = text.mid(from, to - from).split(QStringLiteral("\r\n"));
    lines.removeFirst();  // the marker
    // The empty line after the marker and the lines written to the file only.
    while (!lines.isEmpty() && (lines.first().isEmpty() || lines.first().startsWith(QStringLiteral("Save ")) ||
                                lines.first().startsWith(QStringLiteral("The file specified"))))
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The large demo site, as the demo script makes it; returns its network name.
QString ImportLargeSite(const QString& root, int areas, int devices) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VQ_DEMO_HOME"), root);
    env.insert(QStringLiteral("VQ_BUILD_DIR"), QDir(BinDir() + QStringLiteral("/..")).absolutePath());
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(VQ_SOURCE_DIR "/scripts/demo-large-site.sh"),
                                          QString::number(areas), QString::number(devices)});
    if (!script.waitForFinished(600000) || script.exitCode() != 0) {
        std::fprintf(stderr, "demo-large-site.sh failed: %s\n", script.readAllStandardError().constData());
        return {};
    }
    return areas == 16 && devices == 250 ? QStringLiteral("Large Plant")
                                         : QStringLiteral("Large Plant %1x%2").arg(areas).arg(devices);
}

// The wizard as the program runs it: the context with the busy pump on the
// object server's progress event, and the sheet.
struct Wizard {
    explicit Wizard(const QString& ovxHome) {
        context.OpenObjectServer(ovxHome.toStdString());
        context.m_wizard = std::make_unique<CMainWizard>();
        sheet().resize(640, 480);
        sheet().show();
        QCoreApplication::processEvents();
    }
    ~Wizard() { context.m_wizard.reset(); }
    CMainWizard& sheet() { return *context.m_wizard; }
    void Next() {
        sheet().NextButton()->click();
        QCoreApplication::processEvents();
    }
    // From the main page to the compression page of network, with the
    // hierarchies the subsystem page offers (the site's areas).
    bool ToCompressionPage(const QString& network) {
        Next();
        sheet().m_pageSelectDB->m_combo->setCurrentText(network);
        Next();
        if (sheet().CurrentPageId() != kPageSelectSubsys) return false;
        Next();
        return sheet().CurrentPageId() == kPageCompress;
    }
    CSetupDlg context;
};

bool RunCompression(Wizard& wizard, const QString& root, const QString& network, int areas, int repeat,
                    CompressFigures& out) {
    const QString ovxHome = root + QStringLiteral("/ovx");
    QStringList toolArgs{QStringLiteral("compress"), QStringLiteral("--network"), network};
    for (int a = 1; a <= areas; ++a)
        toolArgs << QStringLiteral("--subsystem") << QStringLiteral("Plant.Area %1").arg(a, 2, 10, QLatin1Char('0'));
    toolArgs << QStringLiteral("--output") << root + QStringLiteral("/headless.q70");

    CMainWizard& sheet = wizard.sheet();
    CPageCompress& page = *sheet.m_pageCompress;
    LatencyProbe probe;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer t;
        t.start();
        const QString error =
            RunTool(QStringLiteral("vqtool"), toolArgs, ovxHome, root + QStringLiteral("/vqtool.out"));
        out.headless.push_back(t.nsecsElapsed() / 1e9);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return false;
        }

        page.m_combo->setEditText(QStringLiteral("wizard"));
        // Yes to replacing the last run's file, Yes to staying on the page:
        // Next returns once the run has written its last log line.
        probe.Start();
        t.start();
        sheet.NextButton()->click();
        out.wizard.push_back(t.nsecsElapsed() / 1e9);
        probe.Stop();
        out.worstWaitMs = std::max(out.worstWaitMs, probe.WorstMs());
        if (sheet.CurrentPageId() != kPageCompress) {
            std::fprintf(stderr, "the compression page did not stay for its log\n");
            return false;
        }

        const QStringList logged = RunLinesInLog(ReadAll(GetLogFilePath()));
        QStringList shown = page.m_progress->toPlainText().split(QLatin1Char('\n'));
        while (!shown.isEmpty() && shown.first().isEmpty()) shown.removeFirst();
        while (!shown.isEmpty() && shown.last().isEmpty()) shown.removeLast();
        out.lines = shown.size();
        if (logged.isEmpty() || shown != logged || !logged.contains(QStringLiteral("Compression SUCCESSFUL")))
            out.allLines = false;
        // A page that has compressed moves on at Next; shown again, it compresses again.
        page.OnSetActive();
    }
    return true;
}

// ------------------------------------------------------------ (2) loading

// Records the run's fixed waits and returns at once.
class SummingWaiter : public IWaiter {
public:
    void Wait(int ms) override { total += ms; }
    long long total = 0;
};

class NullView : public ILogView {
public:
    void Clear() override {}
    void AppendAtEnd(const QString&) override {}
    void Repaint() override {}
};

struct LoadFigures {
    int batch = 0;
    double headless = 0, page = 0;
    long long headlessWaitsMs = 0, pageWaitsMs = 0;
    int headlessFailed = 0, pageFailed = 0;
    qint64 worstWaitMs = 0;
};

bool OpenLoadSide(CSetupContext& context, const QString& xif) {
    return context.OpenNetworkDatabase(QString::fromLatin1(kTempDbName), 1) == kDbOk &&
           context.OpenSystem(QStringLiteral("VQNET1"), 1) == kDbOk && context.AddDeviceTemplate(xif, 1) == kDbOk;
}

bool RunLoading(Wizard& wizard, const QString& root, int batch, LoadFigures& out) {
    const QString ovxHome = root + QStringLiteral("/ovx");
    benchload::Files files;
    QDir(root).mkpath(QStringLiteral("load"));
    if (!benchload::MakeLoadFiles(root + QStringLiteral("/load"), files)) return false;
    out.batch = batch;
    try {
        vqfield::DaemonProcess daemon((BinDir() + QStringLiteral("/vqsim")).toStdString(), 0);
        vqfield::Client client(vqfield::Connect(daemon.endpoint()));
        client.SetRate(1, 0);
        QStringList ids;
        for (int k = 0; k < batch; ++k) ids << QString::fromStdString(client.AddUnit(vqfield::kVq70ProgramId));
        QFile list(ovxHome + QStringLiteral("/interfaces.json"));
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        list.write(QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "%1"}]})")
                       .arg(QString::fromStdString(daemon.endpoint()))
                       .toUtf8());
        list.close();

        LoadRequest request;
        request.mainOption = kOptionLoadDatabase;
        request.sarvikIds = ids;
        request.vqCount = int(ids.size());
        request.loadImage = true;
        request.imagePath = files.image;
        request.databasePath = files.database;
        request.eventListPath = files.eventList;
        request.interpretedProgram = true;
        request.programPath = files.program;

        // The headless run, as vqtool load runs it.
        {
            SummingWaiter waiter;
            SetWaiter(&waiter);
            CSetupContext context;
            context.OpenObjectServer(ovxHome.toStdString());
            if (!OpenLoadSide(context, files.xif)) {
                std::fprintf(stderr, "the headless load side could not be prepared\n");
                return false;
            }
            NullView view;
            CLog log(&view);
            QElapsedTimer t;
            t.start();
            const LoadRunResult result = LoadRun(context, request, log);
            out.headless = t.nsecsElapsed() / 1e9;
            out.headlessWaitsMs = waiter.total;
            out.headlessFailed = int(result.outcomes.count(0));
            context.CloseAllDatabases();
            SetWaiter(nullptr);
        }

        // The load page, from its activation to the end of its run.
        SummingWaiter waiter;
        SetWaiter(&waiter);
        CSetupDlg& context = wizard.context;
        // The object server reads the interface list when it opens.
        context.OpenObjectServer(ovxHome.toStdString());
        if (!OpenLoadSide(context, files.xif)) {
            std::fprintf(stderr, "the wizard's load side could not be prepared\n");
            return false;
        }
        CMainWizard& sheet = wizard.sheet();
        CWizardChoices& c = sheet.m_choices;
        c.mainOption = request.mainOption;
        c.sarvikIds = request.sarvikIds;
        c.vqCount = request.vqCount;
        c.loadImage = true;
        c.imagePath = files.image;
        c.compressedFile = files.database;
        c.eventListPath = files.eventList;
        c.programCompiled = files.program;
        TheApp().m_bInterpretedProgram = true;
        CPageLoad& page = *sheet.m_pageLoad;
        page.m_outcomes.clear();
        LatencyProbe probe;
        probe.Start();
        QElapsedTimer t;
        t.start();
        sheet.SetActivePage(kPageLoad);
        // The page starts its run from a posted event once it has painted.
        while (page.m_outcomes.size() != batch && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        out.page = t.nsecsElapsed() / 1e9;
        probe.Stop();
        out.worstWaitMs = probe.WorstMs();
        out.pageWaitsMs = waiter.total;
        out.pageFailed = int(page.m_outcomes.count(0));
        SetWaiter(nullptr);
        if (page.m_outcomes.size() != batch) {
            std::fprintf(stderr, "the load page's run did not end\n");
            return false;
        }
        context.CloseAllDatabases();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vqsim: %s\n", e.what());
        return false;
    }
    return true;
}

// ------------------------------------------------------------ (3) the box

// Times every paint of a widget: the paint is dispatched again from inside
// the filter, with the stop watch around it.
class PaintTimer : public QObject {
public:
    explicit PaintTimer(QWidget* w) : m_widget(w) { w->installEventFilter(this); }
    qint64 longestNs = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != m_widget || e->type() != QEvent::Paint || m_inside) return false;
        m_inside = true;
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendEvent(o, e);
        longestNs = std::max(longestNs, t.nsecsElapsed());
        ++paints;
        m_inside = false;
        return true;
    }

private:
    QWidget* m_widget;
    bool m_inside = false;
};

struct BoxFigures {
    int lines = 0;
    double seconds = 0;
    double longestLineMs = 0;
    double longestPaintMs = 0;
    int paints = 0;
    qint64 worstWaitMs = 0;
    long residentBeforeKb = 0, residentAfterKb = 0, peakKb = 0;
    int blocks = 0;
    bool scrollsToEveryLine = false;
};

// LINES lines through the compression page's log, as a walk writes them:
// each is a status line of the Cancel dialog, and every tenth is long
// enough to wrap.
bool RunBox(Wizard& wizard, int lines, BoxFigures& out) {
    CMainWizard& sheet = wizard.sheet();
    sheet.m_choices.mainOption = kOptionCompressAndLoad;
    sheet.SetActivePage(kPageCompress);
    QCoreApplication::processEvents();
    if (sheet.CurrentPageId() != kPageCompress) return false;
    CPageCompress& page = *sheet.m_pageCompress;
    page.m_progress->clear();
    QCoreApplication::processEvents();
    out.lines = lines;
    out.residentBeforeKb = ResidentKb();
    PaintTimer paints(page.m_progress->viewport());
    LatencyProbe probe;
    {
        CEditLogView view(page.m_progress, CEditLogView::Mode::Batched);
        CLog log(&view);
        sheet.m_pCancelDlg->ShowModeless();
        probe.Start();
        QElapsedTimer t;
        t.start();
        qint64 longest = 0;
        for (int i = 0; i < lines; ++i) {
            QString text = QStringLiteral("Adding far channel device: A%1-F%2").arg(i % 16, 2, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
            if (i % 10 == 9)
                text += QStringLiteral(" in Plant.Area %1.Line %2, whose channel is not the VQ's own and is reached "
                                       "through the router of the hierarchy")
                            .arg(i % 16)
                            .arg(i % 4 + 1);
            const qint64 before = t.nsecsElapsed();
            log.ShowStatus(text, true);
            longest = std::max(longest, t.nsecsElapsed() - before);
        }
        out.seconds = t.nsecsElapsed() / 1e9;
        out.longestLineMs = longest / 1e6;
        sheet.DestroyCancelWindow();
    }
    QCoreApplication::processEvents();
    probe.Stop();
    out.worstWaitMs = probe.WorstMs();
    out.longestPaintMs = paints.longestNs / 1e6;
    out.paints = paints.paints;
    out.residentAfterKb = ResidentKb();
    out.peakKb = PeakKb();
    out.blocks = page.m_progress->blockCount();
    // Every line can be reached: the first at the top, the last at the bottom.
    QScrollBar* bar = page.m_progress->verticalScrollBar();
    bar->setValue(0);
    const bool top = page.m_progress->cursorForPosition(QPoint(2, 2)).blockNumber() == 0;
    bar->setValue(bar->maximum());
    const QRect area = page.m_progress->viewport()->rect();
    const int bottomBlock =
        page.m_progress->cursorForPosition(QPoint(2, area.bottom() - 2)).blockNumber();
    out.scrollsToEveryLine = top && bottomBlock >= lines - 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp;
    const QString root = temp.path();
    for (const char* sub : {"Vq/CompressedDB", "ovx", "tmp", "config"}) QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("TESSARIN_PATH", root.toLocal8Bit());
    qputenv("OVX_HOME", (root + QStringLiteral("/ovx")).toLocal8Bit());
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    QApplication app(argc, argv);
    int areas = 16, devices = 1000, repeat = 3, batch = 50, lines = 100000;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--areas")) areas = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--devices")) devices = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--repeat")) repeat = std::max(1, args[i + 1].toInt());
        if (args[i] == QStringLiteral("--batch")) batch = std::max(1, args[i + 1].toInt());
        if (args[i] == QStringLiteral("--lines")) lines = std::max(1, args[i + 1].toInt());
        if (args[i] == QStringLiteral("--only")) only = args[i + 1];
    }
    ReplyingPrompter prompter;
    SetPrompter(&prompter);
    OpenLogFile();
    const QString network = ImportLargeSite(root, areas, devices);
    if (network.isEmpty()) return 1;
    int rc = 0;
    {
        Wizard wizard(root + QStringLiteral("/ovx"));
        if (!wizard.ToCompressionPage(network)) {
            std::fprintf(stderr, "the wizard did not reach the compression page: %s\n",
                         prompter.boxes.join(QLatin1Char('|')).toLocal8Bit().constData());
            return 1;
        }
        if (only.isEmpty() || only == QStringLiteral("compress")) {
            CompressFigures c;
            if (RunCompression(wizard, root, network, areas, repeat, c)) {
                std::printf("(1) compression of %d x %d devices, Next to the run's last log line, %d runs side by side:\n",
                            areas, devices, repeat);
                for (std::size_t i = 0; i < c.wizard.size(); ++i)
                    std::printf("    run %zu: vqtool compress %.3f s, wizard %.3f s, ratio %.2f\n", i + 1,
                                c.headless[i], c.wizard[i], c.wizard[i] / c.headless[i]);
                std::printf("    median: vqtool %.3f s, wizard %.3f s, ratio %.2f (at most 2)\n",
                            Median(c.headless), Median(c.wizard), Median(c.wizard) / Median(c.headless));
                std::printf("    latest a queued event waited during the wizard's runs: %lld ms (at most 100)\n",
                            static_cast<long long>(c.worstWaitMs));
                std::printf("    progress box: %lld lines, the log file's lines of the run in order: %s\n",
                            static_cast<long long>(c.lines), c.allLines ? "yes" : "NO");
            } else {
                rc = 1;
            }
        }
        if (only.isEmpty() || only == QStringLiteral("load")) {
            LoadFigures l;
            if (RunLoading(wizard, root, batch, l)) {
                const double headlessMs = l.headless * 1000.0 / l.batch, pageMs = l.page * 1000.0 / l.batch;
                std::printf("(2) loading %d VQs at unlimited rate, fixed waits recorded and not slept:\n", l.batch);
                std::printf("    headless load run: %.3f s, %.2f ms per VQ (%lld ms of waits), failed VQs: %d\n",
                            l.headless, headlessMs, l.headlessWaitsMs, l.headlessFailed);
                std::printf("    load page: %.3f s, %.2f ms per VQ (%lld ms of waits), failed VQs: %d\n", l.page,
                            pageMs, l.pageWaitsMs, l.pageFailed);
                std::printf("    the page's own cost per VQ: %.2f ms, ratio to 30 ms: %.3f; beyond the headless run: "
                            "%.2f ms per VQ\n",
                            pageMs, pageMs / 30.0, pageMs - headlessMs);
                std::printf("    latest a queued event waited during the page's run: %lld ms\n",
                            static_cast<long long>(l.worstWaitMs));
            } else {
                rc = 1;
            }
        }
        if (only.isEmpty() || only == QStringLiteral("box")) {
            BoxFigures b;
            if (!RunBox(wizard, lines, b)) {
                std::fprintf(stderr, "the compression page could not be shown again\n");
                return 1;
            }
            std::printf("(3) %d lines into the compression page's box at full speed, each a status line:\n", b.lines);
            std::printf("    %.3f s (%.1f us per line); longest line %.2f ms; longest paint of the box %.2f ms "
                        "(at most 50) in %d paints\n",
                        b.seconds, b.seconds * 1e6 / b.lines, b.longestLineMs, b.longestPaintMs, b.paints);
            std::printf("    latest a queued event waited: %lld ms\n", static_cast<long long>(b.worstWaitMs));
            std::printf("    memory: %.1f MB resident before, %.1f MB after (%.1f MB for the box); peak %.1f MB "
                        "(at most 300)\n",
                        b.residentBeforeKb / 1024.0, b.residentAfterKb / 1024.0,
                        (b.residentAfterKb - b.residentBeforeKb) / 1024.0, b.peakKb / 1024.0);
            std::printf("    the box holds %d lines; scrolls from the first to the last: %s\n", b.blocks - 1,
                        b.scrollsToEveryLine ? "yes" : "NO");
        }
    }
    CloseLogFile();
    SetPrompter(nullptr);
    return rc;
}
