// The quiet row loop against the full one, on pages built row by row: where
// the quiet loop takes a page it must find what the full loop finds, and it
// must leave to the full loop every page that holds anything unusual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RowPages.h"
#include "core/Error.h"
#include "db/jet/PageMaximum.h"

namespace pelmora::test {
namespace {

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
    // Deleted rows of a null value, four of them passed at once right before
    // the first live row, whose mask byte is found from where the last starts.
    std::vector<Row> leadingDeleted(5, {.value = 7, .null = true, .flags = deleted});
    leadingDeleted.push_back({.value = 900});
    leadingDeleted.push_back({.value = 41});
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
        {"only deleted rows, more than four", std::vector<Row>(9, {.value = 9, .flags = deleted}), true, INT64_MIN},
        {"deleted rows passed four at a time", leadingDeleted, true, 900},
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
