// The compiler as tables: a snippet and the instructions it must become; a
// source with an error and the one diagnostic it must give.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "QplFixtures.h"

namespace {

using qpltest::Build;
using qpltest::ErrorOf;

// One snippet and its expected disassembly: one instruction per line, as a four-digit hex offset,
// two spaces, the mnemonic and its operand.
struct CodeCase {
    const char* name;
    const char* source;
    const char* code;  // disassembly of the whole code
};

// The offsets give instruction sizes: PUSHS, PUSHK, LOADV, STOREV, LOADN and STOREN take 3 bytes,
// JZ, JNZ and JMP take 5, TSTART and TSTOP take 2, and operators, SEND and RET take 1. In "store
// constant", PUSHS at 0000 puts STOREV at 0003 and RET at 0006. Values PUSHS does not take, such
// as 100000 and -40000, go through the constant table, and a repeated value reuses its entry (#0
// twice). "and" and "or" become jumps that push 1 or 0. Each handler's code starts right after the
// previous handler's RET.
const CodeCase kCodeCases[] = {
    {"store constant", "var x; when pin { x = 5; }", "0000  PUSHS 5\n0003  STOREV x\n0006  RET\n"},
    {"large constant in the table", "var x; when pin { x = 100000; x = -40000; x = 100000; }",
     "0000  PUSHK #0 (100000)\n0003  STOREV x\n0006  PUSHK #1 (-40000)\n0009  STOREV x\n"
     "000C  PUSHK #0 (100000)\n000F  STOREV x\n0012  RET\n"},
    {"smallest integer", "var x; when pin { x = -2147483648; }",
     "0000  PUSHK #0 (-2147483648)\n0003  STOREV x\n0006  RET\n"},
    {"count with +=", "var n; when event 8 { n += 1; n -= 2; }",
     "0000  LOADV n\n0003  PUSHS 1\n0006  ADD\n0007  STOREV n\n"
     "000A  LOADV n\n000D  PUSHS 2\n0010  SUB\n0011  STOREV n\n0014  RET\n"},
    {"precedence", "var x; when pin { x = 1 + 2 * 3 - 4 % 5; }",
     "0000  PUSHS 1\n0003  PUSHS 2\n0006  PUSHS 3\n0009  MUL\n000A  ADD\n"
     "000B  PUSHS 4\n000E  PUSHS 5\n0011  MOD\n0012  SUB\n0013  STOREV x\n0016  RET\n"},
    {"parentheses and negation", "var x; when pin { x = -(x - 1) / 2; }",
     "0000  LOADV x\n0003  PUSHS 1\n0006  SUB\n0007  NEG\n0008  PUSHS 2\n000B  DIV\n"
     "000C  STOREV x\n000F  RET\n"},
    {"if else", "var x; when pin { if x >= 3 { x = 0; } else { x = 1; } }",
     "0000  LOADV x\n0003  PUSHS 3\n0006  GE\n0007  JZ 0017\n000C  PUSHS 0\n000F  STOREV x\n"
     "0012  JMP 001D\n0017  PUSHS 1\n001A  STOREV x\n001D  RET\n"},
    {"if without else", "var x; when pin { if x != 0 { return; } x = 2; }",
     "0000  LOADV x\n0003  PUSHS 0\n0006  NE\n0007  JZ 000D\n000C  RET\n000D  PUSHS 2\n0010  STOREV x\n"
     "0013  RET\n"},
    {"while", "var x; when pin { while x < 10 { x += 1; } }",
     "0000  LOADV x\n0003  PUSHS 10\n0006  LT\n0007  JZ 001B\n000C  LOADV x\n000F  PUSHS 1\n0012  ADD\n"
     "0013  STOREV x\n0016  JMP 0000\n001B  RET\n"},
    {"and", "var a; var b; when pin { a = a and b; }",
     "0000  LOADV a\n0003  JZ 0018\n0008  LOADV b\n000B  JZ 0018\n0010  PUSHS 1\n0013  JMP 001B\n"
     "0018  PUSHS 0\n001B  STOREV a\n001E  RET\n"},
    {"or and not", "var a; var b; when pin { a = not a or b; }",
     "0000  LOADV a\n0003  NOT\n0004  JNZ 0019\n0009  LOADV b\n000C  JNZ 0019\n0011  PUSHS 0\n"
     "0014  JMP 001C\n0019  PUSHS 1\n001C  STOREV a\n001F  RET\n"},
    {"network variables and enumeration values",
     "when update inRequest { if inRequest == rq_reset { outAlarm = alarm_high; outLoadState = inLevel; } }",
     "0000  LOADN inRequest\n0003  PUSHS 8\n0006  EQ\n0007  JZ 0018\n000C  PUSHS 2\n000F  STOREN outAlarm\n"
     "0012  LOADN inLevel\n0015  STOREN outLoadState\n0018  RET\n"},
    {"send, start and stop timers",
     "when commission { send event 16; start timer 3 after 250; stop timer 15; }",
     "0000  PUSHS 16\n0003  SEND\n0004  PUSHS 250\n0007  TSTART 3\n0009  TSTOP 15\n000B  RET\n"},
    {"handlers one after the other", "var x; when start { } when timer 0 { x = 1; }",
     "0000  RET\n0001  PUSHS 1\n0004  STOREV x\n0007  RET\n"},
};

class CompilerCode : public testing::TestWithParam<CodeCase> {};

// The disassembly covers the code from offset 0 to its full size, so any bytes after the last RET
// would show up in the text.
TEST_P(CompilerCode, EmitsTheInstructions) {
    const auto p = Build(GetParam().source);
    EXPECT_EQ(qpx::DisassembleCode(p, 0, std::uint32_t(p.code.size())), GetParam().code);
}

// Case names become test names by turning every non-alphanumeric character into '_', so "if else"
// becomes "if_else"; the cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Snippets, CompilerCode, testing::ValuesIn(kCodeCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// Only network variables the handlers use get entries: outRaw, used by the event 9 handler, comes
// before inLevel from the update handler.
TEST(Compiler, TablesHoldOnlyWhatTheProgramUses) {
    const auto p =
        Build("var a = 7;\nvar b = -3;\nwhen event 9 { outRaw = 100000; }\nwhen update inLevel { }\n");
    ASSERT_EQ(p.variables.size(), 2u);
    EXPECT_EQ(p.variables[0].name, "a");
    EXPECT_EQ(p.variables[0].initial, 7);
    EXPECT_EQ(p.variables[1].initial, -3);
    ASSERT_EQ(p.networkVariables.size(), 2u);  // in order of first use
    EXPECT_EQ(p.networkVariables[0].name, "outRaw");
    EXPECT_EQ(p.networkVariables[0].direction, qpx::Direction::Out);
    // The range comes with each network variable's entry: outRaw reaches down to INT32_MIN, and
    // inLevel stops at 100.
    EXPECT_EQ(p.networkVariables[0].min, INT32_MIN);
    EXPECT_EQ(p.networkVariables[1].name, "inLevel");
    EXPECT_EQ(p.networkVariables[1].max, 100);
    // The variables' initial values 7 and -3 stay in the variable table, so 100000 is the only
    // constant.
    EXPECT_EQ(p.constants, std::vector<std::int32_t>{100000});
    ASSERT_EQ(p.handlers.size(), 2u);
    EXPECT_EQ(p.handlers[0].kind, qpx::EventKind::Event);
    EXPECT_EQ(p.handlers[0].code, 9);
    EXPECT_EQ(p.handlers[1].kind, qpx::EventKind::Update);
    EXPECT_EQ(p.handlers[1].code, 1);  // index of inLevel in the program's table
}

TEST(Compiler, AnEmptySourceIsAnEmptyProgram) {
    // A source that holds nothing but a comment line still compiles, to a program whose Empty() is
    // true.
    const auto p = Build("# nothing yet\n");
    EXPECT_TRUE(p.Empty());
}

struct ErrorCase {
    const char* source;
    const char* error;
};

// A leading byte order mark is skipped and CRLF counts as one line break, so the last case still
// reports 2:16. An unknown name is cut to 40 characters followed by "...". A stray non-ASCII byte
// is reported in hex at its column, while the same bytes inside a comment pass. 2147483648 alone
// is too large, although "smallest integer" above accepts it after a minus sign.
const ErrorCase kErrorCases[] = {
    {"var x;\nwhen pin { x = 1 }\n", "2:18: expected ';', found '}'"},
    {"when pin { y = 1; }", "1:12: unknown name 'y'"},
    {"var x; when pin { x = z + 1; }", "1:23: unknown name 'z'"},
    {"when pin { abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij = 1; }",
     "1:12: unknown name 'abcdefghijabcdefghijabcdefghijabcdefghij...'"},
    {"when pin {\n  inRequest = rq_normal;\n}", "2:3: 'inRequest' is an input and cannot be written"},
    {"when pin { rq_reset = 1; }", "1:12: 'rq_reset' is a constant and cannot be written"},
    {"var x; when pin { x = inRequest; }", "1:23: cannot assign 'obj_request' to 'x' of type int"},
    {"when pin { outAlarm = 1; }", "1:23: cannot assign int to 'outAlarm' of type 'alarm'"},
    {"when pin { outAlarm = rq_reset; }", "1:23: cannot assign 'obj_request' to 'outAlarm' of type 'alarm'"},
    {"when pin { outLoadState = 70000; }", "1:27: 70000 is outside the range 0 to 65535 of type 'count'"},
    {"when pin { outLoadState = -1; }", "1:27: -1 is outside the range 0 to 65535 of type 'count'"},
    {"when pin { outAlarm += 1; }", "1:21: '+=' needs an int, not 'alarm'"},
    {"var x; when pin { if inRequest == 8 { } }", "1:32: cannot compare 'obj_request' with int"},
    {"var x; when pin { x = outAlarm + 1; }", "1:32: '+' needs an int, not 'alarm'"},
    {"var x; when pin { if outAlarm < alarm_high { } }", "1:31: '<' needs an int, not 'alarm'"},
    {"var x; when pin { x = x and inRequest; }", "1:25: 'and' needs an int, not 'obj_request'"},
    {"when pin { if inRequest { } }", "1:15: a condition must be an int, not 'obj_request'"},
    {"var x; when pin { x = x / 0; }", "1:25: division by zero"},
    {"when pin { send event 70000; }", "1:23: an event code must be 0 to 65535"},
    {"when pin { start timer 16 after 5; }", "1:24: a timer number must be 0 to 15"},
    {"when pin { start timer 1 5; }", "1:26: expected 'after', found '5'"},
    {"when event 65536 { }", "1:12: an event code must be 0 to 65535"},
    {"when update outAlarm { }", "1:13: 'outAlarm' is an output; only inputs are updated by the network"},
    {"when update nothing { }", "1:13: 'nothing' is not a network variable"},
    {"when tick { }", "1:6: expected an event (start, pin, commission, event, timer, update), found 'tick'"},
    {"when event 8 { }\n\nwhen event 8 { }", "3:1: 'when event 8' is already handled at line 1"},
    {"var x;\nvar x;", "2:5: 'x' is already declared at line 1"},
    {"var outRaw;", "1:5: 'outRaw' is a network variable"},
    {"var alarm_low;", "1:5: 'alarm_low' is a value of type 'alarm'"},
    {"var while;", "1:5: 'while' is a reserved word"},
    {"when pin { var y; }", "1:12: variables are declared outside handlers"},
    {"x = 1;", "1:1: expected 'var' or 'when', found 'x'"},
    {"var x = y;", "1:9: expected an integer, found 'y'"},
    {"var x; when pin { x = 2147483648; }", "1:23: number is too large"},
    {"var x; when pin { x = 99999999999; }", "1:23: number is too large"},
    {"var x; when pin { x = 12ab; }", "1:23: malformed number '12ab'"},
    {"var x; when pin { x = 0x; }", "1:23: malformed number '0x'"},
    {"var x; when pin { x = x @ 1; }", "1:25: unexpected character '@'"},
    {"var x; # caf\xc3\xa9\nwhen pin { x = \xc3\xa9; }", "2:16: unexpected byte 0xC3"},
    {"var x; when pin { x = (1 + 2; }", "1:29: expected ')', found ';'"},
    {"var x; when pin { x = ; }", "1:23: expected an expression, found ';'"},
    {"when pin {\n  send event 1;\n", "3:1: expected '}', found end of file"},
    {"var x; when pin { x == 1; }", "1:21: expected '=', '+=' or '-=', found '=='"},
    {"when pin { if 1 { } else return; }", "1:26: expected '{', found 'return'"},
    {"\xEF\xBB\xBFvar x;\r\nwhen pin { x = ; }", "2:16: expected an expression, found ';'"},
};

class CompilerErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CompilerErrors, PointsAtTheFault) {
    EXPECT_EQ(ErrorOf(GetParam().source), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Sources, CompilerErrors, testing::ValuesIn(kErrorCases));

// 10000 open parentheses must give a positioned error instead of recursing without end. The first
// '(' sits at column 23, so 1:71 is the 49th one.
TEST(Compiler, DeepNestingIsAnErrorNotACrash) {
    std::string deep = "var x; when pin { x = ";
    for (int i = 0; i < 10000; ++i) deep += "(";
    EXPECT_EQ(ErrorOf(deep), "1:71: nested too deeply");
    std::string blocks = "when pin { ";
    for (int i = 0; i < 10000; ++i) blocks += "if 1 { ";
    // Each "if 1 { " is 7 characters and the first '{' is at column 17, so column 178 is the '{'
    // of the 24th if. Counting the handler's block, that block is the 49th level (1 + 2 × 24).
    EXPECT_EQ(ErrorOf(blocks), "1:178: nested too deeply");
}

// An "else if" chain is one level deep however long it is, and every branch
// still goes where it should.
class ElseIfChain : public testing::TestWithParam<int> {};

// Builds a chain of branches links, where link i sets r to 1000 + i when inLevel equals i and the
// final else sets -1. Writing the input runs the update handler.
TEST_P(ElseIfChain, CompilesAndTakesTheRightBranch) {
    const int branches = GetParam();
    std::string source = "var r;\nwhen update inLevel {\n    ";
    for (int i = 0; i < branches; ++i)
        source += "if inLevel == " + std::to_string(i) + " { r = " + std::to_string(1000 + i) + "; } else ";
    source += "{ r = -1; }\n}\n";
    qpvm::Machine m(Build(source));
    // inLevel is a percent: 0 to 100.
    for (int level : {0, branches / 2, branches - 1, branches, 100}) {
        // Values above 100 are outside inLevel's range and are skipped; for 400 links only 0 and
        // 100 are checked, giving 1000 and 1100.
        if (level > 100) continue;
        ASSERT_TRUE(m.WriteInput("inLevel", level));
        // Variable 0 is r, the only declared variable.
        EXPECT_EQ(m.Variable(0), level < branches ? 1000 + level : -1) << "inLevel " << level;
    }
    // Faults are counted over all the writes, and the last one is printed if any occurred.
    EXPECT_EQ(m.faults(), 0u) << m.lastFault();
}

// 47, 48 and 49 lie around the depth at which nesting is refused, and 101 and 400 go past the 100
// values inLevel can take.
INSTANTIATE_TEST_SUITE_P(Lengths, ElseIfChain, testing::Values(1, 47, 48, 49, 101, 400));

TEST(Compiler, AChainInsideDeepNestingCountsOnce) {
    // The handler's block and 22 ifs (two levels each: the if and its block)
    // are 45 levels; a long chain below them takes two more (the if, a block).
    std::string source = "var r;\nwhen pin {\n";
    for (int i = 0; i < 22; ++i) source += "if 1 { ";
    for (int i = 0; i < 100; ++i) source += "if r == " + std::to_string(i) + " { r = 1; } else ";
    source += "{ r = 2; }" + std::string(22, '}') + "\n}\n";
    // ErrorOf returns "compiled" when the source builds.
    EXPECT_EQ(ErrorOf(source), "compiled");
    // One if more and the chain's block is the 49th level.
    source = "var r;\nwhen pin {\n";
    // With 23 ifs there are 47 levels; the chain's if is then the 48th and its block the 49th,
    // which is refused.
    for (int i = 0; i < 23; ++i) source += "if 1 { ";
    source += "if r == 0 { r = 1; } else if r == 1 { r = 2; }" + std::string(23, '}') + "\n}\n";
    // Only the message is checked, not its position.
    EXPECT_NE(ErrorOf(source).find("nested too deeply"), std::string::npos);
}

// A unit holds 64 KiB: the encoded program plus the zero byte the load adds.
TEST(Compiler, AProgramLargerThanAUnitHoldsIsRefusedWithItsSize) {
    // Builds a pin handler with the given number of outRaw assignments.
    auto source = [](std::size_t statements) {
        std::string s = "when pin {\n";
        for (std::size_t i = 0; i < statements; ++i) s += "    outRaw = 1;\n";  // 6 bytes of code each
        return s + "}\n";
    };
    // One statement brings the network variable's entry; each further one 6 bytes.
    const auto one = qpicg::Compile(source(1), "t.qpl", qpltest::Types());
    ASSERT_TRUE(one.ok);
    // The fixed part of the encoding: everything in the one-statement program except its 6 bytes
    // of statement code.
    const std::size_t base = qpx::Encode(one.program).size() - 6;
    // The largest statement count that keeps the encoding within kMaxProgramSize; the division
    // rounds down. With a fixed part of 100 and a limit of 65535, fits is 10905: 100 + 10905 × 6 =
    // 65530, and one more statement gives 65536.
    const std::size_t fits = (qpx::kMaxProgramSize - base) / 6;

    const auto largest = qpicg::Compile(source(fits), "t.qpl", qpltest::Types());
    ASSERT_TRUE(largest.ok) << largest.error.Text();
    const auto bytes = qpx::Encode(largest.program);
    // One statement more would cross the limit, which proves fits is the largest count that works.
    EXPECT_GT(bytes.size() + 6, qpx::kMaxProgramSize);
    std::vector<std::uint8_t> block = bytes;
    block.push_back(0);  // as the load sends it
    // Even with the appended zero, the largest program still fits the unit's program memory.
    EXPECT_LE(block.size(), qpx::kProgramMemory);
    qpx::Program loaded;
    std::string error;
    EXPECT_TRUE(qpx::Load(block.data(), block.size(), &loaded, &error)) << error;

    const auto over = qpicg::Compile(source(fits + 1), "t.qpl", qpltest::Types());
    ASSERT_FALSE(over.ok);
    // The refusal names the source file and the size the fits + 1 program would have, 6 bytes more
    // than the largest.
    EXPECT_EQ(over.error.Text(), "t.qpl: the compiled program is " + std::to_string(bytes.size() + 6) +
                                     " bytes, more than the 65535 a unit can hold (64 KiB with the zero byte "
                                     "the load adds)");
}

TEST(Compiler, AnExpressionThatNeedsTooMuchStackIsRefused) {
    // Each parenthesised right operand keeps one more value on the stack.
    std::string source = "var x; when pin { x = 1";
    // Builds "1 + (1 + (1 ..." forty deep; that stays under the nesting limit, so the stack check
    // is what refuses it.
    for (int i = 0; i < 40; ++i) source += " + (1";
    source += std::string(40, ')') + "; }";
    // The position before the first space is dropped, so only the message is compared.
    EXPECT_EQ(ErrorOf(source).substr(ErrorOf(source).find(' ') + 1), "expression is too complex");
}

}  // namespace

namespace {

// Reads the demo type folder and docs/qpl.md under the folder named by VQ_SOURCE_DIR.
TEST(Compiler, TheExamplesOfTheLanguageDocumentCompileForTheDemoUnit) {
    const std::string root = getenv("VQ_SOURCE_DIR");
    qpicg::TypeSet types;
    qpicg::Diagnostic d;
    ASSERT_TRUE(qpicg::LoadTypeFolder(root + "/demo/types", &types, &d)) << d.Text();
    std::ifstream in(root + "/docs/qpl.md");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
    int examples = 0;
    // Each block opened by "```qpl\n" is compiled. Its body starts 7 characters later and ends at
    // the next ```, and searching again from at + 1 moves past the current fence.
    for (std::size_t at = doc.find("```qpl\n"); at != std::string::npos; at = doc.find("```qpl\n", at + 1)) {
        const std::size_t body = at + 7;
        const auto r = qpicg::Compile(doc.substr(body, doc.find("```", body) - body), "example.qpl", types);
        EXPECT_TRUE(r.ok) << r.error.Text();
        ++examples;
    }
    // At least three examples are required, so the test cannot pass by finding none.
    EXPECT_GE(examples, 3);
}

}  // namespace
