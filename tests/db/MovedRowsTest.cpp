// The moved-row resolver's shortcuts against their long ways, on pages
// built row by row: the run of targets on a page of homes of one size
// (EvenHomes) must find what resolving each target alone finds, raise what
// it raises and leave the same rows moved again for the next flush, and it
// must leave every target that is not so to the long way; the queueing of
// a page's leading pointers four at a time must queue what the rule, row
// by row, queues; a flush must read its runs of homes at once and raise
// where one runs past the file's end, and a likely count of targets must
// find what the search finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RowPages.h"
#include "core/Error.h"
#include "db/jet/Database.h"
#include "db/jet/MovedRows.h"
#include "db/jet/PageSource.h"
#include "platform/FileIo.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

constexpr std::uint32_t kHomePage = 50;
constexpr std::uint16_t kDeleted = 0x8000, kMovedFlag = 0x4000;

// Homes of one size, their slots marked deleted as Jet marks a moved row's
// new place; values of both signs, not in order.
std::vector<Row> Homes(std::size_t count) {
    std::vector<Row> rows(count);
    for (std::size_t n = 0; n < count; ++n) {
        rows[n].value = static_cast<std::int32_t>(n * 37 % 101) - 50;
        rows[n].size = 40;
        rows[n].flags = kDeleted;
    }
    return rows;
}

// The column the built pages hold.
jet::ColumnDefinition PagesColumn() {
    jet::ColumnDefinition column;
    column.type = jet::kInt32;
    column.flags = jet::ColumnDefinition::kFixed;
    column.number = kColumnNumber;
    column.fixedOffset = kFixedOffset;
    return column;
}

std::vector<jet::MovedRow> Targets(const std::vector<std::uint16_t>& rows) {
    std::vector<jet::MovedRow> targets;
    for (const std::uint16_t row : rows) targets.push_back({kHomePage << 8 | row, 1});
    return targets;
}

std::vector<std::uint16_t> Rows(std::uint16_t from, std::uint16_t to, std::uint16_t step = 1) {
    std::vector<std::uint16_t> rows;
    for (std::uint16_t row = from; row < to; row = static_cast<std::uint16_t>(row + step)) rows.push_back(row);
    return rows;
}

// What resolving the targets finds: the maximum, the rows moved again
// (pointer and hops) and the error raised, if any.
struct Outcome {
    std::int64_t maximum = jet::MovedRows::kNone;
    std::vector<std::uint64_t> waiting;
    std::optional<std::int32_t> error;
    std::string detail;
};

void ExpectSame(const Outcome& got, const Outcome& expected) {
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.detail, expected.detail);
    if (expected.error) return;
    EXPECT_EQ(got.maximum, expected.maximum);
    EXPECT_EQ(got.waiting, expected.waiting);
}

template <typename Resolve>
Outcome Resolved(std::vector<jet::MovedRow> targets, Resolve&& resolve) {
    Outcome outcome;
    std::size_t waiting = 0;
    try {
        outcome.maximum = resolve(targets.data(), waiting);
    } catch (const Error& error) {
        outcome.error = error.Number();
        outcome.detail = error.Detail();
    }
    for (std::size_t n = 0; n < waiting; ++n)
        outcome.waiting.push_back(std::uint64_t{targets[n].pointer} << 32 | targets[n].hops);
    return outcome;
}

