#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

// Code page 1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one code point; malformed input gives U+FFFD and moves on by one byte.
char32_t NextCodePoint(const std::string& s, std::size_t& at) {
    const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(s[n]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > s.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int n = 1; n < length; ++n) {
        if ((byte(at + n) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = c << 6 | (byte(at + n) & 0x3F);
    }
    at += length;
    return c;
}

// Simple case folding for the scripts names are written in: Latin, Greek,
// Cyrillic. Jet's own comparison follows its sort order; for the names a
// database holds these agree.
char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        if (c == 0x178) return 0xFF;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

char16_t FromCodePage1252(std::uint8_t c) {
    if (c >= 0x80 && c < 0xA0) return kHigh1252[c - 0x80];
    return c;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t n = 0; n < text.size(); ++n) {
        char32_t c = text[n];
        if (c >= 0xD800 && c < 0xDC00 && n + 1 < text.size() && text[n + 1] >= 0xDC00 && text[n + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[n + 1] - 0xDC00);
            ++n;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = NextCodePoint(text, at);
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

namespace {

// Calls unit(c) for each UTF-16 unit of stored text until it returns
// false; false then. The compressed form: FF FE, then runs of one byte per
// character (high byte zero) and of plain UCS-2, each 00 byte switching
// between the two.
template <typename Unit>
bool ForEachUnit(Bytes stored, Unit&& unit) {
    if (stored.size() >= 2 && stored.U8(0) == 0xFF && stored.U8(1) == 0xFE) {
        bool compressed = true;
        std::size_t n = 2;
        while (n < stored.size()) {
            if (stored.U8(n) == 0) {
                compressed = !compressed;
                ++n;
            } else if (compressed) {
                if (!unit(static_cast<char16_t>(stored.U8(n)))) return false;
                ++n;
            } else {
                if (n + 1 >= stored.size()) break;  // a stray last byte carries no character
                if (!unit(static_cast<char16_t>(stored.U16(n)))) return false;
                n += 2;
            }
        }
        return true;
    }
    for (std::size_t n = 0; n + 1 < stored.size(); n += 2)
        if (!unit(static_cast<char16_t>(stored.U16(n)))) return false;
    return true;
}

}  // namespace

std::string DecodeText(Bytes stored, TextEncoding encoding) {
    std::u16string text;
    if (encoding == TextEncoding::CodePage1252) {
        for (std::size_t n = 0; n < stored.size(); ++n) text.push_back(FromCodePage1252(stored.U8(n)));
        return Utf16ToUtf8(text);
    }
    // Most stored names are ASCII: those go straight into the result,
    // without a UTF-16 string between (a catalog of 8,000 tables decodes
    // 16,000 names); at the first other character, the general decoding.
    std::string ascii;
    ascii.reserve(stored.size());
    const bool allAscii = ForEachUnit(stored, [&](char16_t c) {
        if (c >= 0x80) return false;
        ascii.push_back(static_cast<char>(c));
        return true;
    });
    if (allAscii) return ascii;
    ForEachUnit(stored, [&](char16_t c) {
        text.push_back(c);
        return true;
    });
    return Utf16ToUtf8(text);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a == b) return true;  // the usual case: the name as the definition spells it
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

std::string FoldedName(const std::string& name) {
    // Most names are ASCII, whose folding is A-Z alone: no decoding then,
    // and one pass that copies and folds.
    std::string folded(name.size(), '\0');
    bool ascii = true;
    for (std::size_t n = 0; n < name.size(); ++n) {
        const char c = name[n];
        ascii &= static_cast<unsigned char>(c) < 0x80;
        folded[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    if (ascii) return folded;
    folded.clear();
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) AppendUtf8(folded, FoldCase(NextCodePoint(name, i)));
    return folded;
}

}  // namespace pelmora::jet
