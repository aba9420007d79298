// Jet 3 text in the code page its header names: the words of each code page,
// what malformed double-byte text becomes, and the name comparison over the
// letters these code pages hold. The same tests run under Wine, so the
// decoding is shown to be the same on both platforms.
#include <gtest/gtest.h>

#include <vector>

#include "db/jet/CodePage.h"
#include "db/jet/Text.h"

namespace pelmora::test {
namespace {

std::string Decode(std::uint16_t number, const std::vector<std::uint8_t>& stored) {
    const jet::CodePage* codePage = jet::FindCodePage(number);
    if (codePage == nullptr) {
        ADD_FAILURE() << "no table for code page " << number;
        return "";
    }
    return jet::DecodeText(jet::Bytes(stored.data(), stored.size()), jet::TextEncoding{codePage});
}

TEST(CodePage, DecodesTheWordsOfEachCodePage) {
    const struct {
        std::uint16_t number;
        std::vector<std::uint8_t> stored;
        const char* expected;
    } cases[] = {
        {874, {0xB5, 0xD2, 0xC3, 0xD2, 0xA7}, "ตาราง"},
        {932, {0x83, 0x65, 0x81, 0x5B, 0x83, 0x75, 0x83, 0x8B}, "テーブル"},
        {932, {0xB1, 0xBB, 'A'}, "ｱｻA"},  // half-width katakana: single bytes
        {936, {0xB1, 0xED, 0xB8, 0xF1}, "表格"},
        {936, {0x80}, "€"},
        {949, {0xC7, 0xA5, 0xB0, 0xA1}, "표가"},
        {950, {0xAA, 0xED, 0xAE, 0xE6}, "表格"},
        {1250, {0xA3, 0xF3, 0x64, 0x9F}, "Łódź"},
        {1251, {0xD2, 0xE0, 0xE1, 0xEB, 0xE8, 0xF6, 0xE0}, "Таблица"},
        {1251, {0xA5, 0xB4, 0x9F, 0xFF}, "Ґґџя"},
        {1252, {0x47, 0x72, 0xF6, 0xDF, 0x65, 0x80, 0x9F}, "Größe€Ÿ"},
        {1253, {0xD0, 0xDF, 0xED, 0xE1, 0xEA, 0xE1, 0xF2}, "Πίνακας"},
        {1254, {0xDD, 0xFE, 0xE7, 0x69}, "İşçi"},
        {1255, {0xE8, 0xE1, 0xEC, 0xE4, 0xCA}, "טבלה\u05BA"},
        {1256, {0xCC, 0xCF, 0xE6, 0xE1}, "جدول"},
        {1257, {0xC0, 0xFE, 0x75, 0x6F, 0x6C, 0x61, 0x73}, "Ąžuolas"},
        {1258, {0xD0, 0xF5, 0x6E}, "Đơn"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.number, c.stored), c.expected) << "code page " << c.number;
}

// Never a failure: what stands for no character becomes U+FFFD, and an
// ASCII byte is never lost to a broken pair before it.
TEST(CodePage, MalformedTextBecomesReplacementCharacters) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::uint16_t number;
        std::vector<std::uint8_t> stored;
        std::string expected;
    } cases[] = {
        {"a lead byte at the end", 932, {'a', 0x83}, "a\uFFFD"},
        {"a lead byte before a byte that cannot trail", 932, {0x83, ' ', 'b'}, "\uFFFD b"},
        {"a lead byte before a zero", 950, {0xAA, 0x00, 'x'}, "\uFFFD\0x"s},
        {"an ASCII trail byte in a pair without a character", 932, {0x85, 'A', 'B'}, "\uFFFDAB"},
        {"a pair without a character", 932, {0x85, 0x9F, 'B'}, "\uFFFDB"},
        {"DEL after a lead byte", 936, {0x81, 0x7F}, "\uFFFD\x7F"},
        {"a user-defined character", 949, {0xC9, 0xA1, 'k'}, "\uFFFDk"},
        {"a user-defined character of Windows' own", 950, {0xC6, 0xA1}, "\uFFFD"},
        {"a single byte without a character", 932, {0xA0, 0xFD}, "\uFFFD\uFFFD"},
        {"bytes 1252 leaves undefined", 1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte 1251 leaves undefined", 1251, {0x98}, "\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.number, c.stored), c.expected) << c.what;
}

// Every byte and every pair of every table decodes to one or two
// characters, none of them a surrogate or a lead byte's mark (0).
TEST(CodePage, EveryPairDecodesToCharacters) {
    for (const std::uint16_t number : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        SCOPED_TRACE(number);
        const jet::CodePage* codePage = jet::FindCodePage(number);
        ASSERT_NE(codePage, nullptr);
        EXPECT_EQ(codePage->number, number);
        std::size_t bad = 0;
        std::u16string out;
        for (unsigned pair = 0; pair < 0x10000; ++pair) {
            const std::uint8_t stored[2] = {static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair)};
            out.clear();
            jet::DecodeCodePage(*codePage, jet::Bytes(stored, 2), out);
            bool good = !out.empty() && out.size() <= 2;
            // Only a stored 0 gives a 0.
            std::size_t zeros = (stored[0] == 0) + (stored[1] == 0);
            for (char16_t c : out) {
                zeros -= c == 0;
                good &= c < 0xD800 || c >= 0xE000;
            }
            good &= zeros == 0;
            if (!good) ++bad;
        }
        EXPECT_EQ(bad, 0u);
    }
}

TEST(CodePage, OnlyTheWindowsCodePagesOfJet3TextHaveTables) {
    for (const std::uint16_t unknown : {0, 437, 850, 1200, 1361, 20127, 65001})
        EXPECT_EQ(jet::FindCodePage(unknown), nullptr) << unknown;
    EXPECT_EQ(jet::FindCodePage(1252), &jet::kCodePage1252);
}

// Names differing only in letter case are one name; names whose letters
// differ are two, whatever their 1252 reading would have been.
TEST(CodePage, NamesCompareByTheirLettersInEveryScript) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"ТАБЛИЦА", "таблица", true},
        {"Таблицџ", "Таблиця", false},  // 1251 0x9F and 0xFF: case variants in 1252
        {"ЏЯ", "џя", true},
        {"Ґанок", "ґанок", true},
        {"ΠΊΝΑΚΑΣ", "πίνακας", true},  // final sigma
        {"ΈΉΊΌΎΏ", "έήίόύώ", true},
        {"ŁÓDŹ", "łódź", true},
        {"İ", "i", false},
        {"ƠN", "ơn", true},
        {"ＡＢＣ", "ａｂｃ", true},
        {"Ⅳ", "ⅳ", true},
        {"Ⓐ", "ⓐ", true},
        {"Ω", "ω", true},  // the ohm sign
        {"テーブル", "テーブル", true},
        {"表格", "表", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(jet::SameName(c.a, c.b), c.same);
        EXPECT_EQ(jet::FoldedName(c.a) == jet::FoldedName(c.b), c.same);
    }
}

}  // namespace
}  // namespace pelmora::test
