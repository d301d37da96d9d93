// "vqwizard --check-install [PROGRAM]": the wizard starts, says what it
// found (install directory, interfaces, networks) and compiles PROGRAM
// through the plug-in of the install directory's bin folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sstream>
#include <string>
#include <vector>

#include "app/InstallCheck.h"
#include "load/CompileProgram.h"
#include "vqfield/apb.h"

namespace {

// Joins the directory in VQ_SOURCE_DIR with a relative path, so "demo/interfaces.json" becomes
// "<that dir>/demo/interfaces.json"; every demo file the cases copy comes from there.
QString Source(const QString& relative) {
    return QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + QLatin1Char('/') + relative;
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing compiled
// program shows up as empty text and fails the isEmpty check below.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The interface names of the demo's list, in its order.
QString DemoInterfaces() {
    QStringList names;
    // Reads the "name" of each entry of the list's "interfaces" array and joins them with ", ",
    // the form the wizard's "network interfaces:" line is compared against.
    const auto list = QJsonDocument::fromJson(Read(Source(QStringLiteral("demo/interfaces.json"))))
                          .object()
                          .value(QStringLiteral("interfaces"))
                          .toArray();
    for (const auto& i : list) names << i.toObject().value(QStringLiteral("name")).toString();
    return names.join(QStringLiteral(", "));
}

// One row of the table; its name also becomes the test's name through the instantiation's name
// generator.
struct CheckCase {
    const char* name;
    const char* program;  // as typed after the switch; empty: none
    bool plugin;          // the plug-in is in bin
    bool installDir;      // TESSARIN_PATH names the install directory
    int exitCode;
    const char* errText;  // part of stderr expected, or empty
};

class InstallCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(InstallCheck, SaysWhatTheWizardFoundAndCompiles) {
    const CheckCase& c = GetParam();
    QTemporaryDir dir;
    QDir root(dir.path());
    // Lays out the install tree: bin for the plug-in, types for vq70.qpt, Vq/IntProg for sources
    // and their compiled output, and ovx as OVX_HOME with the interface list.
    for (const char* sub : {"bin", "types", "Vq/IntProg", "ovx"}) root.mkpath(QLatin1String(sub));
    ASSERT_TRUE(QFile::copy(Source(QStringLiteral("demo/types/vq70.qpt")),
                            root.filePath(QStringLiteral("types/vq70.qpt"))));
    ASSERT_TRUE(QFile::copy(Source(QStringLiteral("demo/Vq/IntProg/Counter.qpl")),
                            root.filePath(QStringLiteral("Vq/IntProg/Counter.qpl"))));
    ASSERT_TRUE(QFile::copy(Source(QStringLiteral("demo/interfaces.json")),
                            root.filePath(QStringLiteral("ovx/interfaces.json"))));
    {
        // The image the demo's units hold, where the list names it.
        const auto apb = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(4096));
        root.mkpath(QStringLiteral("Import/Quillane/vq/Version 1.0"));
        QFile image(root.filePath(QStringLiteral("Import/Quillane/vq/Version 1.0/vq70.apb")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(reinterpret_cast<const char*>(apb.data()), qint64(apb.size()));
    }
    {
        // Broken.qpl holds a statement with no right operand, for the sourceWithErrors row.
        QFile broken(root.filePath(QStringLiteral("Vq/IntProg/Broken.qpl")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("when event 8 { found += ; }\n");
    }
    // The plug-in built beside the tests is copied into bin only when the row asks; the noPlugin
    // row leaves bin empty and expects the "Cannot find" error.
    if (c.plugin) {
        const QString built =
            QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR")) + QLatin1Char('/') + CodeGeneratorFileName();
        ASSERT_TRUE(QFile::copy(built, root.filePath(QStringLiteral("bin/")) + CodeGeneratorFileName()));
    }
    // TESSARIN_PATH is set only for rows with an install directory and is unset again right after
    // the run, so it does not carry into the next row; OVX_HOME is set for every row.
    if (c.installDir) qputenv("TESSARIN_PATH", dir.path().toLocal8Bit());
    qputenv("OVX_HOME", root.filePath(QStringLiteral("ovx")).toLocal8Bit());

    // Builds argv as main would get it: storage owns the strings, argv points into them and ends
    // with nullptr, so storage must outlive argv; the program word is added only when the row has
    // one.
    std::vector<std::string> storage{"vqwizard", kCheckInstallSwitch};
    if (*c.program) storage.emplace_back(c.program);
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto program = CheckInstallRequest(int(storage.size()), argv.data());
    ASSERT_TRUE(program.has_value());

    std::ostringstream out, err;
    const int rc = RunInstallCheck(int(storage.size()), argv.data(), *program, out, err);
    qunsetenv("TESSARIN_PATH");
    const QString said = QString::fromStdString(out.str());
    const QString complaints = QString::fromStdString(err.str());

    EXPECT_EQ(rc, c.exitCode) << said.toStdString() << complaints.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("install directory: ") +
                              (c.installDir ? dir.path() : QStringLiteral("not found"))))
        << said.toStdString();
    // The trailing line end makes the whole list match, not just a prefix of a longer one.
    EXPECT_TRUE(said.contains(QStringLiteral("network interfaces: ") + DemoInterfaces() + QLatin1Char('\n')))
        << said.toStdString();
    if (*c.errText) {
        EXPECT_TRUE(complaints.contains(QLatin1String(c.errText))) << complaints.toStdString();
    }

    // For "Counter" this is <root>/Vq/IntProg/Counter.x.
    const QString compiled = root.filePath(QStringLiteral("Vq/IntProg/%1.x")).arg(QLatin1String(c.program));
    // Only a run that exits 0 with a program may print "compiled:"; nothingToCompile exits 0
    // without it, and every failing row must not print it.
    if (rc == 0 && *c.program) {
        EXPECT_TRUE(said.contains(QStringLiteral("compiled: ") + compiled)) << said.toStdString();
        // The compiled program is text of hexadecimal pairs.
        const QString hex = QString::fromLatin1(Read(compiled)).trimmed();
        EXPECT_FALSE(hex.isEmpty());
        // One or more hex digit pairs, each followed by optional whitespace: "0A 1F\n20" matches,
        // while an odd digit count does not.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-Fa-f]{2}\\s*)+$")).match(hex).hasMatch());
    } else {
        EXPECT_FALSE(said.contains(QStringLiteral("compiled:"))) << said.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallCheck,
    ::testing::Values(CheckCase{"compiles", "Counter", true, true, 0, ""},
                      CheckCase{"nothingToCompile", "", true, true, 0, ""},
                      CheckCase{"noPlugin", "Counter", false, true, 1,
                                "[Error] Cannot find qpicg.dll in the directory: "},
                      CheckCase{"sourceWithErrors", "Broken", true, true, 1,
                                "[Error] An error is found in the interpreter source program."},
                      CheckCase{"noSuchSource", "Nothing", true, true, 1, "does not exist"},
                      CheckCase{"noInstallDirectory", "Counter", true, false, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RequestCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    bool requested;
    const char* program;
};

class CheckRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CheckRequest, TheSwitchAndItsProgramAreFound) {
    std::vector<std::string> storage{"vqwizard"};
    for (const auto& a : GetParam().args) storage.push_back(a);
    std::vector<const char*> argv;
    for (const auto& a : storage) argv.push_back(a.c_str());
    // This overload takes const char* pointers, the other call above takes char*.
    const auto r = CheckInstallRequest(int(argv.size()), argv.data());
    ASSERT_EQ(r.has_value(), GetParam().requested);
    if (r) {
        EXPECT_EQ(*r, QLatin1String(GetParam().program));
    }
}

// The switch is found wherever it stands; the word after it becomes the program unless it is an
// option, as switchAfter shows, and a longer word such as "--check-installed" is not the switch.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckRequest,
    ::testing::Values(RequestCase{"none", {"-i", "-d"}, false, ""},
                      RequestCase{"alone", {"--check-install"}, true, ""},
                      RequestCase{"withProgram", {"-i", "--check-install", "Counter"}, true, "Counter"},
                      RequestCase{"switchAfter", {"--check-install", "-d"}, true, ""},
                      RequestCase{"longerWord", {"--check-installed", "Counter"}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
