// Jet 4 data pages built row by row, for the tests of the row loops and the
// moved-row resolver: a fixed 32-bit column whose value sits 4 bytes into
// the fixed columns, with its bit in the second byte of a row's null mask.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::test {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kRowCountAt = 12;
inline constexpr std::size_t kRowTable = 14;  // Jet 4: the row table follows the row count
inline constexpr std::size_t kFixedOffset = 4;
inline constexpr std::size_t kValueAt = 2 + kFixedOffset;
inline constexpr std::size_t kColumnNumber = 9;  // its bit: the second mask byte, bit 1

struct Row {
    std::uint16_t columns = 12;  // a mask of two bytes
    std::int32_t value = 0;
    bool null = false;
    std::size_t size = 16;  // count, 8 fixed bytes, room, mask
    std::uint16_t flags = 0;  // deleted or moved
    std::uint16_t offset = 0;  // when set, the slot's offset, not the row's place
};

// Rows stored from the end of the page down, as Jet does, and their count.
inline std::vector<std::uint8_t> PageOf(const std::vector<Row>& rows) {
    std::vector<std::uint8_t> page(kPageSize);
    page[kRowCountAt] = static_cast<std::uint8_t>(rows.size());
    page[kRowCountAt + 1] = static_cast<std::uint8_t>(rows.size() >> 8);
    std::size_t end = kPageSize;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const Row& row = rows[n];
        const std::size_t start = end - row.size;
        std::uint8_t* at = page.data() + start;
        at[0] = static_cast<std::uint8_t>(row.columns);
        at[1] = static_cast<std::uint8_t>(row.columns >> 8);
        if (row.size >= kValueAt + 4)
            for (int b = 0; b < 4; ++b) at[kValueAt + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(row.value) >> (8 * b));
        const std::size_t maskSize = (row.columns + 7) / 8;
        if (!row.null && row.size >= maskSize && kColumnNumber < row.columns)
            at[row.size - maskSize + kColumnNumber / 8] |= 1u << (kColumnNumber % 8);
        const std::uint16_t slot = static_cast<std::uint16_t>((row.offset != 0 ? row.offset : start) | row.flags);
        page[kRowTable + 2 * n] = static_cast<std::uint8_t>(slot);
        page[kRowTable + 2 * n + 1] = static_cast<std::uint8_t>(slot >> 8);
        end = row.offset != 0 ? std::min<std::size_t>(row.offset, kPageSize) : start;
    }
    return page;
}

}  // namespace pelmora::test
