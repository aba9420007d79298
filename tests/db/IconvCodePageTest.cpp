// The engine's code page tables against the C library's converter (glibc's
// iconv), as tests/win32 compares them with Windows'.
#include <iconv.h>

#include <gtest/gtest.h>

#include "support/CodePageComparison.h"

namespace pelmora::test {
namespace {

TEST(IconvCodePage, TablesHoldTheCharactersOfTheCLibrary) {
    for (std::size_t n = 0; n < jet::kCodePageCount; ++n) {
        const jet::CodePage& codePage = *jet::kCodePages[n];
        SCOPED_TRACE(codePage.number);
        const iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(codePage.number)).c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no CP" << codePage.number;
        const auto convert = [&](const char* stored, std::size_t length) {
            // Hebrew point Holam Haser for Vav: Windows has it, glibc not.
            if (codePage.number == 1255 && length == 1 && stored[0] == '\xCA') return std::u16string(1, u'\u05BA');
            char out[16];
            char* to = out;
            std::size_t room = sizeof out;
            char* from = const_cast<char*>(stored);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // The Vietnamese and Hebrew converters hold a base letter back for
            // a combining mark that may follow: flushed here.
            if (iconv(cd, &from, &length, &to, &room) == static_cast<std::size_t>(-1) || length != 0 ||
                iconv(cd, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1))
                return std::u16string();
            std::u16string characters;
            for (const char* at = out; at + 1 < to; at += 2)
                characters.push_back(static_cast<char16_t>(static_cast<unsigned char>(at[0]) |
                                                           static_cast<unsigned char>(at[1]) << 8));
            return characters;
        };
        EXPECT_EQ(CountCodePageDifferences(codePage, convert), 0);
        iconv_close(cd);
    }
}

}  // namespace
}  // namespace pelmora::test
