// The plug-in as a host uses it: loaded by path through QLibrary, its four
// entry points found by the names of the shared table. Hostile files where
// the source and the type files are expected, as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "QplFixtures.h"
#include "qpicg/plugin_names.h"

namespace {

namespace fs = std::filesystem;
namespace plugin = qpicg::plugin;

using InitFn = int (*)(int, const char*);
using FlagFn = int (*)(int, int);
using OptionFn = int (*)(int, const char*);
using CodeGenFn = int (*)(const char*);

// Loads the library by path and resolves the four entry points through HostName of the shared
// table. It also prepares a temporary folder holding types/unit.qpt and an empty IntProg folder
// for the sources.
class Plugin : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // By its full file name: the bare name "qpicg" is the command beside it.
        m_lib.setFileName(QString::fromLocal8Bit(getenv("VQ_TEST_BIN_DIR")) + "/" + plugin::kFileName);
        ASSERT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
        // resolve gives null for a missing name, and the assertion below stops the test before any
        // call goes through a null pointer.
        init = reinterpret_cast<InitFn>(m_lib.resolve(plugin::HostName(plugin::kInit)));
        flag = reinterpret_cast<FlagFn>(m_lib.resolve(plugin::HostName(plugin::kSetOptionFlag)));
        option = reinterpret_cast<OptionFn>(m_lib.resolve(plugin::HostName(plugin::kSetOptionString)));
        codeGen = reinterpret_cast<CodeGenFn>(m_lib.resolve(plugin::HostName(plugin::kCodeGen)));
        ASSERT_TRUE(init && flag && option && codeGen);
        QDir(m_dir.path()).mkdir("types");
        Write("types/unit.qpt", qpltest::kTypes);
        QDir(m_dir.path()).mkdir("IntProg");
    }
    void TearDown() override { m_lib.unload(); }

    // Joins a name onto the temporary folder and converts it with toStdString, which gives UTF-8
    // for the plug-in's C strings.
    std::string Path(const QString& name) const { return (m_dir.path() + "/" + name).toStdString(); }
    void Write(const QString& name, const QByteArray& text) {
        QFile f(m_dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray Read(const QString& name) const {
        QFile f(m_dir.path() + "/" + name);
        // A file that cannot be opened reads as "<missing>", so a missing file is told apart from
        // an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Files(const QString& folder) const {
        return QDir(m_dir.path() + "/" + folder).entryList(QDir::Files);
    }

    // The host's sequence: init, options 8, 4, 5, then the code generator.
    int Compile(const QString& source, const QString& types = "types") {
        // The base is the source path without its 4-character extension: "prog.qpl" gives
        // ".../IntProg/prog", and the listing becomes prog.err beside it. Option 4's result is not
        // checked.
        const std::string base = Path("IntProg/" + source.chopped(4));
        // Init must return 1, and options 8 and 5 return 0 when they are accepted. codeGen's
        // return value is the test's result code.
        EXPECT_EQ(init(0, Path("bin").c_str()), 1);
        EXPECT_EQ(option(8, Path(types).c_str()), 0);
        option(4, base.c_str());
        EXPECT_EQ(option(5, (base + ".err").c_str()), 0);
        return codeGen(Path("IntProg/" + source).c_str());
    }
    // Everything a compilation may leave beside the source.
    QStringList Left(const QString& folder) const {
        // Unlike Files, this also lists hidden, system and non-file entries such as links, FIFOs
        // and folders, so any leftover temporary or special entry would show.
        return QDir(m_dir.path() + "/" + folder)
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    QLibrary m_lib;
    InitFn init = nullptr;
    FlagFn flag = nullptr;
    OptionFn option = nullptr;
    CodeGenFn codeGen = nullptr;
};

TEST_F(Plugin, CompilesToHexTextAndLeavesNoListing) {
    Write("IntProg/prog.qpl", "var n;\nwhen event 8 { n += 1; outLoadState = n; }\n");
    EXPECT_EQ(flag(1, 1), 0);
    ASSERT_EQ(Compile("prog.qpl"), 0);
    const QByteArray text = Read("IntProg/prog.x");
    ASSERT_FALSE(text.isEmpty());
    // The output must be hex text in upper case: decoding it and encoding it again in upper case
    // must give back the same bytes.
    EXPECT_TRUE(QByteArray::fromHex(text).toHex().toUpper() == text) << text.toStdString();
    const auto bytes = qpx::FromHex(text.toStdString());
    ASSERT_TRUE(bytes);
    qpx::Program p;
    std::string error;
    EXPECT_TRUE(qpx::Load(bytes->data(), bytes->size(), &p, &error)) << error;
    EXPECT_EQ(p.handlers.size(), 1u);
    // A successful compile leaves only the source and the .x file, with no listing.
    EXPECT_EQ(Files("IntProg"), (QStringList{"prog.qpl", "prog.x"}));
}

TEST_F(Plugin, ReplacesAnEarlierCompiledFile) {
    Write("IntProg/prog.x", "0000");
    Write("IntProg/prog.qpl", "when pin { send event 1; }\n");
    ASSERT_EQ(Compile("prog.qpl"), 0);
    // The old "0000" content is replaced by the new program's hex text.
    EXPECT_TRUE(Read("IntProg/prog.x").startsWith("515058"));
}

TEST_F(Plugin, AnErrorGoesToTheListingAndLeavesTheOldProgramWhole) {
    Write("IntProg/prog.x", "0000");
    Write("IntProg/prog.qpl", "var n;\nwhen pin {\n    n = n +;\n}\n");
    // A source error returns 1. The listing names the full source path with line and column, and
    // the old prog.x keeps its content.
    EXPECT_EQ(Compile("prog.qpl"), 1);
    EXPECT_EQ(Read("IntProg/prog.err").toStdString(),
              Path("IntProg/prog.qpl") + ":3:12: expected an expression, found ';'\n");
    EXPECT_EQ(Read("IntProg/prog.x"), "0000");
    EXPECT_EQ(Files("IntProg"), (QStringList{"prog.err", "prog.qpl", "prog.x"}));  // no temporary file left
}

TEST_F(Plugin, FaultsOutsideTheSourceGoToTheListingToo) {
    // An unreadable source returns 3.
    EXPECT_EQ(Compile("missing.qpl"), 3);
    EXPECT_TRUE(Read("IntProg/missing.err").contains("cannot read the source file"));

    Write("types/broken.qpt", "qpl-types 1\nnv x nosuch in\n");
    Write("IntProg/prog.qpl", "when pin { }\n");
    // A fault in a type file beside the good one returns 2. The listing points into that type
    // file, and no .x file is written.
    EXPECT_EQ(Compile("prog.qpl"), 2);
    EXPECT_EQ(Read("IntProg/prog.err").toStdString(),
              Path("types/broken.qpt") + ":2:6: unknown type 'nosuch'\n");
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/IntProg/prog.x"));
}

TEST_F(Plugin, AnOutputThatCannotBeWrittenFailsCleanly) {
    Write("IntProg/prog.qpl", "when pin { }\n");
    // Init's result is not checked here. The output base lies in a folder that does not exist,
    // while the listing can still be written in IntProg.
    init(0, "");
    option(8, Path("types").c_str());
    option(4, Path("nowhere/prog").c_str());
    ASSERT_EQ(option(5, Path("IntProg/prog.err").c_str()), 0);
    // Code 4 means the output could not be created; the listing says why.
    EXPECT_EQ(codeGen(Path("IntProg/prog.qpl").c_str()), 4);
    EXPECT_TRUE(Read("IntProg/prog.err").contains("cannot create the file"));
}

// Option 8 is refused for a missing path and for a file, option 5 is refused when its folder is
// missing, unknown option 7 is refused, and option 4 is accepted.
TEST_F(Plugin, RefusesOptionsItCannotUse) {
    ASSERT_EQ(init(0, Path("bin").c_str()), 1);
    EXPECT_NE(option(8, Path("no-types").c_str()), 0);
    EXPECT_NE(option(8, Path("types/unit.qpt").c_str()), 0);  // a file, not a folder
    EXPECT_NE(option(5, Path("no-folder/prog.err").c_str()), 0);
    EXPECT_NE(option(7, "x"), 0);
    EXPECT_EQ(option(4, Path("IntProg/prog").c_str()), 0);
    // Without a type folder the code generator fails and says why.
    Write("IntProg/prog.qpl", "when pin { }\n");
    ASSERT_EQ(option(5, Path("IntProg/prog.err").c_str()), 0);
    // Since every option 8 call failed, no type folder is set, and codeGen must fail and name the
    // cause in the listing.
    EXPECT_NE(codeGen(Path("IntProg/prog.qpl").c_str()), 0);
    EXPECT_TRUE(Read("IntProg/prog.err").contains("no type folder"));
}

// Every export of the shared table must resolve, not only the four the fixture uses.
TEST_F(Plugin, ExportsEveryNameOfTheSharedTable) {
    for (const plugin::Export& e : plugin::kExports)
        EXPECT_NE(m_lib.resolve(plugin::HostName(e)), nullptr) << plugin::HostName(e);
}

// Something other than a readable source file where the source is expected.
struct SourceCase {
    const char* name;
    // Creates the entry at the source path.
    std::function<void(const fs::path& at)> make;
    // The return value expected from codeGen.
    int code;
    const char* reason;  // after "SOURCE: cannot read the source file: "; none when it compiles
};

// Each case puts something at the source path that cannot be read as a file. The loop link points
// at its own name, the dangling link at a name that does not exist, and the device case links to
// /dev/zero.
const SourceCase kSourceCases[] = {
    {"Directory", [](const fs::path& at) { fs::create_directory(at); }, 3, "it is a directory"},
    {"Fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, 3,
     "it is a FIFO (named pipe)"},
    {"Device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, 3, "it is a device"},
    {"LinkLoop", [](const fs::path& at) { fs::create_symlink(at.filename(), at); }, 3,
     "Too many levels of symbolic links"},
    {"LinkToNothing", [](const fs::path& at) { fs::create_symlink("nowhere.qpl", at); }, 3,
     "it does not exist"},
    // Mode bits do not stop the root the tests run as; this file's read fails
    // whoever reads it (address 0 of the reading process is never mapped).
    {"ReadFails", [](const fs::path& at) { fs::create_symlink("/proc/self/mem", at); }, 3,
     "Input/output error"},
    // Valid, if useless: the empty program.
    {"EmptyFile", [](const fs::path& at) { std::ofstream{at}; }, 0, nullptr},
};

class PluginSource : public Plugin, public testing::WithParamInterface<SourceCase> {};

// On refusal the listing holds exactly the path, the fixed phrase and the reason, and only
// prog.err and the entry named prog.qpl remain. On success the .x file loads as a program with no
// handlers.
TEST_P(PluginSource, IsRefusedWithTheReasonAndLeavesNothing) {
    const SourceCase& c = GetParam();
    c.make(Path("IntProg/prog.qpl"));
    EXPECT_EQ(Compile("prog.qpl"), c.code);
    if (c.reason) {
        EXPECT_EQ(Read("IntProg/prog.err").toStdString(),
                  Path("IntProg/prog.qpl") + ": cannot read the source file: " + c.reason + "\n");
        EXPECT_EQ(Left("IntProg"), (QStringList{"prog.err", "prog.qpl"}));
    } else {
        const auto bytes = qpx::FromHex(Read("IntProg/prog.x").toStdString());
        ASSERT_TRUE(bytes);
        qpx::Program p;
        std::string error;
        EXPECT_TRUE(qpx::Load(bytes->data(), bytes->size(), &p, &error)) << error;
        EXPECT_TRUE(p.handlers.empty());
        EXPECT_EQ(Left("IntProg"), (QStringList{"prog.qpl", "prog.x"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, PluginSource, testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries of the type folder beside the good type file: whatever is named as
// a type file (".qpt" in any case) must be one; anything else is not looked at.
struct TypeEntryCase {
    const char* name;
    const char* entry;
    // Creates the entry inside the type folder.
    std::function<void(const fs::path& at)> make;
    const char* fault;  // after "FOLDER/ENTRY"; none when the program compiles
};

// "zz.QPT" is read as a type file despite its upper-case extension, and its outRaw clashes with
// the one from unit.qpt at 2:4. Names that do not end in .qpt in any case, such as "pipe.qpt.txt",
// are skipped even when they are loops, FIFOs or folders.
const TypeEntryCase kTypeEntryCases[] = {
    {"LinkLoop", "loop.qpt", [](const fs::path& at) { fs::create_symlink(at.filename(), at); },
     ": cannot read the type file: Too many levels of symbolic links"},
    {"LinkToNothing", "gone.qpt", [](const fs::path& at) { fs::create_symlink("nowhere.qpt", at); },
     ": cannot read the type file: it does not exist"},
    {"Fifo", "pipe.qpt", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
     ": cannot read the type file: it is a FIFO (named pipe)"},
    {"Directory", "dir.qpt", [](const fs::path& at) { fs::create_directory(at); },
     ": cannot read the type file: it is a directory"},
    {"UpperCaseExtension", "zz.QPT",
     [](const fs::path& at) { std::ofstream{at} << "qpl-types 1\nnv outRaw int out\n"; },
     ":2:4: 'outRaw' is already a network variable"},
    {"LinkLoopNamedOtherwise", "loop", [](const fs::path& at) { fs::create_symlink(at.filename(), at); },
     nullptr},
    {"FifoNamedOtherwise", "pipe.qpt.txt",
     [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, nullptr},
    {"DirectoryNamedOtherwise", "old", [](const fs::path& at) { fs::create_directory(at); }, nullptr},
};

class PluginTypeEntry : public Plugin, public testing::WithParamInterface<TypeEntryCase> {};

TEST_P(PluginTypeEntry, IsReportedByNameOrLeftAlone) {
    const TypeEntryCase& c = GetParam();
    c.make(Path(QString("types/") + c.entry));
    Write("IntProg/prog.qpl", "when pin { outLoadState = 1; }\n");
    if (c.fault) {
        // A bad type entry returns 2, and the listing is the entry's path followed by the expected
        // fault.
        EXPECT_EQ(Compile("prog.qpl"), 2);
        EXPECT_EQ(Read("IntProg/prog.err").toStdString(), Path(QString("types/") + c.entry) + c.fault + "\n");
        EXPECT_EQ(Left("IntProg"), (QStringList{"prog.err", "prog.qpl"}));
    } else {
        // If the compile does not succeed, the listing is printed to show why.
        EXPECT_EQ(Compile("prog.qpl"), 0) << Read("IntProg/prog.err").toStdString();
        EXPECT_EQ(Left("IntProg"), (QStringList{"prog.qpl", "prog.x"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, PluginTypeEntry, testing::ValuesIn(kTypeEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Plugin, OptionsNamingWhatIsNoFileAreRefusedWithoutWaiting) {
    ASSERT_EQ(init(0, Path("bin").c_str()), 1);
    // The link is named "loop" and points at "loop", so following it never ends.
    fs::create_symlink("loop", Path("loop"));
    EXPECT_EQ(option(8, Path("loop").c_str()), 1);
    ASSERT_EQ(::mkfifo(Path("IntProg/fifo.err").c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader. Option 5 must refuse it with 1
    // instead of waiting, and the same goes for a folder and for the looping link.
    EXPECT_EQ(option(5, Path("IntProg/fifo.err").c_str()), 1);
    EXPECT_EQ(option(5, Path("IntProg").c_str()), 1);
    EXPECT_EQ(option(5, Path("loop").c_str()), 1);
}

TEST_F(Plugin, AListingThatCannotBeWrittenLeavesTheFailure) {
    Write("IntProg/prog.qpl", "when pin { nosuch = 1; }\n");
    ASSERT_EQ(init(0, Path("bin").c_str()), 1);
    ASSERT_EQ(option(8, Path("types").c_str()), 0);
    ASSERT_EQ(option(5, Path("IntProg/prog.err").c_str()), 0);
    // The listing was created; something else takes its place before the compile.
    fs::remove(Path("IntProg/prog.err"));
    fs::create_directory(Path("IntProg/prog.err"));
    // The source error still returns 1 even though the listing cannot be written, and no .x file
    // appears.
    EXPECT_EQ(codeGen(Path("IntProg/prog.qpl").c_str()), 1);
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/IntProg/prog.x"));
}

TEST_F(Plugin, AProgramLargerThanAUnitHoldsIsASourceError) {
    QByteArray source = "when pin {\n";
    // 12000 statements of 6 code bytes each come to 72000 bytes of code, beyond what a unit holds.
    for (int i = 0; i < 12000; ++i) source += "    outRaw = 1;\n";
    Write("IntProg/prog.qpl", source + "}\n");
    EXPECT_EQ(Compile("prog.qpl"), 1);
    const std::string listing = Read("IntProg/prog.err").toStdString();
    // rfind from position 0 checks that the listing starts with the source path and the size
    // message.
    EXPECT_EQ(listing.rfind(Path("IntProg/prog.qpl") + ": the compiled program is ", 0), 0u) << listing;
    EXPECT_NE(listing.find("a unit can hold"), std::string::npos) << listing;
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/IntProg/prog.x"));
}

// Folder and file names contain non-ASCII letters. Path passes them as UTF-8, and the plug-in must
// open them. The subfolder x in the type folder is skipped because its name does not end in .qpt.
TEST_F(Plugin, PathsAreUtf8) {
    QDir(m_dir.path()).mkpath("Typen \u00e4\u00f6/x");
    QDir(m_dir.path()).mkpath("IntProg/Z\u00e4hler \u00fc");
    Write("Typen \u00e4\u00f6/Unit.qpt", qpltest::kTypes);
    Write("IntProg/Z\u00e4hler \u00fc/\u00fcber.qpl", "when pin { outLoadState = 1; }\n");
    // The base is the source path minus its last 4 characters, so the .x file comes out as über.x
    // beside über.qpl.
    EXPECT_EQ(Compile("Z\u00e4hler \u00fc/\u00fcber.qpl", "Typen \u00e4\u00f6"), 0)
        << Read("IntProg/Z\u00e4hler \u00fc/\u00fcber.err").toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/IntProg/Z\u00e4hler \u00fc/\u00fcber.x"));
}

}  // namespace
