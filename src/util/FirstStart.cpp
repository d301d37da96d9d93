/*
 * Copies an installed demo into a user's data folder once. Site files from the demo folder are
 * imported into the object server's network registry. Only after every import succeeds is the
 * interface list written, with relative unit image paths turned absolute against the demo folder.
 * The interface list in the data folder marks a finished seed, so its absence drives the whole
 * run, and it is written through a temporary file and a rename. SeedDemoOnFirstStart picks the
 * folders and reports errors on stderr.
 */
#include "util/FirstStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "ovx/site.h"
#include "util/InstallDir.h"

namespace {

const QString kInterfaceList = QStringLiteral("interfaces.json");

// The network a site file registers, or empty when the file cannot say
// (the import then names the fault).
QString SiteNetworkName(const QString& sitePath) {
    QFile f(sitePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // An unreadable file, invalid JSON and a missing or non-string "network" all give an empty
    // name.
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("network")).toString();
}

bool IsRegistered(const QString& name, const std::string& dataFolder) {
    // An empty name is never a match, so such a site is still imported and the import reports the
    // problem.
    if (name.isEmpty()) return false;
    for (const auto& e : ovxsite::ListNetworks(dataFolder))
        if (ovxsite::SameNetworkName(e.name, name.toStdString())) return true;
    return false;
}

// The interface list with every unit's relative "image" path made absolute
// against the folder the list came from, so that the copy finds the same
// images; null when nothing needs it (the list is then copied as it is,
// and a list that is not valid is left for the object server to name).
QByteArray ListWithAbsoluteImages(const QString& listPath, const QDir& from) {
    QFile f(listPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return {};
    QJsonObject root = doc.object();
    QJsonArray interfaces = root.value(QStringLiteral("interfaces")).toArray();
    bool changed = false;
    for (qsizetype i = 0; i < interfaces.size(); ++i) {
        // QJsonArray and QJsonObject hand out copies, so each changed unit is written back into
        // its array, field and entry in turn.
        QJsonObject entry = interfaces[i].toObject();
        QJsonObject field = entry.value(QStringLiteral("field")).toObject();
        QJsonArray units = field.value(QStringLiteral("units")).toArray();
        bool unitsChanged = false;
        for (qsizetype u = 0; u < units.size(); ++u) {
            QJsonObject unit = units[u].toObject();
            const QJsonValue image = unit.value(QStringLiteral("image"));
            if (!image.isString() || QDir::isAbsolutePath(image.toString())) continue;
            // With from at /opt/demo, "img/a.png" becomes "/opt/demo/img/a.png" and "../img/a.png"
            // is cleaned to "/opt/img/a.png".
            unit.insert(QStringLiteral("image"), QDir::cleanPath(from.absoluteFilePath(image.toString())));
            units[u] = unit;
            unitsChanged = true;
        }
        if (!unitsChanged) continue;
        field.insert(QStringLiteral("units"), units);
        entry.insert(QStringLiteral("field"), field);
        interfaces[i] = entry;
        changed = true;
    }
    if (!changed) return {};
    root.insert(QStringLiteral("interfaces"), interfaces);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Through a temporary name, so that a start cut short leaves no half list
// that would count as seeded.
bool CopyWhole(const QString& from, const QString& to, const QByteArray& content) {
    const QString tmp = to + QStringLiteral(".seed");
    // QFile::copy does not overwrite, so a temporary file left by an earlier run is removed first.
    QFile::remove(tmp);
    if (content.isNull()) {
        if (!QFile::copy(from, tmp)) return false;
    } else {
        QFile out(tmp);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.flush()) {
            out.close();
            QFile::remove(tmp);
            return false;
        }
    }
    // Owner read-write, group and others read-only.
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QFile::rename(tmp, to)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

}  // namespace

SeedResult SeedDemo(const QString& demoFolder, const QString& dataFolder) {
    SeedResult r;
    const QDir demo(demoFolder);
    const QString list = demo.filePath(kInterfaceList);
    const QString target = QDir(dataFolder).filePath(kInterfaceList);
    // No demo list, or a list already in the data folder, returns an empty result with no errors
    // and seeded false.
    if (!QFileInfo(list).isFile() || QFileInfo::exists(target)) return r;
    if (!QDir().mkpath(dataFolder)) {
        r.errors << QStringLiteral("cannot create the folder %1").arg(dataFolder);
        return r;
    }

    const std::string data = dataFolder.toStdString();
    // Sites are imported in name order; each one's failure is caught so the others are still
    // tried.
    const QStringList sites = demo.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : sites) {
        if (name == kInterfaceList) continue;
        const QString site = demo.filePath(name);
        try {
            if (IsRegistered(SiteNetworkName(site), data)) continue;
            ovxsite::ImportOptions options;
            options.dataFolder = data;
            ovxsite::ImportSite(site.toStdString(), options);
            r.imported << site;
        } catch (const std::exception& e) {
            r.errors << QString::fromStdString(e.what());
        }
    }
    // Any failed import keeps the list from being written, so the next start repeats the imports,
    // skipping networks already registered.
    if (!r.errors.isEmpty()) return r;
    if (!CopyWhole(list, target, ListWithAbsoluteImages(list, demo))) {
        r.errors << QStringLiteral("cannot write %1").arg(target);
        return r;
    }
    r.seeded = true;
    return r;
}

SeedResult SeedDemoOnFirstStart() {
    if (!qEnvironmentVariableIsEmpty("OVX_HOME")) return {};
    QString installDir;
    // Without an install directory there is no demo to copy, so the result is empty.
    if (!GetInstallDir(installDir)) return {};
    const SeedResult r = SeedDemo(QDir(installDir).filePath(QStringLiteral("demo")),
                                  QString::fromStdString(ovxsite::DefaultDataFolder()));
    for (const QString& e : r.errors) std::fprintf(stderr, "first start: %s\n", e.toLocal8Bit().constData());
    return r;
}
