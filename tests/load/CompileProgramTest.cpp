// Compiling a program through the code generator plug-in: every failure
// through a stand-in library built for it, and the demo program through the
// real plug-in against the demo's type file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "context/SetupContext.h"
#include "load/CompileProgram.h"
#include "util/Prompter.h"

namespace {

// Whole box texts, compared exactly, so any wording change must be made here too.
const char* const kNoTypes = "Error processing interpreter source.  Could not find type file directory.";
const char* const kNoListing =
    "Error processing interpreter source.  Error result output file could not be created.";
const char* const kSourceErrors =
    "An error is found in the interpreter source program.\nPlease view the Interpreted Program Error "
    "section of the log for detail.";
const char* const kNoProcedures = "Cannot load the procedures of qpicg.dll";
const char* const kInitFailed = "Error initializing DLL that processes interpreter source.";

// Builds an install tree of bin, types and Vq/IntProg in a temporary folder and points
// TESSARIN_PATH at it. Message boxes go to a scripted prompter, so they are recorded for the test
// to read instead of being shown.
class CompileProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("types"));
        root.mkpath(QStringLiteral("Vq/IntProg"));
        // SetUp sets the variable and the prompter, and TearDown clears both, so no test sees
        // another's install folder or boxes.
        qputenv("TESSARIN_PATH", m_dir.path().toLocal8Bit());
        SetPrompter(&m_prompter);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        qunsetenv("TESSARIN_PATH");
    }

    QString Path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Where the compile is expected to find the code generator: bin under the install folder, plus
    // the platform's file name.
    QString Plugin() const { return Path(QStringLiteral("bin/")) + CodeGeneratorFileName(); }
    // Copies the build of the code generator picked by variant from VQ_FAKE_CODEGEN_DIR into bin.
    // QFile::copy refuses to overwrite an existing file, so only one install per test succeeds.
    void InstallFake(const char* variant) {
        const QString from =
            QStringLiteral(VQ_FAKE_CODEGEN_DIR "/%1/").arg(QLatin1String(variant)) + CodeGeneratorFileName();
        ASSERT_TRUE(QFile::copy(from, Plugin())) << from.toStdString();
    }
    static void Write(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as the marker "<missing>", so it can be told apart
        // from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Trace() const {
        // One entry per line of bin/trace.txt, with empty lines dropped; no file gives an empty
        // list.
        const QByteArray t = Read(Path(QStringLiteral("bin/trace.txt")));
        return t == "<missing>" ? QStringList()
                                : QString::fromUtf8(t).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Every box must be an error box with a stop icon. Only the texts are returned, in the order
    // they were shown.
    QStringList Boxes() const {
        QStringList texts;
        for (const MessageBoxRequest& b : m_prompter.boxes) {
            EXPECT_EQ(b.caption, QStringLiteral("Error"));
            EXPECT_EQ(b.icon, MsgIcon::Stop);
            texts << b.text;
        }
        return texts;
    }

    QTemporaryDir m_dir;
    ScriptedPrompter m_prompter;
    CSetupContext m_context;
};

// A good run initialises with bin, sets the type folder, the output base and the .err name in that
// order, runs codegen on the source, and then unloads. It shows no box.
TEST_F(CompileProgramTest, SetsTheOptionsInOrderAndUnloads) {
    InstallFake("good");
    const QString source = Path(QStringLiteral("Vq/IntProg/prog.qpl"));
    EXPECT_EQ(m_context.CompileInterpretedProgram(source), kCompileOk);
    EXPECT_TRUE(m_prompter.boxes.empty());
    // Paths in the trace use native separators, so the expected paths are converted the same way.
    const QString bin = QDir::toNativeSeparators(Path(QStringLiteral("bin")));
    const QString base = QDir::toNativeSeparators(Path(QStringLiteral("Vq/IntProg/prog")));
    EXPECT_EQ(Trace(), (QStringList{QStringLiteral("init 0 ") + bin,
                                    QStringLiteral("option 8 ") + QDir::toNativeSeparators(Path("types")),
                                    QStringLiteral("option 4 ") + base,
                                    QStringLiteral("option 5 ") + base + QStringLiteral(".err"),
                                    QStringLiteral("codegen ") + source, QStringLiteral("unloaded")}));
}

