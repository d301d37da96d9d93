// The .qpl compiler: one pass, a hand-written lexer, a recursive-descent
// parser that emits code as it goes, and one error function. The grammar rule
// a function parses stands above it; docs/qpl.md has the whole grammar.
#include <climits>
#include <map>
#include <vector>

#include "names.h"
#include "qpicg/compiler.h"

namespace qpicg {

namespace {

using namespace qpx;

// Enter counts blocks, if chains, parentheses and unary operators against this limit. The
// recursive-descent depth therefore stays bounded, and deeply nested source gets a diagnostic
// instead of exhausting the native stack.
constexpr int kMaxNesting = 48;

// Name covers reserved words too; they are told apart later with IsReserved. Punct covers every
// operator and punctuation mark.
enum class Tok { End, Name, Number, Punct };

// text is a view into the source, so the source must outlive every token. line and column are
// where the token starts.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    // The lexer caps this at 2147483648, so any larger literal has already been refused.
    std::int64_t value = 0;  // Number
    int line = 1, column = 1;
};

// What an expression left on the stack: int, or a value of an enumeration
// type; constant when it is a literal or an enumeration value.
struct Value {
    // Results of operators are always Value{}, a non-constant int. Only literals and enumeration
    // values are constant.
    int type = 0;  // 0: int; otherwise an enumeration in the type set
    bool constant = false;
    std::int64_t value = 0;
};

// This is thrown only by Error and caught only by Run. The details travel in m_error, not in the
// exception.
struct Failure {};

// Run moves the finished program out of m_prog, so each Compiler is meant for one Run.
class Compiler {
public:
    Compiler(std::string_view src, const std::string& file, const TypeSet& types)
        : m_src(src), m_file(file), m_types(types) {}

