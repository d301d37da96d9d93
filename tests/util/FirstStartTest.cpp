// A user's first start seeds the user's own object-server data folder with
// the install directory's demo, once, and never touches a folder that is
// already in use or one that OVX_HOME names. The seeded interface list
// still names the install's application images, so the demo field's units
// hold them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ovx/ovx.h"
#include "ovx/site.h"
#include "util/FirstStart.h"
#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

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

// The interface list as the seeded copy should read: every unit's relative
// image taken in the folder the list came from.
QJsonObject WithImagesIn(const QByteArray& list, const QString& folder) {
    QJsonObject root = QJsonDocument::fromJson(list).object();
    QJsonArray interfaces = root.value(QStringLiteral("interfaces")).toArray();
    for (auto entryRef : interfaces) {
        QJsonObject entry = entryRef.toObject();
        QJsonObject field = entry.value(QStringLiteral("field")).toObject();
        QJsonArray units = field.value(QStringLiteral("units")).toArray();
        for (auto unitRef : units) {
            QJsonObject unit = unitRef.toObject();
            const QString image = unit.value(QStringLiteral("image")).toString();
            if (!image.isEmpty() && QDir::isRelativePath(image))
                unit.insert(QStringLiteral("image"), QDir::cleanPath(folder + QLatin1Char('/') + image));
            unitRef = unit;
        }
        if (!units.isEmpty()) field.insert(QStringLiteral("units"), units);
        if (!field.isEmpty()) entry.insert(QStringLiteral("field"), field);
        entryRef = entry;
    }
    root.insert(QStringLiteral("interfaces"), interfaces);
    return root;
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
        // The images the package writes beside the VQ-70 interface files.
        for (const auto& [version, size] :
             {std::pair{"Version 1.0", 49152}, std::pair{"Version 1.1", 65536}}) {
            const auto apb =
                vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(std::size_t(size)));
            Write(Install(QStringLiteral("Import/Quillane/vq/%1/vq70.apb").arg(QLatin1String(version))),
                  QByteArray(reinterpret_cast<const char*>(apb.data()), qsizetype(apb.size())));
        }
    }
    // What the seeded list must read: the demo's, its images named in full.
    void ExpectSeededList(const QString& list) const {
        EXPECT_EQ(QJsonDocument::fromJson(Read(list)).object(), WithImagesIn(Read(DemoList()), Demo()));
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
        ExpectSeededList(DataList());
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
    ExpectSeededList(xdg + QStringLiteral("/ovx/interfaces.json"));
    EXPECT_EQ(Networks(xdg + QStringLiteral("/ovx")), QStringList{QStringLiteral("Demo Plant")});
    EXPECT_FALSE(SeedDemoOnFirstStart().seeded);  // the second start finds it in use

    qunsetenv("TESSARIN_PATH");
    qunsetenv("XDG_DATA_HOME");
}

// The seeded folder lies elsewhere than the install, yet the demo field made
// from its list gives the units the install's Version 1.0 image; the unit
// the demo leaves without one has none.
TEST_F(FirstStart, TheSeededFieldHoldsTheInstallsImages) {
    ASSERT_TRUE(SeedDemo(Demo(), Data()).seeded);
    const QJsonArray units = QJsonDocument::fromJson(Read(DemoList()))
                                 .object()
                                 .value(QStringLiteral("interfaces"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("field"))
                                 .toObject()
                                 .value(QStringLiteral("units"))
                                 .toArray();
    ASSERT_FALSE(units.isEmpty());
    const QByteArray image = Read(Install(QStringLiteral("Import/Quillane/vq/Version 1.0/vq70.apb")));

    vqfield::UnregisterField("demo");
    ovx::ServerOptions options;
    options.dataFolder = Data().toStdString();
    auto server = ovx::CreateObjectServer(options);
    ASSERT_NO_THROW(server->Open());
    auto field = vqfield::FindField("demo");
    ASSERT_TRUE(field);
    vqfield::Client client(vqfield::ConnectInProcess(field));
    int holding = 0;
    for (const auto& u : units) {
        const QJsonObject unit = u.toObject();
        const auto memory = client.Inspect(unit.value(QStringLiteral("sarvikId")).toString().toStdString());
        const QByteArray held(reinterpret_cast<const char*>(memory.image.data()),
                              qsizetype(memory.image.size()));
        if (unit.contains(QStringLiteral("image"))) {
            EXPECT_EQ(held, image) << unit.value(QStringLiteral("sarvikId")).toString().toStdString();
            ++holding;
        } else {
            EXPECT_TRUE(held.isEmpty());
        }
        EXPECT_FALSE(memory.unit.configured);  // as from the factory: discovery still finds it
    }
    EXPECT_EQ(holding, 3);
    server.reset();
    vqfield::UnregisterField("demo");
}

}  // namespace
