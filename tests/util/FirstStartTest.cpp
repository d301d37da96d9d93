// A user's first start seeds the user's own object-server data folder with
// the install directory's demo, once, and never touches a folder that is
// already in use or one that OVX_HOME names.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ovx/site.h"
#include "util/FirstStart.h"

namespace {

QString SourcePath(const QString& relative) {
    return QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + QStringLiteral("/demo/") + relative;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList Networks(const QString& dataFolder) {
    QStringList names;
    for (const auto& e : ovxsite::ListNetworks(dataFolder.toStdString()))
        names << QString::fromStdString(e.name);
    return names;
}

// An install directory laid out as the package lays it out: the import
// folder the site file names, and the demo folder with the site file and
// the interface list.
class FirstStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDirIterator it(SourcePath(QStringLiteral("Import")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString to =
                Install(QStringLiteral("Import")) + file.mid(SourcePath(QStringLiteral("Import")).size());
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(file, to));
        }
        QDir().mkpath(Demo());
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("sites/demo-plant.json")),
                                Demo() + QStringLiteral("/demo-plant.json")));
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("interfaces.json")), DemoList()));
    }
    QString Install(const QString& relative) const {
        return m_dir.path() + QStringLiteral("/install/") + relative;
    }
    QString Demo() const { return Install(QStringLiteral("demo")); }
    QString DemoList() const { return Demo() + QStringLiteral("/interfaces.json"); }
    QString Data() const { return m_dir.path() + QStringLiteral("/home/.local/share/ovx"); }
    QString DataList() const { return Data() + QStringLiteral("/interfaces.json"); }

    QTemporaryDir m_dir;
};

struct SeedCase {
    const char* name;
    bool listThere;   // the data folder has an interface list of its own
    bool siteThere;   // the demo site is registered already
    bool brokenSite;  // the demo folder holds a site file that cannot be imported
    bool demoWithoutList;
    bool seeded;   // expected: the interface list copied
    int imported;  // expected: site files imported by this start
    bool errors;   // expected: errors reported
};

class Seed : public FirstStart, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(Seed, CopiesTheDemoOnceIntoAFolderNotInUse) {
    const SeedCase& c = GetParam();
    const QByteArray ownList = R"({"interfaces": [{"name": "MINE", "endpoint": "tcp:127.0.0.1:4100"}]})";
    if (c.listThere) Write(DataList(), ownList);
    if (c.siteThere) {
        ovxsite::ImportOptions options;
        options.dataFolder = Data().toStdString();
        ovxsite::ImportSite((Demo() + QStringLiteral("/demo-plant.json")).toStdString(), options);
    }
    if (c.brokenSite) Write(Demo() + QStringLiteral("/broken.json"), "{\"network\": ");
    if (c.demoWithoutList) QFile::remove(DemoList());
    const QStringList before = QFileInfo::exists(Data()) ? Networks(Data()) : QStringList();

    const SeedResult r = SeedDemo(Demo(), Data());

    EXPECT_EQ(r.seeded, c.seeded);
    EXPECT_EQ(r.imported.size(), c.imported);
    EXPECT_EQ(!r.errors.isEmpty(), c.errors) << r.errors.join(QLatin1Char('\n')).toStdString();
    if (c.errors) {
        EXPECT_TRUE(r.errors.join(QLatin1Char('\n')).contains(QStringLiteral("broken.json")));
        // Not counted as seeded: the next start tries again.
        EXPECT_FALSE(QFileInfo::exists(DataList()));
    }
    if (c.listThere) {
        EXPECT_EQ(Read(DataList()), ownList);
        EXPECT_EQ(Networks(Data()), before);
    }
    if (c.seeded) {
        EXPECT_EQ(Read(DataList()), Read(DemoList()));
        // The demo site is there once, whether this start imported it or not.
        EXPECT_EQ(Networks(Data()), QStringList{QStringLiteral("Demo Plant")});
    }
    if (c.demoWithoutList) {
        EXPECT_FALSE(QFileInfo::exists(Data()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Seed,
    ::testing::Values(SeedCase{"fresh", false, false, false, false, true, 1, false},
                      SeedCase{"listOfItsOwn", true, false, false, false, false, 0, false},
                      SeedCase{"siteAlreadyImported", false, true, false, false, true, 0, false},
                      SeedCase{"brokenSite", false, false, true, false, false, 1, true},
                      SeedCase{"nothingToSeed", false, false, false, true, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// At start-up only the per-user default folder is seeded, from the install
// directory; a data folder named by OVX_HOME is the user's own business.
TEST_F(FirstStart, OnlyTheDefaultFolderIsSeededAtStart) {
    const QString xdg = m_dir.path() + QStringLiteral("/xdg");
    const QString named = m_dir.path() + QStringLiteral("/named");
    qputenv("TESSARIN_PATH", Install(QString()).toLocal8Bit());
    qputenv("XDG_DATA_HOME", xdg.toLocal8Bit());

    qputenv("OVX_HOME", named.toLocal8Bit());
    EXPECT_FALSE(SeedDemoOnFirstStart().seeded);
    EXPECT_FALSE(QFileInfo::exists(named));
    EXPECT_FALSE(QFileInfo::exists(xdg));

    qunsetenv("OVX_HOME");
    const SeedResult r = SeedDemoOnFirstStart();
    EXPECT_TRUE(r.seeded) << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Read(xdg + QStringLiteral("/ovx/interfaces.json")), Read(DemoList()));
    EXPECT_EQ(Networks(xdg + QStringLiteral("/ovx")), QStringList{QStringLiteral("Demo Plant")});
    EXPECT_FALSE(SeedDemoOnFirstStart().seeded);  // the second start finds it in use

    qunsetenv("TESSARIN_PATH");
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
