// The folders and files every vqtool load test starts from, under a test's
// own folder: ovx/, tmp/, install/Vq/ and files/ with the VQ-70 interface
// files of the demo, an image, an event list and a compressed database that a
// VQ accepts (the load checks each before it touches a unit).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "ns2vq/q70.h"
#include "vqfield/apb.h"

namespace vqtooltest {

inline bool WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Empty when all was laid out, else what could not be.
inline QString LayOutLoadFiles(const QString& root, int imageBodySize = 2048) {
    for (const char* sub : {"ovx", "tmp", "install/Vq", "files"})
        if (!QDir().mkpath(root + "/" + sub)) return QStringLiteral("cannot make ") + sub;
    const QString demo =
        QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + "/demo/Import/Quillane/vq/Version 1.0/";
    for (const char* name : {"vq70.xif", "vq70.xfb"})
        if (!QFile::copy(demo + name, root + "/files/" + name)) return QStringLiteral("cannot copy ") + name;
    if (!WriteBytes(
            root + "/files/app.apb",
            vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(std::size_t(imageBodySize), 4))) ||
        !WriteBytes(root + "/files/events.etl", std::vector<std::uint8_t>(34 * 10, 0x11)) ||
        !WriteBytes(root + "/files/site.q70", ns2vq::EncodeFile(ns2vq::Q70File{})))
        return QStringLiteral("cannot write the load files");
    return {};
}

// The files laid out above, as a load takes them: "--xif", "--event-list",
// "--database" and "--image" with their paths.
inline QStringList LoadFileArgs(const QString& root) {
    return {"--xif",      root + "/files/vq70.xif", "--event-list", root + "/files/events.etl",
            "--database", root + "/files/site.q70", "--image",      root + "/files/app.apb"};
}

// What a vqtool of the test runs in: the object server's home, the temporary
// folders and the install directory under the test's folder.
inline QProcessEnvironment VqtoolEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OVX_HOME", root + "/ovx");
    env.insert("TMPDIR", root + "/tmp");
    env.insert("XDG_RUNTIME_DIR", root + "/tmp");
    env.insert("TESSARIN_PATH", root + "/install");
    return env;
}

// Starts the built vqtool with args; false when it could not be started.
inline bool StartVqtool(QProcess& p, const QStringList& args, const QProcessEnvironment& env) {
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + "/vqtool", args);
    return p.waitForStarted();
}

}  // namespace vqtooltest
