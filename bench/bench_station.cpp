// The load station (`vqtool load` on several interfaces) against vqsim
// daemons, one daemon per interface, timed as a script would see it.
//
//   bench_station [--rate 78125] [--units 3] [--interfaces 4]
//                 [--fast-interfaces 8] [--fast-units 25]
//
// Each unit gets a 64 KiB image, the demo's default event list, the demo's
// Counter program compiled, and the compressed "Boiler House" of the demo
// site.
// (a) at --rate bit/s: one interface with --units units (a plain `vqtool
//     load`), then --interfaces interfaces with --units units each (the
//     station), in the same run: the ratio of the times and of the units
//     per hour.
// (b) at unlimited rate: --fast-interfaces interfaces of --fast-units units:
//     the wall time per unit, and the station process's own CPU time per
//     unit (its workers' left out).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/daemon.h"

namespace {

QString g_bin;
QString g_root;

QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OVX_HOME", g_root + "/ovx");
    env.insert("XDG_RUNTIME_DIR", g_root + "/tmp");
    env.insert("TMPDIR", g_root + "/tmp");
    env.insert("TESSARIN_PATH", g_root + "/install");
    return env;
}

bool Tool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(g_bin + "/" + program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s: exit %d\n%s\n", qPrintable(program), qPrintable(args.join(' ')),
                     p.exitCode(), p.readAllStandardError().constData());
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return true;
}

struct Files {
    QString xif, image, eventList, program, database;
};

struct Figures {
    double seconds = 0;
    double stationCpuSeconds = 0;  // the station process alone
    int loaded = 0;
    int units = 0;
};

// The interface list: one interface per daemon, NET1, NET2, ...
void WriteInterfaces(const std::vector<std::unique_ptr<vqfield::DaemonProcess>>& daemons) {
    QJsonArray items;
    for (std::size_t n = 0; n < daemons.size(); ++n)
        items.append(QJsonObject{{"name", QStringLiteral("NET%1").arg(n + 1)},
                                 {"nsi", true},
                                 {"endpoint", QString::fromStdString(daemons[n]->endpoint())}});
    QFile f(g_root + "/ovx/interfaces.json");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(QJsonObject{{"interfaces", items}}).toJson());
}