// This variant lacks one entry point yet compiles. Its trace still has the six lines of a full run
// and ends with the unload.
TEST_F(CompileProgramTest, APluginWithoutTheFlagEntryStillCompiles) {
    InstallFake("noflag");
    EXPECT_EQ(m_context.CompileInterpretedProgram(Path(QStringLiteral("Vq/IntProg/prog.qpl"))), kCompileOk);
    EXPECT_TRUE(m_prompter.boxes.empty());
    EXPECT_EQ(Trace().size(), 6);
    EXPECT_EQ(Trace().last(), QStringLiteral("unloaded"));
}

// One plug-in variant and the single box its failure must show. callsMade does not count the
// "unloaded" line.
struct FailureCase {
    const char* variant;
    const char* message;
    int callsMade;  // calls the plug-in saw before the compilation stopped
};

// Runs the CompileProgramTest fixture once per FailureCase.
class CompileFailure : public CompileProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CompileFailure, ShowsOneBoxStopsAndUnloads) {
    const FailureCase& c = GetParam();
    InstallFake(c.variant);
    EXPECT_EQ(m_context.CompileInterpretedProgram(Path(QStringLiteral("Vq/IntProg/prog.qpl"))),
              kCompileFailed);
    EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(c.message)});
    // Without an initialiser call the stand-in cannot trace at all.
    const QStringList trace = Trace();
    // A traced run leaves its calls plus "unloaded": 2 lines for initfails and 6 for codegenfails.
    // Variants that lack an entry point leave no trace.
    EXPECT_EQ(trace.size(), c.callsMade == 0 ? 0 : c.callsMade + 1)
        << trace.join(QLatin1Char('|')).toStdString();
    if (c.callsMade > 0) {
        EXPECT_EQ(trace.last(), QStringLiteral("unloaded"));
    }
}

// The last argument names each instance after its variant, so a failing case reports e.g.
// option8fails.
INSTANTIATE_TEST_SUITE_P(Plugins, CompileFailure,
                         ::testing::Values(FailureCase{"noinit", kNoProcedures, 0},
                                           FailureCase{"nocodegen", kNoProcedures, 0},
                                           FailureCase{"initfails", kInitFailed, 1},
                                           FailureCase{"option8fails", kNoTypes, 2},
                                           FailureCase{"option5fails", kNoListing, 4},
                                           FailureCase{"codegenfails", kSourceErrors, 5}),
                         [](const auto& info) { return std::string(info.param.variant); });

// Three failures before any library is loaded, each adding one box in order: no plug-in in bin, a
// source with no folder, and no TESSARIN_PATH.
TEST_F(CompileProgramTest, FailsBeforeLoadingAnything) {
    // No plug-in in bin.
    EXPECT_EQ(m_context.CompileInterpretedProgram(Path(QStringLiteral("Vq/IntProg/prog.qpl"))),
              kCompileFailed);
    // A source path without a folder.
    EXPECT_EQ(m_context.CompileInterpretedProgram(QStringLiteral("prog.qpl")), kCompileFailed);
    // No install directory.
    qunsetenv("TESSARIN_PATH");
    EXPECT_EQ(m_context.CompileInterpretedProgram(Path(QStringLiteral("Vq/IntProg/prog.qpl"))),
              kCompileFailed);
    EXPECT_EQ(Boxes(), (QStringList{QStringLiteral("Cannot find qpicg.dll in the directory: ") +
                                        QDir::toNativeSeparators(Path(QStringLiteral("bin"))),
                                    QStringLiteral("Invalid intepreted program file."),
                                    QStringLiteral("Cannot find the tessarin directory.")}));
}

// Output names keep the source's folder and drop only the last extension, so the dot in the folder
// b.c is kept.
TEST_F(CompileProgramTest, FileNamesComeFromTheSourceWithoutItsExtension) {
    const ProgramFiles f = ProgramFilesFor(QStringLiteral("/a/b.c/prog.qpl"));
    EXPECT_EQ(f.compiled, QStringLiteral("/a/b.c/prog.x"));
    EXPECT_EQ(f.errors, QStringLiteral("/a/b.c/prog.err"));
    EXPECT_EQ(f.base, QStringLiteral("/a/b.c/prog"));
}

