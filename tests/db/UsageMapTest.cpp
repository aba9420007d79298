// The span of a bitmap page's marked bytes, found a block, a word and a byte
// at a time, against the plain byte-by-byte search: every length around the
// block and word sizes, marks at either edge of each, every alignment of the
// bytes in memory, and marked bytes just outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "db/jet/UsageMap.h"

namespace pelmora::test {
namespace {

jet::NonZeroSpan PlainSpan(const std::uint8_t* bytes, std::size_t length) {
    std::size_t first = 0;
    while (first < length && bytes[first] == 0) ++first;
    std::size_t end = length;
    while (end > first && bytes[end - 1] == 0) --end;
    return {first, end};
}

TEST(NonZeroSpanTest, MatchesTheByteByByteSearch) {
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 127, 128, 129, 255, 256, 257, 2044, 4092};
    for (const std::size_t length : lengths) {
        // No mark, one mark, and two, at the edges of bytes, words and blocks.
        std::vector<std::vector<std::size_t>> markings = {{}};
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                                     std::size_t{127}, std::size_t{128}, length / 2, length - 129, length - 128,
                                     length - 9, length - 8, length - 1}) {
            if (at >= length) continue;
            markings.push_back({at});
            markings.push_back({0, at});
            markings.push_back({at, length - 1});
        }
        for (const std::vector<std::size_t>& marks : markings) {
            for (std::size_t shift = 0; shift < 16; ++shift) {
                // Marked bytes on both sides: a search that strays past
                // either end finds them.
                std::vector<std::uint8_t> buffer(shift + length + 16, 0xFF);
                std::uint8_t* bytes = buffer.data() + shift;
                std::fill(bytes, bytes + length, std::uint8_t{0});
                for (const std::size_t at : marks) bytes[at] = 0x10;
                const jet::NonZeroSpan expected = PlainSpan(bytes, length);
                const jet::NonZeroSpan found = jet::FindNonZeroSpan(bytes, length);
                EXPECT_EQ(found.first, expected.first) << length << " bytes, shift " << shift;
                EXPECT_EQ(found.end, expected.end) << length << " bytes, shift " << shift;
            }
        }
    }
}

}  // namespace
}  // namespace pelmora::test