// Fresh daemons, each with `units` unconfigured units at `rate`, and one
// `vqtool load` over all of them (the station when there are several).
Figures Run(int interfaces, int units, std::uint64_t rate, const Files& files) {
    Figures f;
    std::vector<std::unique_ptr<vqfield::DaemonProcess>> daemons;
    QStringList args = {"load",
                        "--xif",
                        files.xif,
                        "--image",
                        files.image,
                        "--event-list",
                        files.eventList,
                        "--database",
                        files.database,
                        "--program",
                        files.program,
                        "--json",
                        g_root + "/report.json"};
    for (int n = 1; n <= interfaces; ++n) {
        daemons.push_back(std::make_unique<vqfield::DaemonProcess>((g_bin + "/vqsim").toStdString(), 0));
        vqfield::Client client(vqfield::Connect(daemons.back()->endpoint()));
        client.SetRate(1, rate);
        args << "--interface" << QStringLiteral("NET%1").arg(n);
        for (int u = 0; u < units; ++u) {
            const QString id = QString::fromStdString(client.AddUnit(vqfield::kVq70ProgramId));
            args << "--sarvik" << QStringLiteral("NET%1:%2").arg(n).arg(id);
        }
    }
    WriteInterfaces(daemons);
    f.units = interfaces * units;

    // Started by hand, so that the station's own CPU time can be read
    // apart from its workers' (wait4 on the station alone).
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const QProcessEnvironment env = Environment();
        for (const QString& key : env.keys()) ::setenv(qPrintable(key), qPrintable(env.value(key)), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        std::vector<std::string> words = {(g_bin + "/vqtool").toStdString()};
        for (const QString& a : args) words.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    f.seconds = timer.nsecsElapsed() / 1e9;
    // The station's own time: its children's (the workers') are counted in
    // RUSAGE_CHILDREN of the station, not in its own figures.
    f.stationCpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QFile report(g_root + "/report.json");
    if (report.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(report.readAll()).object().value("vqs").toArray())
            f.loaded += v.toObject().value("outcome").toString() == "loaded" ? 1 : 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "vqtool load on %d interfaces ended with status %d\n", interfaces, status);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::uint64_t rate = 78125;
    int units = 3, interfaces = 4, fastInterfaces = 8, fastUnits = 25;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--rate") rate = args[i + 1].toULongLong();
        if (args[i] == "--units") units = args[i + 1].toInt();
        if (args[i] == "--interfaces") interfaces = args[i + 1].toInt();
        if (args[i] == "--fast-interfaces") fastInterfaces = args[i + 1].toInt();
        if (args[i] == "--fast-units") fastUnits = args[i + 1].toInt();
    }
    g_bin = QCoreApplication::applicationDirPath();
    QTemporaryDir temp;
    g_root = temp.path();
    for (const char* sub : {"ovx", "tmp", "install/Vq", "files"}) QDir().mkpath(g_root + "/" + sub);

    Files files;
    const QString demo = QStringLiteral(VQ_SOURCE_DIR "/demo/");
    files.xif = g_root + "/files/vq70.xif";
    QFile::copy(demo + "Import/Quillane/vq/Version 1.0/vq70.xif", files.xif);
    QFile::copy(demo + "Import/Quillane/vq/Version 1.0/vq70.xfb", g_root + "/files/vq70.xfb");
    files.eventList = demo + "Vq/EventList/Default.etl";
    const auto image = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64 * 1024 - 32, 3));
    files.image = g_root + "/files/app.apb";
    QFile img(files.image);
    img.open(QIODevice::WriteOnly);
    img.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    img.close();
    files.program = g_root + "/files/Counter.x";
    files.database = g_root + "/files/plant.q70";
    if (!Tool("qpicg",
              {"compile", demo + "Vq/IntProg/Counter.qpl", "-t", demo + "types", "-o", files.program}) ||
        !Tool("ovxctl", {"import", demo + "sites/demo-plant.json"}) ||
        !Tool("vqtool", {"compress", "--network", "Demo Plant", "--subsystem", "Plant.Boiler House",
                         "--output", files.database}))
        return 1;
    std::printf("per unit: image %zu B, event list %lld B, program %lld B (hex), database %lld B\n",
                image.size(), QFileInfo(files.eventList).size(), QFileInfo(files.program).size(),
                QFileInfo(files.database).size());

    try {
        const Figures one = Run(1, units, rate, files);
        const Figures many = Run(interfaces, units, rate, files);
        const double perHourOne = one.loaded * 3600.0 / one.seconds;
        const double perHourMany = many.loaded * 3600.0 / many.seconds;
        std::printf(
            "(a) at %llu bit/s: 1 interface x %d units %.2f s (%d loaded, %.0f units/h); %d interfaces x %d "
            "units %.2f s (%d loaded, %.0f units/h); time ratio %.3f (target <= 1.15), units per hour "
            "ratio %.2f (target >= 3.4)\n",
            static_cast<unsigned long long>(rate), units, one.seconds, one.loaded, perHourOne, interfaces,
            units, many.seconds, many.loaded, perHourMany, many.seconds / one.seconds,
            perHourMany / perHourOne);

        const Figures fast = Run(fastInterfaces, fastUnits, 0, files);
        std::printf(
            "(b) unlimited rate: %d interfaces x %d units %.2f s (%d loaded): %.2f ms wall per unit; the "
            "station's own CPU %.3f s, %.3f ms per unit (target < 30 ms)\n",
            fastInterfaces, fastUnits, fast.seconds, fast.loaded, fast.seconds * 1000.0 / fast.units,
            fast.stationCpuSeconds, fast.stationCpuSeconds * 1000.0 / fast.units);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vqsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