// The real plug-in, the demo's type file and the demo's program.
TEST_F(CompileProgramTest, CompilesTheDemoProgramThroughTheRealPlugin) {
    // The real plug-in comes from VQ_TEST_BIN_DIR; the demo's type file and program come from
    // VQ_SOURCE_DIR.
    const QString src = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR"));
    const QString bin = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR"));
    ASSERT_TRUE(QFile::copy(bin + QLatin1Char('/') + CodeGeneratorFileName(), Plugin()));
    ASSERT_TRUE(
        QFile::copy(src + QStringLiteral("/demo/types/vq70.qpt"), Path(QStringLiteral("types/vq70.qpt"))));
    const QString source = Path(QStringLiteral("Vq/IntProg/Counter.qpl"));
    ASSERT_TRUE(QFile::copy(src + QStringLiteral("/demo/Vq/IntProg/Counter.qpl"), source));
    Write(Path(QStringLiteral("Vq/IntProg/Counter.x")), "00");  // from an earlier run: replaced

    ASSERT_EQ(m_context.CompileInterpretedProgram(source), kCompileOk)
        << Boxes().join(QLatin1Char('\n')).toStdString();
    // The output is hexadecimal text: more than 40 digits, an even count, and unchanged, ignoring
    // case, by a decode and re-encode.
    const QByteArray hex = Read(Path(QStringLiteral("Vq/IntProg/Counter.x")));
    EXPECT_GT(hex.size(), 40);
    EXPECT_EQ(hex.size() % 2, 0);
    EXPECT_EQ(QByteArray::fromHex(hex).toHex().toUpper(), hex.toUpper());
    // A successful compile leaves no .err listing.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vq/IntProg/Counter.err"))));

    // An error in the source: the listing names the line and column.
    const QString bad = Path(QStringLiteral("Vq/IntProg/bad.qpl"));
    Write(bad, "when pin {\n    outAlarm = ;\n}\n");
    EXPECT_EQ(m_context.CompileInterpretedProgram(bad), kCompileFailed);
    EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(kSourceErrors)});
    EXPECT_TRUE(
        Read(Path(QStringLiteral("Vq/IntProg/bad.err"))).startsWith((bad + QStringLiteral(":2:")).toUtf8()));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vq/IntProg/bad.x"))));
}

// The real plug-in when the source or a type file is no file: the one box,
// and the listing the page files into the log names the file and the fault.
struct NotAFileCase {
    // name becomes the instance name; fault is the text that follows the path in the listing.
    const char* name;
    const char* at;  // made under the install directory
    bool fifo;       // else a directory
    const char* fault;
};

class CompileNotAFile : public CompileProgramTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(CompileNotAFile, FailsWithTheReasonInTheListing) {
    const NotAFileCase& c = GetParam();
    const QString src = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR"));
    const QString bin = QString::fromLocal8Bit(qgetenv("VQ_TEST_BIN_DIR"));
    ASSERT_TRUE(QFile::copy(bin + QLatin1Char('/') + CodeGeneratorFileName(), Plugin()));
    ASSERT_TRUE(
        QFile::copy(src + QStringLiteral("/demo/types/vq70.qpt"), Path(QStringLiteral("types/vq70.qpt"))));
    const QString source = Path(QStringLiteral("Vq/IntProg/prog.qpl"));
    // A regular source is written only when the non-file goes somewhere else; otherwise the folder
    // or FIFO takes the source's own place.
    if (QLatin1String(c.at) != QLatin1String("Vq/IntProg/prog.qpl")) Write(source, "when pin { }\n");
    const QString at = Path(QString::fromLatin1(c.at));
    if (c.fifo)
        ASSERT_EQ(::mkfifo(at.toUtf8().constData(), 0600), 0);
    else
        ASSERT_TRUE(QDir().mkdir(at));

    EXPECT_EQ(m_context.CompileInterpretedProgram(source), kCompileFailed);
    EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(kSourceErrors)});
    // The listing holds exactly the offending path, the fault text and a newline.
    EXPECT_EQ(Read(Path(QStringLiteral("Vq/IntProg/prog.err"))),
              (at + QLatin1String(c.fault) + "\n").toUtf8());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vq/IntProg/prog.x"))));
}

// The TypeFileDirectory case uses an upper-case .QPT extension, and its expected fault still names
// the type file.
INSTANTIATE_TEST_SUITE_P(
    Files, CompileNotAFile,
    ::testing::Values(NotAFileCase{"SourceDirectory", "Vq/IntProg/prog.qpl", false,
                                   ": cannot read the source file: it is a directory"},
                      NotAFileCase{"SourceFifo", "Vq/IntProg/prog.qpl", true,
                                   ": cannot read the source file: it is a FIFO (named pipe)"},
                      NotAFileCase{"TypeFileDirectory", "types/old.QPT", false,
                                   ": cannot read the type file: it is a directory"},
                      NotAFileCase{"TypeFileFifo", "types/more.qpt", true,
                                   ": cannot read the type file: it is a FIFO (named pipe)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
