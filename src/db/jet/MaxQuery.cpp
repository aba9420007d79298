#include "db/jet/MaxQuery.h"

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

struct Token {
    enum Kind { Word, Bracketed, Open, Close } kind;
    std::string text;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, digits and underscore; bytes of non-ASCII characters count as
// letters. Plain ASCII tests: the query is parsed once per table, and the
// library's calls, which ask the locale, cost more than the rest of it.
bool IsWordChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_';
}

// The keywords are ASCII lower case.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::vector<Token> Tokenize(const std::string& text) {
    std::vector<Token> tokens;
    tokens.reserve(9);  // as many as the one query has
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (IsBlank(c)) {
            ++at;
        } else if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? Token::Open : Token::Close, {}});
            ++at;
        } else if (c == '[') {
            std::string name;
            for (++at;; ++at) {
                if (at >= text.size()) SyntaxError();
                if (text[at] == ']') {
                    if (at + 1 < text.size() && text[at + 1] == ']') {
                        name.push_back(']');
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
                if (static_cast<unsigned char>(text[at]) < 0x20) SyntaxError();
                name.push_back(text[at]);
            }
            if (name.empty()) SyntaxError();
            tokens.push_back({Token::Bracketed, std::move(name)});
        } else if (IsWordChar(c)) {
            const std::size_t start = at;
            while (at < text.size() && IsWordChar(text[at])) ++at;
            tokens.push_back({Token::Word, text.substr(start, at - start)});
        } else {
            SyntaxError();
        }
    }
    return tokens;
}

bool IsKeyword(const Token& token, const char* keyword) {
    if (token.kind != Token::Word) return false;
    std::size_t n = 0;
    for (; keyword[n] != '\0'; ++n)
        if (n >= token.text.size() || AsciiLower(token.text[n]) != keyword[n])
            return false;
    return n == token.text.size();
}

std::string Name(const Token& token) {
    if (token.kind == Token::Bracketed) return token.text;
    if (token.kind != Token::Word) SyntaxError();
    for (const char* keyword : {"select", "max", "as", "from"})
        if (IsKeyword(token, keyword)) SyntaxError();
    if (token.text[0] >= '0' && token.text[0] <= '9') SyntaxError();
    return token.text;
}

}  // namespace

MaxQuery ParseMaxQuery(const std::string& text) {
    const std::vector<Token> t = Tokenize(text);
    if (t.size() != 9) SyntaxError();
    if (!IsKeyword(t[0], "select") || !IsKeyword(t[1], "max") || t[2].kind != Token::Open ||
        t[4].kind != Token::Close || !IsKeyword(t[5], "as") || !IsKeyword(t[7], "from"))
        SyntaxError();
    return MaxQuery{Name(t[3]), Name(t[6]), Name(t[8])};
}

std::optional<std::int32_t> ColumnMaximum(const PageFile& file, const Layout& layout, const TableDefinition& table,
                                          const ColumnDefinition& column, ScanBuffers* buffers) {
    if (column.type != kByte && column.type != kInt16 && column.type != kInt32)
        throw Error(errc::TypeMismatch, "Type mismatch: the maximum is supported for integer columns only.");
    return TableScan(file, layout, table, TableScan::kMaxTargets, TableScan::kAheadAfterRuns, buffers)
        .IntegerMaximum(column);
}

}  // namespace pelmora::jet