TEST(EvenHomes, FindsWhatEachTargetAloneFindsAndLeavesTheRestToTheLongWay) {
    const jet::Layout& layout = *jet::Layout::ForVersionByte(1);  // Jet 4
    ASSERT_EQ(layout.pageRowTable, kRowTable);
    ASSERT_EQ(layout.pageRowCount, kRowCountAt);
    const jet::ColumnDefinition column = PagesColumn();
    const jet::MovedRows resolver(layout, 2, 0);

    std::vector<Row> someNull = Homes(20), movedAgain = Homes(20), countOfItsOwn = Homes(20), otherSize = Homes(20),
                     outside = Homes(20), predating = Homes(20), firstOtherSize = Homes(20), plain = Homes(20);
    for (std::size_t n = 0; n < 20; n += 3) someNull[n].null = true;
    movedAgain[5].flags = kMovedFlag;  // its first bytes taken for the next pointer
    countOfItsOwn[7].columns = 20;
    otherSize[10].size = 30;
    outside[19].offset = 10;  // inside the row table; the last row, as those after go below it
    for (Row& row : predating) row.columns = 8;
    firstOtherSize[0].size = 44;
    for (Row& row : plain) row.flags = 0;
    std::vector<Row> firstPastThePage = Homes(20), tooShort = Homes(20);
    firstPastThePage[0].offset = 0x1FF0;
    for (Row& row : tooShort) row.size = 8;
    std::vector<std::uint16_t> descending = Rows(0, 20);
    std::reverse(descending.begin(), descending.end());
    std::vector<std::uint16_t> pastTheCount = Rows(0, 20);
    pastTheCount.push_back(25);

    const struct {
        const char* what;
        std::vector<Row> rows;
        std::vector<std::uint16_t> targets;
        std::size_t taken;  // targets the shortcut takes before it stops
        std::optional<std::int32_t> error = std::nullopt;  // what resolving them raises
    } cases[] = {
        {"every home a target", Homes(20), Rows(0, 20), 20},
        {"some values null", someNull, Rows(0, 20), 20},
        {"every other home", Homes(20), Rows(0, 20, 2), 10},
        {"too few targets for the slots read", Homes(20), {19}, 0},
        {"a home moved again", movedAgain, Rows(0, 20), 5},
        {"a row of a count of its own", countOfItsOwn, Rows(0, 20), 7},
        {"a row of another size", otherSize, Rows(0, 20), 10},
        {"a slot outside the row area", outside, Rows(0, 20), 19, 3343},
        {"a target past the row count", Homes(20), pastTheCount, 20, 3343},
        {"homes running into the row table", Homes(100), Rows(0, 100), 0, 3343},
        {"the first slot past the page", firstPastThePage, Rows(0, 20), 0, 3343},
        {"homes too short for the value", tooShort, Rows(0, 20), 0, 3343},
        {"rows that predate the column", predating, Rows(0, 20), 0},
        {"the first row of another size", firstOtherSize, Rows(0, 20), 1},
        {"targets out of order", Homes(20), descending, 0},
        {"homes not marked deleted", plain, Rows(0, 20), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = PageOf(c.rows);
        const jet::Bytes view(bytes.data(), bytes.size(), kHomePage);
        const jet::DataPage page(view, layout);
        const std::vector<jet::MovedRow> targets = Targets(c.targets);

        const jet::EvenHomes<2, 4> even(bytes.data(), kPageSize, kRowTable, c.rows.size(), kValueAt, kColumnNumber,
                                        targets.data(), 0, targets.size());
        std::int64_t maximum = jet::MovedRows::kNone;
        EXPECT_EQ(even.Take(targets.data(), 0, targets.size(), maximum), c.taken);

        const Outcome alone = Resolved(targets, [&](jet::MovedRow* queue, std::size_t& waiting) {
            std::int64_t best = jet::MovedRows::kNone;
            for (std::size_t n = 0; n < targets.size(); ++n)
                best = std::max(best, resolver.Resolve(column, queue, queue[n], page, waiting));
            return best;
        });
        const Outcome onPage = Resolved(targets, [&](jet::MovedRow* queue, std::size_t& waiting) {
            std::size_t at = 0;
            const std::int64_t best = resolver.ResolveOnPage(column, queue, view, page, at, targets.size(), waiting);
            EXPECT_EQ(at, targets.size());
            return best;
        });
        EXPECT_EQ(alone.error, c.error);
        ExpectSame(onPage, alone);
    }
}

// Pointer rows of `size` bytes, each pointer told apart by its first two
// bytes (the builder's column count).
std::vector<Row> Pointers(std::size_t count, std::size_t size) {
    std::vector<Row> rows(count);
    for (std::size_t n = 0; n < count; ++n) {
        rows[n].columns = static_cast<std::uint16_t>(1000 + n);
        rows[n].size = size;
        rows[n].flags = kMovedFlag;
    }
    return rows;
}

TEST(QueueLeadingMoved, QueuesWhatTheRuleRowByRowQueues) {
    std::vector<Row> plainAmong = Pointers(40, 17), deletedAmong = Pointers(40, 17), tooShort = Pointers(40, 17),
                     alternating = Pointers(40, 17), outside = Pointers(40, 17), sizeChanges = Pointers(40, 17),
                     highBit = Pointers(40, 17);
    plainAmong[13].flags = 0;
    deletedAmong[9].flags = kDeleted | kMovedFlag;
    tooShort[6].size = 3;
    for (std::size_t n = 1; n < alternating.size(); n += 2) alternating[n].size = 20;
    outside[39].offset = 10;  // inside the row table; the last row, as those after go below it
    for (std::size_t n = 11; n < sizeChanges.size(); ++n) sizeChanges[n].size = 16;
    highBit[22].flags = kMovedFlag | 0x2000;  // no offset's bit, and no flag's
    const struct {
        const char* what;
        std::vector<Row> rows;
        std::size_t rowsStart = 0;  // when set, where the row area starts, not where the row table ends
    } cases[] = {
        {"pointers of one size", Pointers(40, 17)},
        {"a plain row among them", plainAmong},
        {"a deleted row among them", deletedAmong},
        {"a row too short for a pointer", tooShort},
        {"rows of two sizes in turn", alternating},
        {"a row outside the row area", outside},
        {"rows running into the row table", Pointers(40, 17), kPageSize - 17 * 30 + 1},
        {"the size changing midway", sizeChanges},
        {"a slot's unused high bit", highBit},
        {"the shortest pointer rows", Pointers(40, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> page = PageOf(c.rows);
        const std::uint8_t* slots = page.data() + kRowTable;
        const std::size_t rowCount = c.rows.size();
        const std::size_t rowsStart = c.rowsStart != 0 ? c.rowsStart : kRowTable + 2 * rowCount;
        for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const std::size_t before = from == 0 ? kPageSize : jet::Le16(slots + 2 * (from - 1)) & 0x1FFF;
            for (std::size_t last = from; last <= rowCount; ++last) {
                // The rule, a row at a time.
                std::vector<std::uint32_t> expected;
                std::size_t row = from, expectedEnd = before;
                for (; row < last; ++row) {
                    const std::uint16_t slot = jet::Le16(slots + 2 * row);
                    const std::size_t start = slot & 0x1FFF;
                    if ((slot & 0xC000) != kMovedFlag || start < rowsStart || start + 4 > expectedEnd) break;
                    expected.push_back(jet::Le32(page.data() + start));
                    expectedEnd = start;
                }
                std::vector<jet::MovedRow> queue(rowCount + 1, {0, 0});
                jet::MovedRow* next = queue.data();
                std::size_t end = before;
                ASSERT_EQ(jet::QueueLeadingMoved(page.data(), slots, rowsStart, from, last, end, next), row)
                    << "from " << from << " to " << last;
                EXPECT_EQ(end, expectedEnd);
                ASSERT_EQ(static_cast<std::size_t>(next - queue.data()), expected.size());
                for (std::size_t n = 0; n < expected.size(); ++n) {
                    EXPECT_EQ(queue[n].pointer, expected[n]);
                    EXPECT_EQ(queue[n].hops, 1u);
                }
            }
        }
    }
}

// A flush reads its runs of homes of consecutive pages at once, as many as
// the scan's runs hold; one that reaches past the file's end raises there.
// A Jet 4 fixture with 40 pages of homes, each row a target, put after its
// own pages.
TEST(MovedRowsFlush, ReadsRunsOfHomesAtOnceAndRaisesWhereOneRunsPastTheEnd) {
    constexpr std::uint32_t kDefinition = 2;
    TempDir dir;
    const std::filesystem::path path = dir.CopyFixture("scenarios/clean-v2000.mdb");
    std::vector<std::uint8_t> home = PageOf(Homes(20));
    home[0] = 1;  // a data page of the table
    home[4] = kDefinition;
    const auto own = static_cast<std::uint32_t>(std::filesystem::file_size(path) / kPageSize);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int n = 0; n < 40; ++n) out.write(reinterpret_cast<const char*>(home.data()), kPageSize);
    }
    jet::PageFile file(platform::SystemFileSystem(), path.string(), true);
    const jet::Layout& layout = *jet::OpenPages(file, "").layout;
    const std::uint32_t end = file.PageCount();
    ASSERT_EQ(end, own + 40);
    const jet::ColumnDefinition column = PagesColumn();
    const jet::MovedRows resolver(layout, kDefinition, 0);
    std::int64_t rowsMaximum = INT64_MIN;
    for (const Row& row : Homes(20)) rowsMaximum = std::max<std::int64_t>(rowsMaximum, row.value);

    // A whole run, then the rest.
    constexpr std::uint32_t kRun = jet::PageSource::kRunPages;
    constexpr std::uint32_t kRest = 40 - kRun;
    const struct {
        const char* what;
        std::uint32_t first, pages;  // of targets
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // first page and count
        std::string raised;  // the check, or empty
    } cases[] = {
        {"all in the file", own, 40, {{own, kRun}, {own + kRun, kRest}}, ""},
        {"running past its end", own + 4, 40, {{own + 4, kRun}, {own + 4 + kRun, kRest}},
         "the file has " + std::to_string(end) + " pages; asked for " + std::to_string(kRest) + " from here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<jet::MovedRow> targets;
        for (std::uint32_t page = c.first; page < c.first + c.pages; ++page)
            for (std::uint32_t row = 0; row < 20; ++row) targets.push_back({page << 8 | row, 1});
        std::vector<std::uint8_t> buffer(kRun * kPageSize);
        std::optional<jet::UsageMap> marks;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
        std::size_t waiting = 0;
        std::optional<std::int64_t> maximum;
        std::string raised;
        try {
            maximum = resolver.Flush(
                column, file,
                [&](std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
                    reads.emplace_back(first, count);
                    file.ReadPages(first, count, into);
                },
                targets.data(), targets.size(), true, buffer.data(), marks, [](std::uint32_t) { return false; },
                [](std::uint32_t) {}, waiting);
        } catch (const FormatError& error) {
            EXPECT_EQ(error.Number(), 3343);
            EXPECT_EQ(error.Page(), c.reads.back().first);
            raised = error.Check();
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(raised, c.raised);
        if (c.raised.empty()) {
            EXPECT_EQ(maximum, rowsMaximum);
            EXPECT_EQ(waiting, 0u);
        }
    }
}

TEST(PastPage, ALikelyCountFindsWhatTheSearchFinds) {
    // Pages of 3, 4, 1 and 2 targets, sorted.
    std::vector<jet::MovedRow> targets;
    for (const auto& [page, count] : {std::pair{5u, 3u}, {6u, 4u}, {7u, 1u}, {9u, 2u}})
        for (std::uint32_t row = 0; row < count; ++row) targets.push_back({page << 8 | row, 1});
    for (std::size_t end = 1; end <= targets.size(); ++end) {
        for (std::size_t n = 0; n < end; ++n) {
            const std::size_t past = jet::PastPage(targets.data(), n, end);
            for (std::size_t likely = 1; likely <= 6; ++likely)
                EXPECT_EQ(jet::PastPage(targets.data(), n, end, likely), past)
                    << "from " << n << " to " << end << ", " << likely << " likely";
        }
    }
}

}  // namespace
}  // namespace pelmora::test
