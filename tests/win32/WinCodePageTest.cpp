// The engine's code page tables against Windows' own converter, every byte
// and every pair: where Windows has a character, the table has the same;
// where it has none, a C1 control or a user-defined character, the table
// has U+FFFD; and both take the same bytes for lead bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include "db/jet/CodePage.h"

namespace pelmora {
namespace {

// Windows' one character for stored, or U+FFFD.
char16_t WindowsCharacter(UINT codePage, const char* stored, int length) {
    wchar_t out[4];
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, stored, length, out, 4);
    if (count != 1) return 0xFFFD;
    const char16_t c = static_cast<char16_t>(out[0]);
    if ((c >= 0x80 && c < 0xA0) || (c >= 0xE000 && c < 0xF900)) return 0xFFFD;
    return c;
}

char16_t TableCharacter(const jet::CodePage& codePage, const char* stored, std::size_t length) {
    std::u16string out;
    jet::DecodeCodePage(codePage, jet::Bytes(reinterpret_cast<const std::uint8_t*>(stored), length), out);
    return out.size() == 1 ? out[0] : 0;
}

TEST(WinCodePage, TablesHoldWindowsCharacters) {
    for (const std::uint16_t number : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        SCOPED_TRACE(number);
        const jet::CodePage* codePage = jet::FindCodePage(number);
        ASSERT_NE(codePage, nullptr);
        int differences = 0;
        for (int lead = 0x80; lead < 0x100; ++lead) {
            const bool isLead = IsDBCSLeadByteEx(number, static_cast<BYTE>(lead)) != 0;
            EXPECT_EQ(codePage->high[lead - 0x80] == 0, isLead) << "byte " << lead;
            if (!isLead) {
                const char stored[1] = {static_cast<char>(lead)};
                differences += WindowsCharacter(number, stored, 1) != TableCharacter(*codePage, stored, 1);
                continue;
            }
            for (int trail = jet::CodePage::kFirstTrail; trail < 0x100; ++trail) {
                const char stored[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const char16_t windows = WindowsCharacter(number, stored, 2);
                const char16_t table = TableCharacter(*codePage, stored, 2);
                // A pair without a character whose trail is ASCII decodes as
                // two characters here; Windows' answer is then none.
                if (table == 0 && trail < 0x80) {
                    differences += windows != 0xFFFD;
                    continue;
                }
                if (windows != table) {
                    if (differences < 5)
                        ADD_FAILURE() << std::hex << lead << " " << trail << ": Windows " << int{windows} << ", table "
                                      << int{table};
                    ++differences;
                }
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

}  // namespace
}  // namespace pelmora
