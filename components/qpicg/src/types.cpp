// Type files: line statements "qpl-types 1", "type ...", "nv ...".
#include <algorithm>
#include <filesystem>

#include "files.h"
#include "names.h"
#include "qpicg/compiler.h"

namespace qpicg {

namespace {

// Words that may not name an enumeration value or a network variable; the search is linear, so the
// order does not matter.
constexpr std::string_view kReserved[] = {"after", "and",    "commission", "else",   "event", "if",    "int",
                                          "not",   "or",     "pin",        "return", "send",  "start", "stop",
                                          "timer", "update", "var",        "when",   "while"};

struct Word {
    std::string_view text;
    // One-based position of the word's first character in its line, where a tab counts as one
    // column.
    int column;
};

// Accepts an optional '-' and then decimal digits, or "0x"/"0X" with at least one hex digit; a
// bare "0x" stays decimal and fails at the 'x'.
bool ParseInt(std::string_view s, std::int32_t* out) {
    bool neg = false;
    if (!s.empty() && s[0] == '-') neg = true, s.remove_prefix(1);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s.remove_prefix(2);
    if (s.empty()) return false;
    std::int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        // The limit is 2^31 so that "-2147483648" fits, and checking after each digit keeps v far
        // from int64 overflow.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    // This rejects the positive case, so "2147483648" fails while "-0x80000000" yields INT32_MIN.
    if (v > INT32_MAX) return false;
    *out = std::int32_t(v);
    return true;
}

}  // namespace

bool IsName(std::string_view s) {
    // The length limit and the character classes both come from outside this file, so type files
    // and sources follow the same naming rule.
    if (s.empty() || s.size() > qpx::kMaxNameLength || !IsNameStart(s[0])) return false;
    return std::all_of(s.begin(), s.end(), IsNameChar);
}

bool IsReserved(std::string_view s) {
    return std::find(std::begin(kReserved), std::end(kReserved), s) != std::end(kReserved);
}

std::string Diagnostic::Text() const {
    if (line == 0) return file + ": " + message;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

TypeSet::TypeSet() {
    // "int" always sits at index 0, so a type file that defines "int" fails as a duplicate.
    Type t;
    t.name = "int";
    types.push_back(t);
}

// Returns the index used as the type's identity in network variables and enumeration values, or -1
// when the name is unknown.
int TypeSet::FindType(std::string_view name) const {
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].name == name) return int(i);
    return -1;
}

