/*
 * Finds and prepares the per-user folder for the program's kept files. BaseFolder chooses the
 * location from the environment. TempDirectory cleans it, creates it owner-only when missing, and
 * returns it in native form with a trailing separator.
 */
#include "util/UserTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "util/Paths.h"

namespace {

#ifndef Q_OS_WIN
// An environment folder counts only as an absolute path; a relative one is
// ignored, as the base directory rules say.
QString AbsoluteEnvDir(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}
#endif

QString BaseFolder() {
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    const QString runtime = AbsoluteEnvDir("XDG_RUNTIME_DIR");
    // The runtime folder must already exist; the cache folder need not, since TempDirectory
    // creates it.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime + QStringLiteral("/vaquor");
    const QString cache = AbsoluteEnvDir("XDG_CACHE_HOME");
    if (!cache.isEmpty()) return cache + QStringLiteral("/vaquor");
    return QDir::homePath() + QStringLiteral("/.cache/vaquor");
#endif
}

}  // namespace

QString TempDirectory() {
    QString dir = QDir::cleanPath(BaseFolder());
#ifndef Q_OS_WIN
    // Permissions are set only on a folder made here.
    if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    dir = QDir::toNativeSeparators(dir);
    SetTrailingBackslash(dir, true);
    return dir;
}