    // Advance primes the one-token lookahead before parsing starts. Any Error unwinds to the catch
    // here, so the result holds either a program or a diagnostic, never both.
    CompileResult Run() {
        CompileResult result;
        // A byte order mark, as some Windows editors write, is not part of the text.
        if (m_src.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
        try {
            Advance();
            ParseProgram();
            result.ok = true;
            result.program = std::move(m_prog);
        } catch (const Failure&) {
            result.error = m_error;
        }
        return result;
    }

private:
    // ---- errors --------------------------------------------------------

    // The one way out for every fault in the source: records where and what.
    [[noreturn]] void Error(int line, int column, std::string message) {
        m_error = Diagnostic{m_file, line, column, std::move(message)};
        throw Failure{};
    }
    [[noreturn]] void Error(const Token& at, std::string message) {
        Error(at.line, at.column, std::move(message));
    }

    // Long tokens are cut to 40 bytes plus "...", so one huge name cannot flood the message.
    static std::string Show(const Token& t) {
        if (t.kind == Tok::End) return "end of file";
        if (t.text.size() > 40) return "'" + std::string(t.text.substr(0, 40)) + "...'";
        return "'" + std::string(t.text) + "'";
    }

    // ---- lexer ---------------------------------------------------------

    void Advance() { m_tok = Lex(); }

    // Whitespace and '#' comments to the end of the line are skipped first. One token is then
    // scanned from m_pos, and m_col advances by its length. Newlines occur only between tokens, so
    // m_line and m_col stay exact.
    Token Lex() {
        for (;;) {
            // The End token carries the position after the last text, so "found end of file"
            // errors point there.
            if (m_pos >= m_src.size()) return Token{Tok::End, {}, 0, m_line, m_col};
            const char c = m_src[m_pos];
            if (c == '\n') {
                ++m_pos, ++m_line, m_col = 1;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos, ++m_col;
            } else if (c == '#') {
                while (m_pos < m_src.size() && m_src[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
        Token t;
        t.line = m_line;
        t.column = m_col;
        const std::size_t start = m_pos;
        const char c = m_src[m_pos];
        if (IsNameStart(c)) {
            while (m_pos < m_src.size() && IsNameChar(m_src[m_pos])) ++m_pos;
            t.kind = Tok::Name;
        } else if (c >= '0' && c <= '9') {
            t.kind = Tok::Number;
            int base = 10;
            // A "0x" or "0X" prefix selects base 16. digits starts after the prefix, so a bare
            // "0x" has no digits and is malformed.
            if (c == '0' && m_pos + 1 < m_src.size() && (m_src[m_pos + 1] == 'x' || m_src[m_pos + 1] == 'X'))
                base = 16, m_pos += 2;
            const std::size_t digits = m_pos;
            bool tooLarge = false;
            for (; m_pos < m_src.size(); ++m_pos) {
                const char d = m_src[m_pos];
                int v;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (base == 16 && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (base == 16 && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                else
                    break;
                // Clamping at 2^31 keeps the int64 from overflowing however many digits follow.
                // 2147483648 itself is kept so it can be negated to INT32_MIN. For example,
                // "4294967296" passes the clamp on its last digit and sets tooLarge.
                t.value = t.value * base + v;
                if (t.value > 2147483648LL) tooLarge = true, t.value = 2147483648LL;
            }
            // A number with no digits, or one running straight into a name character, is
            // malformed. The rest of the run of name characters is consumed, so the message quotes
            // the whole text.
            if (m_pos == digits || (m_pos < m_src.size() && IsNameChar(m_src[m_pos]))) {
                while (m_pos < m_src.size() && IsNameChar(m_src[m_pos])) ++m_pos;
                Error(t, "malformed number '" + std::string(m_src.substr(start, m_pos - start)) + "'");
            }
            // The malformed check comes first, so an oversized number with trailing name
            // characters reports "malformed".
            if (tooLarge) Error(t, "number is too large");
        } else {
            // Two-byte operators are tried first, so "<=" is one token rather than "<" followed by
            // "=".
            static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">=", "+=", "-="};
            t.kind = Tok::Punct;
            std::size_t len = 0;
            for (std::string_view two : kTwo)
                if (m_src.substr(m_pos, 2) == two) len = 2;
            if (!len) {
                // Printable ASCII is quoted as a character. Other bytes, such as control bytes or
                // the lead byte of a multi-byte UTF-8 character, are shown in hex. For example,
                // byte 0xC3 gives hex[12] and hex[3], that is "0xC3".
                if (std::string_view("{}();=<>+-*/%").find(c) == std::string_view::npos) {
                    if (c >= 0x21 && c <= 0x7E) Error(t, std::string("unexpected character '") + c + "'");
                    static const char* hex = "0123456789ABCDEF";
                    const auto b = std::uint8_t(c);
                    Error(t, std::string("unexpected byte 0x") + hex[b >> 4] + hex[b & 15]);
                }
                len = 1;
            }
            m_pos += len;
        }
        // m_col grows by bytes, matching the byte columns that Diagnostic promises.
        t.text = m_src.substr(start, m_pos - start);
        m_col += int(m_pos - start);
        return t;
    }

    // Number tokens never match, and End is excluded because its text is empty. Both reserved
    // words and punctuation are matched by their exact text.
    bool Is(std::string_view text) const {
        return m_tok.kind != Tok::End && m_tok.kind != Tok::Number && m_tok.text == text;
    }

    bool Accept(std::string_view text) {
        if (!Is(text)) return false;
        Advance();
        return true;
    }

    // The error points at the token that was found instead.
    void Expect(std::string_view text) {
        if (!Accept(text)) Error(m_tok, "expected '" + std::string(text) + "', found " + Show(m_tok));
    }

    // The bounds are inclusive and the message quotes them. Since the lexer caps values at 2^31, a
    // max of 2147483648 is the largest that is meaningful.
    std::int64_t ExpectNumber(std::int64_t min, std::int64_t max, const char* what) {
        if (m_tok.kind != Tok::Number)
            Error(m_tok, std::string("expected ") + what + ", found " + Show(m_tok));
        if (m_tok.value < min || m_tok.value > max)
            Error(m_tok,
                  std::string(what) + " must be " + std::to_string(min) + " to " + std::to_string(max));
        const std::int64_t v = m_tok.value;
        Advance();
        return v;
    }

    // Reserved words are refused here, so keywords can never be taken as declared names.
    Token ExpectName(const char* what) {
        if (m_tok.kind != Tok::Name || IsReserved(m_tok.text))
            Error(m_tok, std::string("expected ") + what + ", found " + Show(m_tok));
        Token t = m_tok;
        Advance();
        return t;
    }

    // Each Enter is paired with a Leave on the normal path. Error skips Leave, but compilation
    // ends then anyway.
    void Enter() {
        if (++m_nesting > kMaxNesting) Error(m_tok, "nested too deeply");
    }
    void Leave() { --m_nesting; }

    // ---- emitter -------------------------------------------------------

    void Emit(Op op) {
        m_prog.code.push_back(op);
        const OpInfo* info = Describe(op);
        m_depth += info->pushes - info->pops;
        if (m_depth > kMaxStack) Error(m_tok, "expression is too complex");
    }
    // The operand is written little-endian in as many bytes as Describe gives. For example, kPushS
    // of 0xFFFE writes FE FF.
    void Emit(Op op, std::uint32_t operand) {
        Emit(op);
        for (int i = 0; i < Describe(op)->operandSize; ++i)
            m_prog.code.push_back(std::uint8_t(operand >> (8 * i)));
    }
    // A forward jump; returns the place of its target for Patch.
    std::size_t EmitJump(Op op) {
        Emit(op, 0);
        return m_prog.code.size() - 4;
    }
    void Patch(std::size_t at) { PatchTo(at, Here()); }
    // This overwrites the four placeholder bytes with the target, little-endian.
    void PatchTo(std::size_t at, std::uint32_t target) {
        for (int i = 0; i < 4; ++i) m_prog.code[at + i] = std::uint8_t(target >> (8 * i));
    }
    std::uint32_t Here() const { return std::uint32_t(m_prog.code.size()); }

    // Values that fit in int16 are inlined with kPushS, masked to 16 bits, so -1 becomes 0xFFFF.
    // Larger values go into the constant table, deduplicated through m_constants: the first 100000
    // gets a new index and later uses reuse it.
    void EmitConstant(std::int64_t v) {
        if (v >= INT16_MIN && v <= INT16_MAX) return Emit(kPushS, std::uint32_t(v) & 0xFFFF);
        auto [it, added] = m_constants.emplace(std::int32_t(v), std::uint32_t(m_prog.constants.size()));
        if (added) {
            // The table is capped at 0xFFFF entries, so every index fits the u16 operand of
            // kPushK.
            if (m_prog.constants.size() >= 0xFFFF) Error(m_tok, "too many constants");
            m_prog.constants.push_back(std::int32_t(v));
        }
        Emit(kPushK, it->second);
    }

    // The program's entry for a network variable of the type set, added on first use.
    std::uint16_t UseNetworkVariable(int device) {
        if (m_prog.networkVariables.size() >= 0xFFFF) Error(m_tok, "the program is too large");
        auto [it, added] = m_nvIndex.emplace(device, std::uint16_t(m_prog.networkVariables.size()));
        if (added) {
            const DeviceVariable& dv = m_types.networkVariables[device];
            const Type& t = m_types.types[dv.type];
            NetworkVariable nv{dv.name, dv.direction, t.min, t.max};
            if (t.kind == Type::Kind::Enum) {
                // The bounds start inverted so the first value sets both. For values {0, 1, 5},
                // the result is min 0 and max 5.
                nv.min = INT32_MAX, nv.max = INT32_MIN;
                for (const auto& [name, v] : t.values)
                    nv.min = std::min(nv.min, v), nv.max = std::max(nv.max, v);
            }
            m_prog.networkVariables.push_back(nv);
        }
        return it->second;
    }

    // ---- names ---------------------------------------------------------

    int FindDeviceVariable(std::string_view name) const {
        for (std::size_t i = 0; i < m_types.networkVariables.size(); ++i)
            if (m_types.networkVariables[i].name == name) return int(i);
        return -1;
    }

    // The built-in int is unquoted in messages, while type-set names are quoted.
    std::string TypeName(int type) const { return type == 0 ? "int" : "'" + m_types.types[type].name + "'"; }

    // The type a network variable's value has in expressions: ranges read as int.
    int ValueType(int device) const {
        const int t = m_types.networkVariables[device].type;
        return m_types.types[t].kind == Type::Kind::Enum ? t : 0;
    }

    // ---- parser --------------------------------------------------------

    // program = { declaration } ;
    void ParseProgram() {
        while (m_tok.kind != Tok::End) ParseDeclaration();
        if (m_prog.handlers.size() > 0xFFFF || m_prog.variables.size() > 0xFFFF)
            Error(m_tok, "the program is too large");
        // Refused here rather than by every unit it is sent to.
        const std::size_t size = Encode(m_prog).size();
        if (size > kMaxProgramSize)
            Error(0, 0,
                  "the compiled program is " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(kMaxProgramSize) + " a unit can hold (" +
                      std::to_string(kProgramMemory / 1024) + " KiB with the zero byte the load adds)");
    }

    // declaration = variable | handler ;
    void ParseDeclaration() {
        // "var" is consumed here, but "when" is left for ParseHandler, which records that token's
        // position for duplicate messages.
        if (Accept("var")) return ParseVariable();
        if (Is("when")) return ParseHandler();
        Error(m_tok, "expected 'var' or 'when', found " + Show(m_tok));
    }

    // variable = "var" NAME [ "=" [ "-" ] NUMBER ] ";" ;
    void ParseVariable() {
        // This gives a more precise message than ExpectName's generic one for a reserved word.
        if (m_tok.kind == Tok::Name && IsReserved(m_tok.text))
            Error(m_tok, "'" + std::string(m_tok.text) + "' is a reserved word");
        const Token name = ExpectName("a variable name");
        if (name.text.size() > kMaxNameLength) Error(name, "name is longer than 63 characters");
        // A variable name may not repeat another variable, a network variable or an enumeration
        // value. ParsePrimary can then resolve each name in its fixed order without one shadowing
        // another.
        if (auto it = m_vars.find(name.text); it != m_vars.end())
            Error(name, "'" + std::string(name.text) + "' is already declared at line " +
                            std::to_string(it->second.line));
        if (FindDeviceVariable(name.text) >= 0)
            Error(name, "'" + std::string(name.text) + "' is a network variable");
        if (auto e = m_types.enumValues.find(name.text); e != m_types.enumValues.end())
            Error(name, "'" + std::string(name.text) + "' is a value of type '" +
                            m_types.types[e->second.first].name + "'");
        Variable v{std::string(name.text), 0};
        if (Accept("=")) {
            const bool negative = Accept("-");
            // A magnitude of 2147483648 is allowed only with the minus sign. "= -2147483648" gives
            // INT32_MIN, while "= 2147483648" is refused.
            const std::int64_t n = ExpectNumber(0, negative ? 2147483648LL : INT32_MAX, "an integer");
            v.initial = std::int32_t(negative ? -n : n);
        }
        Expect(";");
        // The index is the position in m_prog.variables, and the line is kept for duplicate
        // messages. A count past 0xFFFF would wrap this cast, but ParseProgram refuses such a
        // program before it is returned.
        m_vars.emplace(std::string(name.text), VarInfo{std::uint16_t(m_prog.variables.size()), name.line});
        m_prog.variables.push_back(std::move(v));
    }

    // event = "start" | "pin" | "commission" | "event" NUMBER | "timer" NUMBER | "update" NAME ;
    // handler = "when" event block ;
    void ParseHandler() {
        // The "when" token is kept so a duplicate handler is reported at its start.
        const Token when = m_tok;
        Advance();
        Handler h;
        // The event word is captured before Accept consumes it. what then gains the code or name,
        // for the duplicate message.
        std::string what = std::string(m_tok.text);
        if (Accept("start"))
            h.kind = EventKind::Start;
        else if (Accept("pin"))
            h.kind = EventKind::Pin;
        else if (Accept("commission"))
            h.kind = EventKind::Commission;
        else if (Accept("event")) {
            h.kind = EventKind::Event;
            // The bounds make the cast to uint16 lossless.
            h.code = std::uint16_t(ExpectNumber(0, 0xFFFF, "an event code"));
            what += " " + std::to_string(h.code);
        } else if (Accept("timer")) {
            h.kind = EventKind::Timer;
            h.code = std::uint16_t(ExpectNumber(0, kTimerCount - 1, "a timer number"));
            what += " " + std::to_string(h.code);
        } else if (Accept("update")) {
            h.kind = EventKind::Update;
            // The code stored is the program's network variable index from UseNetworkVariable, not
            // the type-set index.
            const Token name = m_tok;
            if (name.kind != Tok::Name) Error(name, "expected a network variable, found " + Show(name));
            const int dv = FindDeviceVariable(name.text);
            if (dv < 0) Error(name, "'" + std::string(name.text) + "' is not a network variable");
            if (m_types.networkVariables[dv].direction != Direction::In)
                Error(name, "'" + std::string(name.text) +
                                "' is an output; only inputs are updated by the network");
            Advance();
            h.code = UseNetworkVariable(dv);
            what += " " + std::string(name.text);
        } else {
            Error(m_tok,
                  "expected an event (start, pin, commission, event, timer, update), found " + Show(m_tok));
        }
        // Handlers are keyed by (kind, code). Because an update's code is a stable per-name
        // program index, a second "when update" on the same variable is caught.
        if (auto it = m_handlerLines.find({int(h.kind), h.code}); it != m_handlerLines.end())
            Error(when, "'when " + what + "' is already handled at line " + std::to_string(it->second));
        m_handlerLines.emplace(std::make_pair(int(h.kind), h.code), when.line);
        // The entry is the offset of the block's first instruction. The kRet after the block ends
        // a handler that falls off its end.
        h.entry = Here();
        m_prog.handlers.push_back(h);
        ParseBlock();
        Emit(kRet);
    }

    // block = "{" { statement } "}" ;
    void ParseBlock() {
        // A block counts one nesting level. End is checked inside the loop because Is never
        // matches End, so without this check the loop would not stop at the end of input.
        Enter();
        Expect("{");
        while (!Is("}")) {
            if (m_tok.kind == Tok::End) Error(m_tok, "expected '}', found end of file");
            ParseStatement();
        }
        // This consumes the closing '}'.
        Advance();
        Leave();
    }

    // statement = assignment | if | while | send | timer | "return" ";" ;
    void ParseStatement() {
        // if, while, start and stop are left for their own parsers to consume, while send and
        // return are consumed here. In a statement, "start" always means starting a timer.
        if (Is("if")) return ParseIf();
        if (Is("while")) return ParseWhile();
        if (Accept("send")) return ParseSend();
        if (Is("start") || Is("stop")) return ParseTimer();
        if (Accept("return")) {
            Emit(kRet);
            return Expect(";");
        }
        // This gives a clearer message for the common mistake of declaring a variable inside a
        // handler.
        if (Is("var")) Error(m_tok, "variables are declared outside handlers");
        if (m_tok.kind == Tok::Name && !IsReserved(m_tok.text)) return ParseAssignment();
        Error(m_tok, "expected a statement, found " + Show(m_tok));
    }

    // assignment = NAME ( "=" | "+=" | "-=" ) expression ";" ;
    void ParseAssignment() {
        const Token name = m_tok;
        Advance();
        const Token op = m_tok;
        if (!Is("=") && !Is("+=") && !Is("-=")) Error(op, "expected '=', '+=' or '-=', found " + Show(op));
        Advance();
        Op store;
        std::uint16_t index;
        int type = 0;  // the type the value must have
        const Type* range = nullptr;
        // The target is resolved as a declared variable first, then as an output network variable.
        // type is the required type: 0 for variables and range outputs, the enumeration for
        // enumeration outputs. range is set only for range outputs.
        if (auto it = m_vars.find(name.text); it != m_vars.end()) {
            store = kStoreV, index = it->second.index;
        } else if (const int dv = FindDeviceVariable(name.text); dv >= 0) {
            if (m_types.networkVariables[dv].direction != Direction::Out)
                Error(name, "'" + std::string(name.text) + "' is an input and cannot be written");
            store = kStoreN, index = UseNetworkVariable(dv), type = ValueType(dv);
            if (type == 0) range = &m_types.types[m_types.networkVariables[dv].type];
        } else if (m_types.enumValues.count(name.text)) {
            Error(name, "'" + std::string(name.text) + "' is a constant and cannot be written");
        } else {
            Error(name, "unknown name " + Show(name));
        }
        // For "+=" and "-=", the current value is loaded before the expression. "x -= 3" therefore
        // computes x - 3, and only int targets allow it.
        if (op.text != "=") {
            if (type != 0) Error(op, "'" + std::string(op.text) + "' needs an int, not " + TypeName(type));
            Emit(store == kStoreV ? kLoadV : kLoadN, index);
        }
        const Token at = m_tok;
        const Value v = ParseExpression();
        if (op.text != "=") Emit(op.text == "+=" ? kAdd : kSub);
        // Types must match exactly. An enumeration value cannot go into an int variable, and an
        // int cannot go into an enumeration output.
        if (v.type != type)
            Error(at, "cannot assign " + TypeName(v.type) + " to '" + std::string(name.text) + "' of type " +
                          (range ? "'" + range->name + "'" : TypeName(type)));
        // Only a constant in a plain "=" is known at compile time. With a range of 0 to 100, "=
        // 150" is refused, but "+= 150" is not checked here.
        if (range && v.constant && op.text == "=" && (v.value < range->min || v.value > range->max))
            Error(at, std::to_string(v.value) + " is outside the range " + std::to_string(range->min) +
                          " to " + std::to_string(range->max) + " of type '" + range->name + "'");
        Emit(store, index);
        Expect(";");
    }

    // if = "if" expression block [ "else" ( if | block ) ] ;
    // An "else if" chain is one level however long it is, so it is walked
    // in a loop: each branch jumps to the end of the whole chain.
    void ParseIf() {
        // Layout for "if a {A} else if b {B} else {C}": a, JZ L1, A, JMP end, L1: b, JZ L2, B, JMP
        // end, L2: C, end. Every JMP in toEnd is patched at the end.
        Enter();
        std::vector<std::size_t> toEnd;
        for (;;) {
            // On later passes this consumes the "if" that follows "else", since the loop continues
            // only when Is("if").
            Advance();  // "if"
            Condition();
            const std::size_t skip = EmitJump(kJz);
            ParseBlock();
            if (!Accept("else")) {
                // With no else, the false jump lands just after the block.
                Patch(skip);
                break;
            }
            toEnd.push_back(EmitJump(kJmp));
            Patch(skip);
            if (!Is("if")) {
                ParseBlock();
                break;
            }
        }
        for (std::size_t at : toEnd) Patch(at);
        Leave();
    }

    // while = "while" expression block ;
    void ParseWhile() {
        // top is taken before the condition, so each pass re-evaluates it. The back jump to top
        // ends the body, and exit is patched to just after that jump.
        Advance();
        const std::uint32_t top = Here();
        Condition();
        const std::size_t exit = EmitJump(kJz);
        ParseBlock();
        Emit(kJmp, top);
        Patch(exit);
    }

    // A condition must be int. An enumeration value has to be compared before it can be tested.
    void Condition() {
        const Token at = m_tok;
        const Value v = ParseExpression();
        if (v.type != 0) Error(at, "a condition must be an int, not " + TypeName(v.type));
    }

    // send = "send" "event" expression ";" ;
    void ParseSend() {
        // The event code may be computed, and it is range-checked only when it is a constant.
        Expect("event");
        const Token at = m_tok;
        const Value v = ParseExpression();
        if (v.type != 0) Error(at, "an event code must be an int, not " + TypeName(v.type));
        if (v.constant && (v.value < 0 || v.value > 0xFFFF)) Error(at, "an event code must be 0 to 65535");
        Emit(kSend);
        Expect(";");
    }

    // timer = "start" "timer" NUMBER "after" expression ";"
    //       | "stop" "timer" NUMBER ";" ;
    void ParseTimer() {
        // The timer number must be a literal from 0 to kTimerCount-1. For start, the time
        // expression is pushed before kTimerStart.
        const bool start = Is("start");
        Advance();
        Expect("timer");
        const auto timer = std::uint32_t(ExpectNumber(0, kTimerCount - 1, "a timer number"));
        if (start) {
            Expect("after");
            const Token at = m_tok;
            const Value v = ParseExpression();
            if (v.type != 0) Error(at, "a time must be an int, not " + TypeName(v.type));
            Emit(kTimerStart, timer);
        } else {
            Emit(kTimerStop, timer);
        }
        Expect(";");
    }

    // expression = and { "or" and } ;
    Value ParseExpression() {
        // A lone operand is returned as it is, keeping its type and constancy. Any "or" turns the
        // result into a non-constant 0 or 1.
        Value left = ParseAnd();
        if (!Is("or")) return left;
        std::vector<std::size_t> toTrue;
        Token op;
        while (Is("or")) {
            op = m_tok;
            Advance();
            // Each operand left of an "or" is checked here, and the last one after the loop.
            RequireInt(op, left);
            toTrue.push_back(EmitJump(kJnz));
            left = ParseAnd();
        }
        RequireInt(op, left);
        // The last operand gets its own JNZ, and Boolean then builds the 0 or 1 tail.
        Boolean(EmitJump(kJnz), toTrue, 1);
        return Value{};
    }

    // and = comparison { "and" comparison } ;
    Value ParseAnd() {
        Value left = ParseComparison();
        if (!Is("and")) return left;
        std::vector<std::size_t> toFalse;
        Token op;
        while (Is("and")) {
            op = m_tok;
            Advance();
            RequireInt(op, left);
            toFalse.push_back(EmitJump(kJz));
            left = ParseComparison();
        }
        RequireInt(op, left);
        Boolean(EmitJump(kJz), toFalse, 0);
        return Value{};
    }

    // The tail of "and" and "or": jumps taken give `taken`, falling through gives the other.
    void Boolean(std::size_t last, std::vector<std::size_t>& jumps, int taken) {
        // Trace for "a or b": a, JNZ T, b, JNZ T, PUSH 0, JMP E, T: PUSH 1, E:. Every jump into T
        // arrives without the fall-through constant on the stack.
        jumps.push_back(last);
        EmitConstant(1 - taken);
        const std::size_t end = EmitJump(kJmp);
        for (std::size_t j : jumps) Patch(j);
        // The static depth is lowered so the two paths merge at the same height, one value above
        // where the operands started.
        --m_depth;  // the other path arrives here without the constant
        EmitConstant(taken);
        Patch(end);
    }

    void RequireInt(const Token& op, const Value& v) {
        if (v.type != 0) Error(op, "'" + std::string(op.text) + "' needs an int, not " + TypeName(v.type));
    }

    // comparison = sum [ ( "==" | "!=" | "<" | "<=" | ">" | ">=" ) sum ] ;
    Value ParseComparison() {
        // Only one comparison is parsed, so "a < b < c" leaves the second "<" for the caller,
        // where it is reported as unexpected. Because the lexer already made "<=" one token, "<"
        // listed before "<=" never matches it.
        const Value left = ParseSum();
        static const std::pair<std::string_view, Op> kOps[] = {{"==", kEq}, {"!=", kNe}, {"<", kLt},
                                                               {"<=", kLe}, {">", kGt},  {">=", kGe}};
        for (auto [text, op] : kOps) {
            if (!Is(text)) continue;
            const Token at = m_tok;
            Advance();
            const Value right = ParseSum();
            // "==" and "!=" accept any two values of the same type, including two of one
            // enumeration. Ordering comparisons need ints.
            if (op == kEq || op == kNe) {
                if (left.type != right.type)
                    Error(at, "cannot compare " + TypeName(left.type) + " with " + TypeName(right.type));
            } else {
                RequireInt(at, left);
                RequireInt(at, right);
            }
            Emit(op);
            return Value{};
        }
        return left;
    }

    // sum = term { ( "+" | "-" ) term } ;
    Value ParseSum() {
        // The loop makes "+" and "-" left-associative, so a - b - c is (a - b) - c.
        Value left = ParseTerm();
        while (Is("+") || Is("-")) {
            const Token at = m_tok;
            Advance();
            const Value right = ParseTerm();
            RequireInt(at, left);
            RequireInt(at, right);
            Emit(at.text == "+" ? kAdd : kSub);
            left = Value{};
        }
        return left;
    }

    // term = unary { ( "*" | "/" | "%" ) unary } ;
    Value ParseTerm() {
        Value left = ParseUnary();
        while (Is("*") || Is("/") || Is("%")) {
            const Token at = m_tok;
            Advance();
            const Value right = ParseUnary();
            RequireInt(at, left);
            RequireInt(at, right);
            // Only a constant zero divisor is caught, as in "x / 0" or "x / -0". "x / y" is not
            // checked at compile time.
            if (at.text != "*" && right.constant && right.value == 0) Error(at, "division by zero");
            Emit(at.text == "*" ? kMul : at.text == "/" ? kDiv : kMod);
            left = Value{};
        }
        return left;
    }

    // unary = ( "-" | "not" ) unary | primary ;
    Value ParseUnary() {
        if (Is("-") || Is("not")) {
            const Token op = m_tok;
            Advance();
            // A "-" directly before a number folds into one constant. Since the lexer allows a
            // magnitude of up to 2^31, "-2147483648" yields INT32_MIN, which goes through the
            // constant table.
            if (op.text == "-" && m_tok.kind == Tok::Number) {
                // A negative literal, so that -2147483648 can be written.
                const std::int64_t v = -m_tok.value;
                Advance();
                EmitConstant(v);
                return Value{0, true, v};
            }
            // Chains like "- - - x" recurse, so each level counts as nesting.
            Enter();
            const Value v = ParseUnary();
            Leave();
            RequireInt(op, v);
            Emit(op.text == "-" ? kNeg : kNot);
            return Value{};
        }
        return ParsePrimary();
    }

    // primary = NUMBER | NAME | "(" expression ")" ;
    Value ParsePrimary() {
        const Token t = m_tok;
        if (t.kind == Tok::Number) {
            // Only 2147483648 can get here; it is accepted only through the negative-literal path
            // in ParseUnary.
            if (t.value > INT32_MAX) Error(t, "number is too large");
            Advance();
            EmitConstant(t.value);
            return Value{0, true, t.value};
        }
        if (Accept("(")) {
            Enter();
            const Value v = ParseExpression();
            Expect(")");
            Leave();
            return v;
        }
        if (t.kind != Tok::Name || IsReserved(t.text)) Error(t, "expected an expression, found " + Show(t));
        Advance();
        // Names are resolved as variables first, then network variables, then enumeration values.
        // Variables load as non-constant ints, and enumeration values are typed constants.
        if (auto it = m_vars.find(t.text); it != m_vars.end()) {
            Emit(kLoadV, it->second.index);
            return Value{};
        }
        if (const int dv = FindDeviceVariable(t.text); dv >= 0) {
            Emit(kLoadN, UseNetworkVariable(dv));
            return Value{ValueType(dv), false, 0};
        }
        if (auto e = m_types.enumValues.find(t.text); e != m_types.enumValues.end()) {
            EmitConstant(e->second.second);
            return Value{e->second.first, true, e->second.second};
        }
        // Error never returns, so no value is needed after it.
        Error(t, "unknown name " + Show(t));
    }

    struct VarInfo {
        std::uint16_t index;
        int line;
    };

    // This is a view, so the caller's source must outlive the Compiler.
    std::string_view m_src;
    std::string m_file;
    const TypeSet& m_types;
    std::size_t m_pos = 0;
    int m_line = 1, m_col = 1;
    // This is the one-token lookahead that every parse function inspects.
    Token m_tok;
    int m_nesting = 0;
    // This is the stack height the emitted code has at the current point. Emit updates it, and
    // Boolean adjusts it where two paths join.
    int m_depth = 0;
    Program m_prog;
    Diagnostic m_error;
    // std::less<> lets string_view token texts be looked up without building a string.
    std::map<std::string, VarInfo, std::less<>> m_vars;
    std::map<int, std::uint16_t> m_nvIndex;
    // Maps a value to its index in the constant table, so each value is stored once.
    std::map<std::int32_t, std::uint32_t> m_constants;
    // Maps (kind, code) to the line of the first handler, for duplicate messages.
    std::map<std::pair<int, int>, int> m_handlerLines;
};

}  // namespace

// Each call builds a fresh Compiler, so no state carries over between compilations.
CompileResult Compile(std::string_view source, const std::string& file, const TypeSet& types) {
    return Compiler(source, file, types).Run();
}

}  // namespace qpicg
