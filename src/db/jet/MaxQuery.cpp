#include "db/jet/MaxQuery.h"

#include <string_view>
#include <vector>

#include "core/Error.h"
#include "db/jet/TableScan.h"

namespace pelmora::jet {

namespace {

// The text is not echoed: the caller may have built it from anything.
[[noreturn]] void SyntaxError() {
    throw Error(errc::QuerySyntax,
                "Syntax error in query expression. The only query supported is "
                "Select max(<column>) as <alias> from <table>.");
}

// A token as a stretch of the text: the query is parsed once per table, and
// only its three names are copied out.
struct Token {
    enum Kind { Word, Bracketed, Open, Close } kind;
    std::size_t begin = 0;  // Bracketed: inside the brackets
    std::size_t end = 0;
    bool doubled = false;  // Bracketed: holds "]]"
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, digits and underscore; bytes of non-ASCII characters count as
// letters. Plain ASCII tests: the library's calls, which ask the locale,
// cost more than the rest of the parse.
bool IsWordChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_';
}

// The keywords are ASCII lower case.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

constexpr std::size_t kQueryTokens = 9;

// The tokens of the one query, which has 9: more is a syntax error.
std::size_t Tokenize(const std::string& text, Token (&tokens)[kQueryTokens]) {
    std::size_t count = 0;
    const auto add = [&](Token token) {
        if (count == kQueryTokens) SyntaxError();
        tokens[count++] = token;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (IsBlank(c)) {
            ++at;
        } else if (c == '(' || c == ')') {
            add({c == '(' ? Token::Open : Token::Close, at, at + 1});
            ++at;
        } else if (c == '[') {
            Token name{Token::Bracketed, at + 1, at + 1};
            for (++at;; ++at) {
                if (at >= text.size()) SyntaxError();
                if (text[at] == ']') {
                    if (at + 1 < text.size() && text[at + 1] == ']') {
                        name.doubled = true;
                        ++at;
                        continue;
                    }
                    name.end = at;
                    ++at;
                    break;
                }
                if (static_cast<unsigned char>(text[at]) < 0x20) SyntaxError();
            }
            if (name.end == name.begin) SyntaxError();
            add(name);
        } else if (IsWordChar(c)) {
            const std::size_t start = at;
            while (at < text.size() && IsWordChar(text[at])) ++at;
            add({Token::Word, start, at});
        } else {
            SyntaxError();
        }
    }
    return count;
}

bool IsKeyword(const std::string& text, const Token& token, std::string_view keyword) {
    if (token.kind != Token::Word || token.end - token.begin != keyword.size()) return false;
    for (std::size_t n = 0; n < keyword.size(); ++n)
        if (AsciiLower(text[token.begin + n]) != keyword[n]) return false;
    return true;
}

std::string Name(const std::string& text, const Token& token) {
    if (token.kind == Token::Bracketed) {
        if (!token.doubled) return text.substr(token.begin, token.end - token.begin);
        std::string name;
        name.reserve(token.end - token.begin);
        for (std::size_t at = token.begin; at < token.end; ++at) {
            name.push_back(text[at]);
            if (text[at] == ']') ++at;  // "]]" stands for "]"
        }
        return name;
    }
    if (token.kind != Token::Word) SyntaxError();
    for (const char* keyword : {"select", "max", "as", "from"})
        if (IsKeyword(text, token, keyword)) SyntaxError();
    if (text[token.begin] >= '0' && text[token.begin] <= '9') SyntaxError();
    return text.substr(token.begin, token.end - token.begin);
}

}  // namespace

MaxQuery ParseMaxQuery(const std::string& text) {
    Token t[kQueryTokens];
    if (Tokenize(text, t) != kQueryTokens) SyntaxError();
    if (!IsKeyword(text, t[0], "select") || !IsKeyword(text, t[1], "max") || t[2].kind != Token::Open ||
        t[4].kind != Token::Close || !IsKeyword(text, t[5], "as") || !IsKeyword(text, t[7], "from"))
        SyntaxError();
    return MaxQuery{Name(text, t[3]), Name(text, t[6]), Name(text, t[8])};
}

std::optional<std::int32_t> ColumnMaximum(const PageFile& file, const Layout& layout, const TableDefinition& table,
                                          const ColumnDefinition& column, ScanBuffers* buffers) {
    if (column.type != kByte && column.type != kInt16 && column.type != kInt32)
        throw Error(errc::TypeMismatch, "Type mismatch: the maximum is supported for integer columns only.");
    return TableScan(file, layout, table, TableScan::kMaxTargets, TableScan::kAheadAfterRuns, buffers)
        .IntegerMaximum(column);
}

}  // namespace pelmora::jet
