#include "db/jet/MaxQuery.h"

#include <array>
#include <cstdint>
#include <string_view>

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

// A token as a stretch of the text: only the query's three names are copied
// out.
struct Token {
    enum Kind { Word, Bracketed, Open, Close } kind;
    std::size_t begin = 0;  // Bracketed: inside the brackets
    std::size_t end = 0;
    bool doubled = false;  // Bracketed: holds "]]"
};

// What each byte may be in the query's text, looked up once per byte.
// Bytes of non-ASCII characters count as letters.
enum CharClass : std::uint8_t { kOther, kBlank, kWordChar, kOpen, kClose, kBracket };

constexpr std::array<CharClass, 256> MakeClasses() {
    std::array<CharClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            classes[c] = kWordChar;
    }
    classes[' '] = classes['\t'] = classes['\r'] = classes['\n'] = kBlank;
    classes['('] = kOpen;
    classes[')'] = kClose;
    classes['['] = kBracket;
    return classes;
}

constexpr std::array<CharClass, 256> kClasses = MakeClasses();

CharClass ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The keywords are ASCII lower case.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

constexpr std::size_t kQueryTokens = 9;

// The tokens of the one query, which has 9: more is a syntax error.
std::size_t Tokenize(const std::string& text, Token (&tokens)[kQueryTokens]) {
    std::size_t count = 0;
    const char* const base = text.data();
    const char* const end = base + text.size();
    for (const char* at = base; at < end;) {
        const CharClass kind = ClassOf(*at);
        if (kind == kBlank) {
            ++at;
            continue;
        }
        if (count == kQueryTokens) SyntaxError();
        Token& token = tokens[count++];
        const std::size_t start = static_cast<std::size_t>(at - base);
        if (kind == kOpen || kind == kClose) {
            token = {kind == kOpen ? Token::Open : Token::Close, start, start + 1};
            ++at;
        } else if (kind == kBracket) {
            token = {Token::Bracketed, start + 1, start + 1};
            for (++at;; ++at) {
                if (at >= end) SyntaxError();
                if (*at == ']') {
                    if (at + 1 < end && at[1] == ']') {
                        token.doubled = true;
                        ++at;
                        continue;
                    }
                    token.end = static_cast<std::size_t>(at - base);
                    ++at;
                    break;
                }
                if (static_cast<unsigned char>(*at) < 0x20) SyntaxError();
            }
            if (token.end == token.begin) SyntaxError();
        } else if (kind == kWordChar) {
            do ++at;
            while (at < end && ClassOf(*at) == kWordChar);
            token = {Token::Word, start, static_cast<std::size_t>(at - base)};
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
    using namespace std::string_view_literals;
    for (const std::string_view keyword : {"select"sv, "max"sv, "as"sv, "from"sv})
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