// Appends to *ts, which may already hold types from earlier files. On failure the set keeps
// whatever was added before the error, including an enumeration type with only some of its values.
bool ParseTypes(std::string_view text, const std::string& file, TypeSet* ts, Diagnostic* error) {
    int lineNo = 0;
    bool header = false;
    auto fail = [&](int column, std::string message) {
        *error = Diagnostic{file, lineNo, column, std::move(message)};
        return false;
    };
    // A new name of the program's name space: network variables and enumeration values.
    auto checkNew = [&](const Word& w) {
        if (!IsName(w.text)) return fail(w.column, "'" + std::string(w.text) + "' is not a name");
        if (IsReserved(w.text)) return fail(w.column, "'" + std::string(w.text) + "' is a reserved word");
        if (ts->enumValues.count(w.text))
            return fail(w.column, "'" + std::string(w.text) + "' is already a value of type '" +
                                      ts->types[ts->enumValues.find(w.text)->second.first].name + "'");
        for (const auto& nv : ts->networkVariables)
            if (nv.name == w.text)
                return fail(w.column, "'" + std::string(w.text) + "' is already a network variable");
        return true;
    };
    std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Accepts CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<Word> w;
        // Splits on spaces and tabs; '#' ends the line even inside a word, so "abc#x" yields the
        // single word "abc".
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ' || line[i] == '\t') {
                ++i;
                continue;
            }
            if (line[i] == '#') break;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '#') ++j;
            w.push_back({line.substr(i, j - i), int(i + 1)});
            i = j;
        }
        if (w.empty()) continue;
        // Reports the first surplus word, so "nv a int in x" points at "x".
        auto tooMany = [&](std::size_t n) {
            return w.size() > n ? fail(w[n].column, "unexpected '" + std::string(w[n].text) +
                                                        "' at the end of the statement")
                                : true;
        };
        // The first line that holds any word must be exactly "qpl-types 1"; blank and comment-only
        // lines may come before it.
        if (!header) {
            if (w.size() != 2 || w[0].text != "qpl-types" || w[1].text != "1")
                return fail(w[0].column, "expected the header 'qpl-types 1'");
            header = true;
            continue;
        }
        if (w[0].text == "type") {
            if (w.size() < 3)
                return fail(w[0].column, "expected 'type NAME range MIN MAX' or 'type NAME enum VALUES'");
            if (!IsName(w[1].text))
                return fail(w[1].column, "'" + std::string(w[1].text) + "' is not a name");
            if (ts->FindType(w[1].text) >= 0)
                return fail(w[1].column, "type '" + std::string(w[1].text) + "' is already defined");
            Type t;
            t.name = std::string(w[1].text);
            if (w[2].text == "range") {
                if (w.size() < 5) return fail(w[2].column, "expected 'range MIN MAX'");
                if (!ParseInt(w[3].text, &t.min))
                    return fail(w[3].column, "'" + std::string(w[3].text) + "' is not a 32-bit integer");
                if (!ParseInt(w[4].text, &t.max))
                    return fail(w[4].column, "'" + std::string(w[4].text) + "' is not a 32-bit integer");
                // MIN equal to MAX is allowed and gives a one-value range.
                if (t.min > t.max) return fail(w[3].column, "the range is empty");
                if (!tooMany(5)) return false;
                ts->types.push_back(t);
            } else if (w[2].text == "enum") {
                t.kind = Type::Kind::Enum;
                if (w.size() < 4) return fail(w[2].column, "an enumeration needs at least one value");
                // The type is added before its values are parsed so that each value's entry in
                // enumValues can carry this index.
                const int index = int(ts->types.size());
                ts->types.push_back(t);
                for (std::size_t i = 3; i < w.size(); ++i) {
                    // Splits at the first '=', so "A=1=2" fails on the value "1=2", and "=5" fails
                    // in checkNew as an empty name.
                    const std::size_t eq = w[i].text.find('=');
                    std::int32_t v;
                    if (eq == std::string_view::npos || !ParseInt(w[i].text.substr(eq + 1), &v))
                        return fail(w[i].column,
                                    "expected NAME=VALUE, found '" + std::string(w[i].text) + "'");
                    const Word name{w[i].text.substr(0, eq), w[i].column};
                    if (!checkNew(name)) return false;
                    ts->types[index].values.emplace_back(std::string(name.text), v);
                    // Because each value is registered at once, a repeated name within the same
                    // enumeration is caught by checkNew.
                    ts->enumValues.emplace(std::string(name.text), std::make_pair(index, v));
                }
            } else {
                return fail(w[2].column,
                            "expected 'range' or 'enum', found '" + std::string(w[2].text) + "'");
            }
        } else if (w[0].text == "nv") {
            if (w.size() < 4) return fail(w[0].column, "expected 'nv NAME TYPE in' or 'nv NAME TYPE out'");
            if (!checkNew(w[1])) return false;
            DeviceVariable nv;
            nv.name = std::string(w[1].text);
            // The type must already exist: "int", an earlier line, or a file that sorts earlier in
            // the folder.
            nv.type = ts->FindType(w[2].text);
            if (nv.type < 0) return fail(w[2].column, "unknown type '" + std::string(w[2].text) + "'");
            if (w[3].text == "in")
                nv.direction = qpx::Direction::In;
            else if (w[3].text == "out")
                nv.direction = qpx::Direction::Out;
            else
                return fail(w[3].column, "expected 'in' or 'out', found '" + std::string(w[3].text) + "'");
            if (!tooMany(4)) return false;
            ts->networkVariables.push_back(nv);
        } else {
            return fail(w[0].column, "unknown statement '" + std::string(w[0].text) + "'");
        }
    }
    if (!header) {
        lineNo = std::max(lineNo, 1);
        return fail(1, "expected the header 'qpl-types 1'");
    }
    return true;
}

bool IsTypeFileName(std::string_view name) {
    constexpr std::string_view kExt = ".qpt";
    // The name needs at least one character before the extension, so ".qpt" alone is not a type
    // file; the match ignores case, so "A.QPT" counts.
    if (name.size() <= kExt.size()) return false;
    const std::string_view ext = name.substr(name.size() - kExt.size());
    for (std::size_t i = 0; i < kExt.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kExt[i]) return false;
    }
    return true;
}

bool LoadTypeFolder(const std::string& folder, TypeSet* ts, Diagnostic* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    // The loop stops at the first error, whether opening or advancing, and the error is reported
    // instead of a partial list.
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec))
        if (IsTypeFileName(Utf8(it->path().filename()))) files.push_back(it->path());
    if (ec) {
        *error = Diagnostic{folder, 0, 0, "cannot read the type folder: " + ec.message()};
        return false;
    }
    // Sorting fixes the order across platforms, and later files may use types and names defined in
    // earlier ones.
    std::sort(files.begin(), files.end());
    // Whatever is named as a type file must be one: a link to nothing, a
    // folder or a FIFO in its place is reported, not skipped or waited on.
    for (const fs::path& p : files) {
        const std::string name = Utf8(p);
        std::string text, why;
        if (!ReadWholeFile(name, &text, &why)) {
            *error = Diagnostic{name, 0, 0, "cannot read the type file: " + why};
            return false;
        }
        // ParseTypes has already filled *error with the file's own line and column.
        if (!ParseTypes(text, name, ts, error)) return false;
    }
    return true;
}

}  // namespace qpicg
