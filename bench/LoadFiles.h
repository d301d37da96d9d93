// The files of one VQ's load for the load benchmarks: the demo's VQ-70
// external interface file, a 64 KiB application image, a 17-record event
// list, a program of about 1 KiB compiled from the demo's type files, and the
// demo site's "Boiler House" compressed by the wizard's walk.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "compress/CompressRules.h"
#include "context/SetupContext.h"
#include "qpicg/compiler.h"
#include "qpicg/qpx.h"
#include "vqfield/apb.h"

namespace benchload {

inline bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

inline std::vector<std::uint8_t> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// The demo site's "Boiler House", compressed by the wizard's walk.
inline bool CompressDemo(const QString& root, const QString& output) {
    const QString site = QStringLiteral(VQ_SOURCE_DIR "/demo/sites/demo-plant.json");
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OVX_HOME", root + "/ovx");
    import.setProcessEnvironment(env);
    import.start(QCoreApplication::applicationDirPath() + "/ovxctl",
                 {"import", site, "--folder", root + "/db/demo"});
    if (!import.waitForFinished(120000) || import.exitCode() != 0) {
        std::fprintf(stderr, "ovxctl import failed: %s\n", import.readAllStandardError().constData());
        return false;
    }
    CSetupContext context;
    context.OpenObjectServer((root + "/ovx").toStdString());
    if (context.OpenNetworkDatabase("Demo Plant", 0) != kDbOk || context.OpenSystem(QString(), 0) != kDbOk)
        return false;
    const int rc = context.m_walk.CompressDatabase(context.m_compressSystem, output, {"Plant.Boiler House"},
                                                   kCompressFlags, nullptr, 1, 0);
    context.CloseAllDatabases();
    return rc == 0;
}

struct Files {
    QString xif, image, eventList, program, database;
    std::size_t imageBytes = 0, eventListBytes = 0, programBytes = 0, databaseBytes = 0;
};

// Writes the files of one VQ's load into root; false, said on stderr, when
// one cannot be made.
inline bool MakeLoadFiles(const QString& root, Files& out) {
    const QString demo = QStringLiteral(VQ_SOURCE_DIR "/demo/Import/Quillane/vq/Version 1.0/");
    out.xif = root + "/vq70.xif";
    QFile::copy(demo + "vq70.xif", out.xif);
    QFile::copy(demo + "vq70.xfb", root + "/vq70.xfb");
    const auto image = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(64 * 1024 - 32, 3));
    out.image = root + "/app.apb";
    WriteFile(out.image, image);
    out.imageBytes = image.size();
    std::vector<std::uint8_t> events(17 * 34);
    for (std::size_t k = 0; k < events.size(); ++k) events[k] = std::uint8_t(k * 5 + 1);
    out.eventList = root + "/events.etl";
    WriteFile(out.eventList, events);
    out.eventListBytes = events.size();
    // A program of about 1 KiB: the demo type file's counters, one handler
    // per event code, compiled as the application image page would.
    qpicg::TypeSet types;
    qpicg::Diagnostic typeError;
    if (!qpicg::LoadTypeFolder(VQ_SOURCE_DIR "/demo/types", &types, &typeError)) {
        std::fprintf(stderr, "the demo type files could not be read: %s\n", typeError.Text().c_str());
        return false;
    }
    std::vector<std::uint8_t> program;
    std::string source = "var found = 0;\n";
    for (int code = 1; program.size() < 1024; ++code) {
        source += "when event " + std::to_string(code) + " { found += " + std::to_string(code) +
                  "; outLoadState = found; }\n";
        const qpicg::CompileResult r = qpicg::Compile(source, "bench.qpl", types);
        if (!r.ok) {
            std::fprintf(stderr, "the bench program does not compile: %s\n", r.error.Text().c_str());
            return false;
        }
        program = qpx::Encode(r.program);
    }
    const std::string hexText = qpx::ToHex(program);
    out.program = root + "/program.x";
    WriteFile(out.program, std::vector<std::uint8_t>(hexText.begin(), hexText.end()));
    out.programBytes = program.size() + 1;
    out.database = root + "/demo.q70";
    if (!CompressDemo(root, out.database)) {
        std::fprintf(stderr, "the demo site could not be compressed\n");
        return false;
    }
    out.databaseBytes = ReadFile(out.database).size();
    out.databaseBytes = ReadFile(out.database).size();
    return true;
}

}  // namespace benchload
