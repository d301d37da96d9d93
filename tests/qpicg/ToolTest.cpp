// The qpicg command: help, version, wrong options, and compile -> dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "QplFixtures.h"

namespace {

// code stays -1 unless the process exited normally.
struct ToolRun {
    int code = -1;
    QString out, err;
};

// Starts the tool from the folder named by VQ_TEST_BIN_DIR and collects both streams as UTF-8. An
// abnormal exit becomes code -1, which no test expects, so a crash always fails the check on the
// code.
ToolRun Qpicg(const QStringList& args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(getenv("VQ_TEST_BIN_DIR")) + "/qpicg", args);
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. A timeout is reported here, and the run is then still judged by its exit
    // status.
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A failed open ends only this helper, not the calling test, so the test goes on and fails at its
// own checks.
void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Exit code 0 is expected for help and version, and 2 for every bad command line: an unknown
// option, no arguments, a command without its file, or an unknown command.
TEST(Tool, HelpVersionAndWrongOptions) {
    const ToolRun help = Qpicg({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* s : {"compile", "dump", "Exit codes", "2  wrong command line"})
        EXPECT_TRUE(help.out.contains(s)) << s;
    EXPECT_EQ(Qpicg({"-h"}).code, 0);
    const ToolRun version = Qpicg({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("qpicg 1.0"));
    EXPECT_EQ(Qpicg({"--bogus"}).code, 2);
    EXPECT_EQ(Qpicg({}).code, 2);
    EXPECT_EQ(Qpicg({"compile"}).code, 2);
    EXPECT_EQ(Qpicg({"frobnicate", "x"}).code, 2);
}

// Without -o, compile writes count.x beside the source, and it takes the types from unit.qpt in
// the --types folder. In the dump, 70000 is placed in the constant pool while 1, 8 and 5000 are
// pushed directly. 70000 - 5000 is emitted as SUB, not folded. Offsets trace the instruction
// sizes: LOADV, PUSHS, STOREV and PUSHK take 3 bytes, ADD, EQ, SUB and RET take 1, and JZ takes 5.
// So JZ at 0012 jumps to the RET at 0021.
TEST(Tool, CompileThenDump) {
    QTemporaryDir dir;
    Write(dir.path() + "/unit.qpt", qpltest::kTypes);
    Write(
        dir.path() + "/count.qpl",
        "var n = 2;\nwhen pin { n += 1; }\nwhen update inRequest { if inRequest == rq_reset { outLoadState = "
        "70000 - 5000; } }\n");
    const ToolRun compile = Qpicg({"compile", dir.path() + "/count.qpl", "--types", dir.path()});
    ASSERT_EQ(compile.code, 0) << compile.err.toStdString();
    ASSERT_TRUE(QFile::exists(dir.path() + "/count.x"));
    const ToolRun dump = Qpicg({"dump", dir.path() + "/count.x"});
    EXPECT_EQ(dump.code, 0);
    EXPECT_EQ(dump.out.toStdString(),
              "const #0 = 70000\n"
              "var n = 2\n"
              "nv inRequest in 0..8\n"
              "nv outLoadState out 0..65535\n"
              "when pin:\n"
              "0000  LOADV n\n0003  PUSHS 1\n0006  ADD\n0007  STOREV n\n000A  RET\n"
              "when update inRequest:\n"
              "000B  LOADN inRequest\n000E  PUSHS 8\n0011  EQ\n0012  JZ 0021\n"
              "0017  PUSHK #0 (70000)\n001A  PUSHS 5000\n001D  SUB\n001E  STOREN outLoadState\n0021  RET\n");
}

// The error is placed as path:line:column. Column 14 of "  outAlarm = 3;" is the value 3.
TEST(Tool, ReportsErrorsWithTheirPlace) {
    QTemporaryDir dir;
    Write(dir.path() + "/unit.qpt", qpltest::kTypes);
    Write(dir.path() + "/bad.qpl", "when pin {\n  outAlarm = 3;\n}\n");
    const ToolRun compile =
        Qpicg({"compile", dir.path() + "/bad.qpl", "-t", dir.path(), "-o", dir.path() + "/o.x"});
    EXPECT_EQ(compile.code, 1);
    EXPECT_EQ(compile.err.toStdString(),
              dir.path().toStdString() + "/bad.qpl:2:14: cannot assign int to 'outAlarm' of type 'alarm'\n");
    // A failed compile must leave no output file, even when -o names one.
    EXPECT_FALSE(QFile::exists(dir.path() + "/o.x"));

    // Exit code 3 means the input could not be read, for both commands.
    EXPECT_EQ(Qpicg({"compile", dir.path() + "/none.qpl", "-t", dir.path()}).code, 3);
    EXPECT_EQ(Qpicg({"dump", dir.path() + "/none.x"}).code, 3);
    // Five digits cannot form byte pairs.
    Write(dir.path() + "/odd.x", "51505");
    const ToolRun odd = Qpicg({"dump", dir.path() + "/odd.x"});
    EXPECT_EQ(odd.code, 1);
    EXPECT_TRUE(odd.err.contains("pairs of hexadecimal digits")) << odd.err.toStdString();
    // Ten digits give five bytes, too few for a header.
    Write(dir.path() + "/short.x", "5150580100");
    const ToolRun bad = Qpicg({"dump", dir.path() + "/short.x"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.endsWith("not a valid program: the header is cut short\n")) << bad.err.toStdString();
    // 80 '0' digits give 40 zero bytes, which dump as an empty program with exit 0, not as an
    // error.
    Write(dir.path() + "/default.x", QByteArray(80, '0'));
    const ToolRun empty = Qpicg({"dump", dir.path() + "/default.x"});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "empty program\n");
}

// What is no file where the command expects one: refused with the reason,
// at once (a FIFO is never opened to wait for a writer).
struct NotAFileCase {
    const char* name;
    const char* command;
    bool fifo;  // else a directory
    const char* reason;
};

// Runs each NotAFileCase below as its own test.
class ToolNotAFile : public testing::TestWithParam<NotAFileCase> {};

TEST_P(ToolNotAFile, FailsWithExitThreeAndTheReason) {
    const NotAFileCase& c = GetParam();
    QTemporaryDir dir;
    Write(dir.path() + "/unit.qpt", qpltest::kTypes);
    // For compile the default output would be x.x in the same folder, which is checked below.
    const QString file = dir.path() + (QString(c.command) == "compile" ? "/x.qpl" : "/x.x");
    // The FIFO gets mode 0600. If the tool opened it, the read would block until the 30 second
    // timeout.
    if (c.fifo)
        ASSERT_EQ(::mkfifo(file.toUtf8().constData(), 0600), 0);
    else
        ASSERT_TRUE(QDir().mkdir(file));
    QStringList args{c.command, file};
    if (QString(c.command) == "compile") args << "-t" << dir.path();
    const ToolRun run = Qpicg(args);
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(run.err.startsWith(file + ": cannot read ")) << run.err.toStdString();
    // trimmed drops the trailing newline so the reason can be matched at the end.
    EXPECT_TRUE(run.err.trimmed().endsWith(c.reason)) << run.err.toStdString();
    // The second operand limits the check to compile. For dump, x.x is the input itself.
    EXPECT_FALSE(QFile::exists(dir.path() + "/x.x") && QString(c.command) == "compile");
}

// The last argument names each generated test after its case's name.
INSTANTIATE_TEST_SUITE_P(
    Sources, ToolNotAFile,
    testing::Values(NotAFileCase{"CompileDirectory", "compile", false, "it is a directory"},
                    NotAFileCase{"CompileFifo", "compile", true, "it is a FIFO (named pipe)"},
                    NotAFileCase{"DumpDirectory", "dump", false, "it is a directory"},
                    NotAFileCase{"DumpFifo", "dump", true, "it is a FIFO (named pipe)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
