// The quiet row loop against the full one, on pages built row by row: where
// the quiet loop takes a page it must find what the full loop finds, and it
// must leave to the full loop every page that holds anything unusual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Error.h"
#include "db/jet/PageMaximum.h"

namespace pelmora::test {
namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kRowTable = 14;  // Jet 4: the row table follows the row count
constexpr std::size_t kValueAt = 2 + 4;  // the column's fixed offset is 4
constexpr std::size_t kColumnNumber = 9;  // its bit: the second mask byte, bit 1

struct Row {
    std::uint16_t columns = 12;  // a mask of two bytes
    std::int32_t value = 0;
    bool null = false;
    std::size_t size = 16;  // count, 8 fixed bytes, room, mask
    std::uint16_t flags = 0;  // deleted or moved
    std::uint16_t offset = 0;  // when set, the slot's offset, not the row's place
};

// Rows stored from the end of the page down, as Jet does.
std::vector<std::uint8_t> PageOf(const std::vector<Row>& rows) {
    std::vector<std::uint8_t> page(kPageSize);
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

bool Quiet(const std::vector<std::uint8_t>& page, std::size_t rowCount, std::int64_t& maximum) {
    return jet::QuietPageMaximum<2, 4>(page.data(), kPageSize, kRowTable, rowCount, kValueAt, kColumnNumber, maximum);
}

// The full loop's maximum, or the number of the error it raised.
std::int64_t Full(const std::vector<std::uint8_t>& page, std::size_t rowCount, bool& moved) {
    std::size_t end = kPageSize;
    std::int64_t maximum = INT64_MIN;
    moved = false;
    try {
        jet::RowsMaximum<2, 4>(page.data(), kPageSize, kRowTable, kRowTable + 2 * rowCount, 0, rowCount, end, kValueAt,
                               kColumnNumber, 7, maximum, [&](std::size_t, std::size_t, std::int64_t&) {
                                   moved = true;
                                   return true;
                               });
    } catch (const Error& error) {
        return error.Number();
    }
    return maximum;
}

TEST(QuietPageMaximum, TakesOnlyPlainPagesAndFindsWhatTheFullLoopFinds) {
    const std::uint16_t deleted = 0x8000, movedFlag = 0x4000;
    // Rows of one size, as most pages hold, and more than a page holds.
    std::vector<Row> many(200), tooMany(227);
    std::int64_t manyMaximum = INT64_MIN;
    for (std::size_t n = 0; n < many.size(); ++n) {
        many[n].value = static_cast<std::int32_t>(n * 7919 % 100003) - 50000;
        manyMaximum = std::max<std::int64_t>(manyMaximum, many[n].value);
    }
    const struct {
        const char* what;
        std::vector<Row> rows;
        bool taken;
        std::int64_t maximum;  // when taken
    } cases[] = {
        {"values in any order", {{.value = 5}, {.value = 900}, {.value = -3}, {.value = 41}}, true, 900},
        {"the largest value null", {{.value = 5}, {.value = 900, .null = true}, {.value = 41}}, true, 41},
        {"every row null", {{.null = true}, {.null = true}}, true, INT64_MIN},
        {"deleted rows between", {{.value = 5}, {.value = 900, .flags = deleted}, {.value = 41}}, true, 41},
        {"a deleted slot's offset past the page",
         {{.value = 5}, {.value = 7, .flags = deleted, .offset = 0x1FF0}, {.value = 41}},
         true,
         41},
        {"only deleted rows", {{.value = 9, .flags = deleted}, {.value = 8, .flags = deleted}}, true, INT64_MIN},
        {"the largest 32-bit values", {{.value = 2147483647}, {.value = INT32_MIN}}, true, 2147483647},
        {"a moved row", {{.value = 5}, {.value = 9, .flags = movedFlag}}, false, 0},
        {"a row of a count of its own", {{.value = 5}, {.columns = 20, .value = 900, .size = 20}}, false, 0},
        {"rows that predate the column", {{.columns = 8, .value = 900, .size = 12}, {.columns = 8, .size = 12}}, false, 0},
        {"a row too short for its mask and value", {{.value = 5}, {.value = 900, .size = 8}}, false, 0},
        {"a slot outside the row area", {{.value = 5}, {.value = 9, .offset = 10}}, false, 0},
        {"many rows of one size", many, true, manyMaximum},
        {"rows of one size running into the row table", tooMany, false, 0},
        {"a count of its own in a row of the usual size", {{.value = 5}, {.columns = 13, .value = 900}}, false, 0},
        {"every row too short for its mask and value", {{.value = 5, .size = 8}, {.value = 7, .size = 8}}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> page = PageOf(c.rows);
        std::int64_t quiet = 12345;
        const bool taken = Quiet(page, c.rows.size(), quiet);
        EXPECT_EQ(taken, c.taken);
        if (!taken) continue;
        EXPECT_EQ(quiet, c.maximum);
        bool moved = false;
        EXPECT_EQ(Full(page, c.rows.size(), moved), c.maximum) << "the full loop disagrees";
        EXPECT_FALSE(moved);
    }
}

}  // namespace
}  // namespace pelmora::test
