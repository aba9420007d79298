/*
 * Finds a code page's table by number and turns text stored in that code page into UTF-16.
 * Decoding appends to the output and puts U+FFFD where bytes form no character, so malformed text
 * doesn't stop it.
 */
#include "db/jet/CodePage.h"

#include <algorithm>

namespace pelmora::jet {

const CodePage* FindCodePage(std::uint16_t number) {
    const CodePage* const* end = kCodePages + kCodePageCount;
    // The binary search needs kCodePages in ascending order of number.
    const CodePage* const* found = std::lower_bound(
        kCodePages, end, number, [](const CodePage* page, std::uint16_t n) { return page->number < n; });
    return found != end && (*found)->number == number ? *found : nullptr;
}

void DecodeCodePage(const CodePage& codePage, Bytes stored, std::u16string& out) {
    constexpr char16_t kReplacement = 0xFFFD;
    const std::size_t size = stored.size();
    for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t c = stored.U8(n);
        if (c < 0x80) {
            out.push_back(c);
            continue;
        }
        const char16_t alone = codePage.high[c - 0x80];
        if (alone != 0) {
            out.push_back(alone);
            continue;
        }
        // A lead byte: only a double-byte table holds a 0.
        const std::uint8_t row = codePage.rowOf[c - 0x80];
        // The lead byte alone is replaced; a following byte too low for a trail is decoded on its
        // own next.
        if (n + 1 == size || stored.U8(n + 1) < CodePage::kFirstTrail) {
            out.push_back(kReplacement);
            continue;
        }
        const std::uint8_t trail = stored.U8(n + 1);
        // Rows count from 1, since the index subtracts one: row 2 starts at kTrails.
        const char16_t pair = codePage.pairs[(row - 1) * CodePage::kTrails + (trail - CodePage::kFirstTrail)];
        out.push_back(pair);
        // An unmapped pair gives up its trail only from 0x80 up; an ASCII trail is kept and
        // decoded next as itself.
        if (pair != kReplacement || trail >= 0x80) ++n;
    }
}

}  // namespace pelmora::jet
