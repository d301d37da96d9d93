// The user's temporary folder and the process lock kept in it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "util/ProcessLock.h"
#include "util/UserTempDir.h"

namespace {

// Sets or unsets environment variables for one test, and puts them back.
class EnvGuard {
public:
    // Restores in the reverse order of Set, so if one name was set twice, the value saved first
    // (the one from before the guard) is the one left in place.
    ~EnvGuard() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }
    // Saves the current value first, with a null QByteArray meaning unset. A null value unsets the
    // variable, while an empty non-null QString sets it to an empty string; the "runtime folder
    // empty" case depends on that difference.
    void Set(const char* name, const QString& value) {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file is
// not mistaken for the empty file a released lock leaves.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Each case sets the three variables and expects one folder under the test root. For example,
// "runtime folder relative" sets XDG_RUNTIME_DIR to "run", which is not absolute, so the result
// falls back to r + "/cache/vaquor/". With no usable cache folder either, the result goes to HOME
// + "/.cache/vaquor/".
TEST(UserTempDir, RuntimeFolderElseCacheFolderNeverTheSharedOne) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    // Only the runtime folder is created beforehand, so the "runtime folder missing" case,
    // pointing at r + "/gone", must fall back to the cache folder.
    QDir().mkpath(r + "/run");
    struct Case {
        const char* name;
        QString runtime;  // null: unset
        QString cache;
        QString expected;  // relative to the test folder
    };
    const Case cases[] = {
        {"runtime folder", r + "/run", r + "/cache", "/run/vaquor/"},
        {"runtime folder missing", r + "/gone", r + "/cache", "/cache/vaquor/"},
        {"runtime folder relative", "run", r + "/cache", "/cache/vaquor/"},
        {"runtime folder empty", "", r + "/cache", "/cache/vaquor/"},
        {"no runtime folder", QString(), r + "/cache", "/cache/vaquor/"},
        {"cache folder relative", QString(), "cache", "/home/.cache/vaquor/"},
        {"neither", QString(), QString(), "/home/.cache/vaquor/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh guard per case puts all three variables back before the next case sets them.
        EnvGuard env;
        env.Set("XDG_RUNTIME_DIR", c.runtime);
        env.Set("XDG_CACHE_HOME", c.cache);
        env.Set("HOME", r + "/home");
        const QString dir = TempDirectory();
        // The expected path ends in a separator and is converted to native separators, so the
        // comparison is exact string equality.
        EXPECT_EQ(dir, QDir::toNativeSeparators(r + c.expected));
        const QFileInfo info(dir);
        EXPECT_TRUE(info.isDir());
        // Made for this user alone.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                        QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                  QFileDevice::Permissions());
        // Removed so that a later case expecting the same folder checks one created afresh.
        QDir(dir).removeRecursively();
    }
}

TEST(ProcessLock, OneHolderAtATimeNamedToTheOthers) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.path() + "/db.lock";
    // The lock file holds this process's ID, a newline, the holder name and a newline.
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());

    CProcessLock first;
    ASSERT_EQ(first.Take(path, "vqtool load"), CProcessLock::Outcome::Taken) << first.Error().toStdString();
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(ReadFile(path), self + "\nvqtool load\n");

    // Any other open of the file is refused, one in this process too.
    CProcessLock second;
    // Refused although the holder is in this same process, so holding belongs to the lock object,
    // not the process; the refused object reads the holder's ID and name back from the file.
    EXPECT_EQ(second.Take(path, "vqwizard"), CProcessLock::Outcome::Held);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.HolderPid(), QCoreApplication::applicationPid());
    EXPECT_EQ(second.HolderName(), "vqtool load");
    EXPECT_EQ(ReadFile(path), self + "\nvqtool load\n");  // the refused one wrote nothing

    // Given up: the file stays, naming nobody, and the next one takes it.
    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(QFileInfo::exists(path));
    // Release empties the file rather than deleting it, so a later reader finds no holder named.
    EXPECT_EQ(ReadFile(path), QByteArray());
    EXPECT_EQ(second.Take(path, "vqwizard"), CProcessLock::Outcome::Taken);
    EXPECT_EQ(ReadFile(path), self + "\nvqwizard\n");
    // The roles are now swapped: first is refused and reads the new holder's name from the file.
    EXPECT_EQ(first.Take(path, "vqtool load"), CProcessLock::Outcome::Held);
    EXPECT_EQ(first.HolderName(), "vqwizard");
}

// Each case leaves content from a holder that no longer holds the lock, one naming this very
// process. Take succeeds and overwrites it each time, so the file's content alone never blocks a
// taker.
TEST(ProcessLock, TheFileAloneHoldsNothing) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.path() + "/db.lock";
    struct Case {
        const char* name;
        QByteArray left;  // what a holder that died left in the file
    } cases[] = {
        {"a process that is gone", "999999999\nvqtool load\n"},
        {"this very process", QByteArray::number(QCoreApplication::applicationPid()) + "\nvqwizard\n"},
        {"garbage", "\x01\x02not a number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.left);
        }
        CProcessLock lock;
        EXPECT_EQ(lock.Take(path, "vqwizard"), CProcessLock::Outcome::Taken);
        EXPECT_EQ(ReadFile(path), QByteArray::number(QCoreApplication::applicationPid()) + "\nvqwizard\n");
    }
}

TEST(ProcessLock, AFileThatCannotBeMadeIsAFailureNamingIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The parent folder is never created, so the lock file cannot be made; Take reports Failed
    // rather than Held, and Error() names the path.
    const QString path = root.path() + "/no such folder/db.lock";
    CProcessLock lock;
    EXPECT_EQ(lock.Take(path, "vqwizard"), CProcessLock::Outcome::Failed);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(lock.Error().contains(path)) << lock.Error().toStdString();
}

}  // namespace
