// The engine's code page tables against Windows' own converter
// (MultiByteToWideChar), and the same bytes taken for lead bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/CodePageComparison.h"

namespace pelmora {
namespace {

TEST(WinCodePage, TablesHoldWindowsCharacters) {
    for (std::size_t n = 0; n < jet::kCodePageCount; ++n) {
        const jet::CodePage& codePage = *jet::kCodePages[n];
        SCOPED_TRACE(codePage.number);
        for (int lead = 0x80; lead < 0x100; ++lead)
            EXPECT_EQ(codePage.high[lead - 0x80] == 0, IsDBCSLeadByteEx(codePage.number, static_cast<BYTE>(lead)) != 0)
                << "byte " << lead;
        const auto convert = [&](const char* stored, std::size_t length) {
            wchar_t out[4];
            const int count = MultiByteToWideChar(codePage.number, MB_ERR_INVALID_CHARS, stored,
                                                  static_cast<int>(length), out, 4);
            return count <= 0 ? std::u16string() : std::u16string(out, out + count);
        };
        EXPECT_EQ(test::CountCodePageDifferences(codePage, convert), 0);
    }
}

}  // namespace
}  // namespace pelmora
