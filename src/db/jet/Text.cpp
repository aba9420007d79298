#include "db/jet/Text.h"

#include "db/jet/CodePage.h"

namespace pelmora::jet {

namespace {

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

// Simple case folding of the letters the code pages of Jet 3 text hold:
// Latin, Greek, Cyrillic, and the full-width Latin, Roman numerals and
// circled letters of the East Asian ones. Jet's own comparison follows its
// sort order; for the names a database holds these agree.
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
    if (c == 0x1A0 || c == 0x1AF) return c + 1;  // Vietnamese O and U with horn
    if (c >= 0x386 && c <= 0x3CF) {
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if (c == 0x3C2) return 0x3C3;  // final sigma
        return c;
    }
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c : c + 1;
    if (c == 0x2126) return 0x3C9;  // ohm sign: omega
    if (c == 0x212B) return 0xE5;   // angstrom sign: a with ring
    if (c >= 0x2160 && c <= 0x216F) return c + 16;
    if (c >= 0x24B6 && c <= 0x24CF) return c + 26;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

}  // namespace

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
    if (encoding.codePage != nullptr) {
        DecodeCodePage(*encoding.codePage, stored, text);
        return Utf16ToUtf8(text);
    }
    // Most stored names are ASCII: those go straight into the result,
    // without a UTF-16 string between (a catalog of 8,000 tables decodes
    // 16,000 names); at the first other character, the general decoding.
    // Each character takes a stored byte at least: written through a
    // pointer, without push_back's check for room each time, and a name
    // into a buffer on the stack, so that the result is made at its size.
    char local[128];
    std::string longer;
    char* out = local;
    if (stored.size() > sizeof local) {
        longer.resize(stored.size());
        out = longer.data();
    }
    std::size_t length = 0;
    const bool allAscii = ForEachUnit(stored, [&](char16_t c) {
        if (c >= 0x80) return false;
        out[length++] = static_cast<char>(c);
        return true;
    });
    if (allAscii) {
        if (out == local) return std::string(local, length);
        longer.resize(length);
        return longer;
    }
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
