// The maximum query's scan against a plain reader that knows nothing of
// batches, queues or usage maps: it looks at every page of the file, takes
// those owned by the table, and follows each moved row on its own. Both
// must find the same maximum for every integer column of every table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Error.h"
#include "db/jet/Database.h"
#include "db/jet/Header.h"
#include "platform/FileIo.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableScan.h"
#include "db/jet/Text.h"
#include "support/TestSupport.h"
#include "DbTest.h"
#include "TableLayout.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint32_t U32(const std::uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

class PlainReader {
public:
    PlainReader(const fs::path& path, const std::string& password)
        : file_(platform::SystemFileSystem(), path.string(), true) {
        layout_ = jet::OpenPages(file_, password).layout;
        std::vector<std::uint8_t> page(file_.PageSize());
        for (std::uint32_t n = 1; n < file_.PageCount(); ++n) {
            file_.ReadPage(n, page.data());
            if (page[0] == jet::Layout::kDataPage) pagesOf_[U32(&page[4])].push_back(n);
        }
    }

    std::optional<std::int32_t> Maximum(std::uint32_t definitionPage, const jet::ColumnDefinition& column) {
        std::optional<std::int32_t> maximum;
        for (const std::uint32_t number : pagesOf_[definitionPage]) {
            const std::vector<std::uint8_t> page = Page(number);
            for (std::uint16_t row = 0; row < RowCount(page); ++row) {
                if (Slot(page, row) & 0x8000) continue;  // deleted, or the new home of a moved row
                std::vector<std::uint8_t> bytes = RowBytes(page, row);
                std::uint16_t slot = Slot(page, row);
                for (int hop = 0; slot & 0x4000; ++hop) {
                    EXPECT_LT(hop, 8);
                    const std::uint32_t pointer = U32(bytes.data());
                    const std::vector<std::uint8_t> target = Page(pointer >> 8);
                    bytes = RowBytes(target, pointer & 0xFF);
                    slot = Slot(target, pointer & 0xFF);
                }
                if (const auto value = Value(bytes, column); value && (!maximum || *value > *maximum)) maximum = value;
            }
        }
        return maximum;
    }

private:
    std::vector<std::uint8_t> Page(std::uint32_t number) {
        std::vector<std::uint8_t> page(file_.PageSize());
        file_.ReadPage(number, page.data());
        return page;
    }
    std::uint16_t RowCount(const std::vector<std::uint8_t>& page) const { return U16(&page[layout_->pageRowCount]); }
    std::uint16_t Slot(const std::vector<std::uint8_t>& page, std::uint16_t row) const {
        return U16(&page[layout_->pageRowTable + 2 * row]);
    }
    std::vector<std::uint8_t> RowBytes(const std::vector<std::uint8_t>& page, std::uint16_t row) const {
        const std::size_t start = Slot(page, row) & 0x1FFF;
        const std::size_t end = row == 0 ? page.size() : Slot(page, row - 1) & 0x1FFF;
        return {page.begin() + start, page.begin() + end};
    }
    std::optional<std::int32_t> Value(const std::vector<std::uint8_t>& row, const jet::ColumnDefinition& column) const {
        const bool jet3 = layout_->rowColumnCountSize == 1;
        const std::size_t columns = jet3 ? row[0] : U16(row.data());
        if (column.number >= columns) return std::nullopt;
        const std::size_t mask = row.size() - (columns + 7) / 8;
        if ((row[mask + column.number / 8] >> (column.number % 8) & 1) == 0) return std::nullopt;
        const std::uint8_t* value = row.data() + layout_->rowColumnCountSize + column.fixedOffset;
        switch (column.type) {
        case jet::kByte: return value[0];
        case jet::kInt16: return static_cast<std::int16_t>(U16(value));
        default: return static_cast<std::int32_t>(U32(value));
        }
    }

    jet::PageFile file_;
    const jet::Layout* layout_ = nullptr;
    std::map<std::uint32_t, std::vector<std::uint32_t>> pagesOf_;  // data pages by owning definition
};

// Helpers held back from reading ahead for 1000 runs, more than the small
// files have: a full queue of moved rows goes to them meanwhile.
constexpr std::size_t kFlushesOnHelpers = 1000;

// The database and the password it opened with.
std::pair<std::shared_ptr<jet::Database>, std::string> OpenEither(const fs::path& path) {
    try {
        return {jet::Database::Open(path.string(), "", true, platform::SystemFileSystem(), TestWorkers()), ""};
    } catch (const Error& error) {
        if (error.Number() != errc::NotValidPassword) throw;
        return {jet::Database::Open(path.string(), "password", true, platform::SystemFileSystem(), TestWorkers()), "password"};  // the fixtures' one password
    }
}

// Every fixed integer column of every local table; returns how many were compared.
// Besides the query, the scan runs with helper threads from its first run
// on (the fixtures are too small to call them up otherwise), with the
// usual queue and with a queue of one that is read mid-scan, and with
// helpers that take the full queues.
int CompareEveryColumn(const fs::path& path) {
    SCOPED_TRACE(path.filename().string());
    const auto [database, password] = OpenEither(path);
    PlainReader plain(path, password);
    jet::PageFile pages(platform::SystemFileSystem(), path.string(), true);
    const jet::Layout& layout = *jet::OpenPages(pages, password).layout;
    jet::ScanBuffers buffers(&TestWorkers());
    std::set<std::string> names;
    int compared = 0;
    for (const jet::CatalogObject& object : database->Objects()) {
        // A lookup by name finds the first table of a name.
        if (object.type != jet::CatalogObject::kLocalTable || !names.insert(jet::FoldedName(object.name)).second)
            continue;
        const auto definition = database->Definition(object.definitionPage);
        for (const jet::ColumnDefinition& column : definition->columns) {
            if (!column.IsFixed() || (column.type != jet::kByte && column.type != jet::kInt16 && column.type != jet::kInt32))
                continue;
            const std::optional<std::int32_t> expected = plain.Maximum(object.definitionPage, column);
            EXPECT_EQ(database->ColumnMax(object.name, column.name), expected) << object.name << "." << column.name;
            const jet::TableDefinition& table = *definition;
            for (const std::size_t queue : {jet::TableScan::kMaxTargets, std::size_t{1}}) {
                EXPECT_EQ(jet::TableScan(pages, layout, table, queue, 0, &buffers).IntegerMaximum(column), expected)
                    << object.name << "." << column.name << ", helpers at once, queue of " << queue;
            }
            EXPECT_EQ(jet::TableScan(pages, layout, table, jet::TableScan::kMaxTargets, kFlushesOnHelpers, &buffers)
                          .IntegerMaximum(column),
                      expected)
                << object.name << "." << column.name << ", full queues to the helpers";
            ++compared;
        }
    }
    return compared;
}

// Table1 of real/no-password-v2000.mdb (see TableLayout.h), where the moves
// made by hand below start: its one data page of 3 rows, its inline usage
// map, its ID column.
constexpr std::size_t kPage = 4096;
constexpr std::uint32_t kDefinition = kTablePage;
constexpr const char* kTable1File = "real/no-password-v2000.mdb";

struct Table1 {
    fs::path fixture;
    std::vector<unsigned char> bytes;
    std::size_t data = 0;    // the data page's offset
    std::size_t mapRow = 0;  // the usage map's offset
    jet::ColumnDefinition id;
};

void LoadTable1(Table1& table) {
    table.fixture = Fixture(kTable1File);
    table.bytes = ReadAll(table.fixture);
    const TableLayout parts = Locate(table.bytes);
    table.mapRow = parts.usageMapRow;
    table.data = parts.dataPage;
    ASSERT_EQ(table.bytes[table.mapRow], 0) << "an inline map";
    ASSERT_NE(table.data, 0u);
    ASSERT_EQ(U16(&table.bytes[table.data + 12]), 3);
    table.id = *jet::Database::Open(table.fixture.string(), "", true)->Definition(kDefinition)->Find("ID");
}

// Each test starts from a fresh copy of Table1's file in memory.
class Table1ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        AbsentFixtures absent;
        if (absent.Take(kTable1File)) PELMORA_SKIP_IF_ABSENT(absent);
        ASSERT_NO_FATAL_FAILURE(LoadTable1(table1));
    }
    Table1 table1;
};

// Marks `page` in Table1's inline usage map, as a page of the table.
void MarkInMap(std::vector<unsigned char>& bytes, std::size_t mapRow, std::uint32_t page) {
    const std::uint32_t bit = page - U32(&bytes[mapRow + 1]);
    bytes[mapRow + 5 + bit / 8] |= static_cast<unsigned char>(1 << (bit % 8));
}

// Table1's first two rows moved to a copy of its data page appended to the
// file and marked in the table's map, whose third row stays its own with
// ID 99; returns the new page's offset.
// The data page at `data` copied to the end of bytes, its first `rows` rows
// moved there (a pointer left in each old place); returns the copy's offset.
std::size_t MoveRowsToACopyAtTheEnd(std::vector<unsigned char>& bytes, std::size_t data, std::uint16_t rows) {
    const std::size_t home = bytes.size();
    const auto homePage = static_cast<std::uint32_t>(home / kPage);
    bytes.insert(bytes.end(), bytes.begin() + data, bytes.begin() + data + kPage);
    for (std::uint16_t row = 0; row < rows; ++row) {
        const std::uint16_t slot = U16(&bytes[data + 14 + 2 * row]);
        Put16(bytes, data + 14 + 2 * row, static_cast<std::uint16_t>(slot | 0x4000));
        Put32(bytes, data + (slot & 0x1FFF), homePage << 8 | row);
        Put16(bytes, home + 14 + 2 * row, static_cast<std::uint16_t>(slot | 0x8000));
    }
    return home;
}

std::size_t MoveTwoRowsToAHomeInTheMap(Table1& table) {
    std::vector<unsigned char>& bytes = table.bytes;
    const std::size_t home = MoveRowsToACopyAtTheEnd(bytes, table.data, 2);
    const auto homePage = static_cast<std::uint32_t>(home / kPage);
    Put32(bytes, home + (U16(&bytes[home + 14 + 4]) & 0x1FFF) + 2 + table.id.fixedOffset, 99);
    MarkInMap(bytes, table.mapRow, homePage);
    return home;
}

// What a scan of a column gives: its maximum, or the number, page and check
// of the error it raised.
struct ScanOutcome {
    std::optional<std::int32_t> maximum;
    std::int32_t number = 0;
    std::uint32_t page = 0;
    std::string check;
    bool operator==(const ScanOutcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ScanOutcome& outcome) {
    if (outcome.number != 0)
        return out << "error " << outcome.number << " on page " << outcome.page << ": " << outcome.check;
    return out << "maximum " << (outcome.maximum ? std::to_string(*outcome.maximum) : "none");
}
ScanOutcome Maximum(std::optional<std::int32_t> maximum) {
    ScanOutcome outcome;
    outcome.maximum = maximum;
    return outcome;
}
ScanOutcome Damage(std::uint32_t page, std::string check) {
    return {std::nullopt, errc::UnrecognizedFormat, page, std::move(check)};
}

// Table1's file as changed by a test, written out and open for scans of
// its table.
class ScannedFile {
public:
    explicit ScannedFile(const std::vector<unsigned char>& bytes) : file_(dir_.path() / "Table1.mdb") {
        WriteAll(file_, bytes);
        pages_.emplace(platform::SystemFileSystem(), file_.string(), true);
        layout_ = jet::OpenPages(*pages_, "").layout;
        table_.emplace(jet::ReadTableDefinition(*pages_, *layout_, kDefinition));
    }
    // A copy of original changed by `change`, as the case tables do.
    template <typename Change>
    ScannedFile(std::vector<unsigned char> original, const Change& change)
        : ScannedFile(Changed(std::move(original), change)) {}
    ScanOutcome Scan(const jet::ColumnDefinition& column, std::size_t queue = jet::TableScan::kMaxTargets,
                     std::size_t ahead = jet::TableScan::kAheadAfterRuns, jet::ScanBuffers* buffers = nullptr) {
        jet::ScanBuffers own(&TestWorkers());
        try {
            return Maximum(jet::TableScan(*pages_, *layout_, *table_, queue, ahead, buffers != nullptr ? buffers : &own)
                               .IntegerMaximum(column));
        } catch (const FormatError& error) {
            return {std::nullopt, error.Number(), error.Page(), error.Check()};
        }
    }
    const fs::path& Path() const { return file_; }

private:
    template <typename Change>
    static std::vector<unsigned char> Changed(std::vector<unsigned char> bytes, const Change& change) {
        change(bytes);
        return bytes;
    }
    TempDir dir_;
    fs::path file_;
    std::optional<jet::PageFile> pages_;
    const jet::Layout* layout_ = nullptr;
    std::optional<jet::TableDefinition> table_;
};

TEST(ScanTest, SameMaximaAsAPlainReaderOnEveryFixture) {
    AbsentFixtures absent;
    for (const std::string& fixture : AllFixtureDatabases())
        if (!absent.Take(fixture)) CompareEveryColumn(Fixture(fixture));
    PELMORA_SKIP_IF_ABSENT(absent);
}

// Table1 of no-password-v2000.mdb (definition on page 29, IDs 1 to 3 on one
// data page) with its rows moved onto copies of that page appended to the
// file, outside the table's map: the queue is read only at the end of the
// scan, and a row moved twice goes through it twice.
TEST_F(Table1ScanTest, MovedRowsAreReadWhereTheirPointersLead) {
    const std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data;
    const std::uint16_t rows = U16(&original[data + 12]);

    // Appends a copy of the data page whose rows all are the new homes of moved rows.
    const auto appendHome = [&](std::vector<unsigned char>& bytes) {
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), original.begin() + data, original.begin() + data + kPage);
        for (std::uint16_t row = 0; row < rows; ++row)
            Put16(bytes, at + 14 + 2 * row, static_cast<std::uint16_t>(U16(&bytes[at + 14 + 2 * row]) | 0x8000));
        return static_cast<std::uint32_t>(at / kPage);
    };
    // Turns every row of the page at `at` into a pointer to the same row on `home`.
    const auto moveRows = [&](std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t home) {
        for (std::uint16_t row = 0; row < rows; ++row) {
            const std::uint16_t slot = U16(&bytes[at + 14 + 2 * row]);
            Put16(bytes, at + 14 + 2 * row, static_cast<std::uint16_t>(slot | 0x4000));
            Put32(bytes, at + (slot & 0x1FFF), home << 8 | row);
        }
    };
    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> move;
    } cases[] = {
        {"moved once", [&](auto& b) { moveRows(b, data, appendHome(b)); }},
        {"moved twice",
         [&](auto& b) {
             const std::uint32_t first = appendHome(b);
             const std::uint32_t second = appendHome(b);
             moveRows(b, data, first);
             moveRows(b, std::size_t{first} * kPage, second);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path file = dir.path() / "Moved.mdb";
        std::vector<unsigned char> bytes = original;
        c.move(bytes);
        WriteAll(file, bytes);
        const auto database = jet::Database::Open(file.string(), "", true, platform::SystemFileSystem(), TestWorkers());
        EXPECT_EQ(database->ColumnMax("Table1", "ID"), std::optional<std::int32_t>(3));
        CompareEveryColumn(file);
    }
}

// Pointers out of page order are read in page order: the queue is sorted
// first, so that damage on two homes raises the lower one's, as a scan of
// the homes in order would. Table1's rows move to three appended homes
// outside the map, row 0 to the last, row 2 to the first.
TEST_F(Table1ScanTest, PointersOutOfOrderAreReadInPageOrder) {
    std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data;
    const jet::ColumnDefinition& id = table1.id;
    std::uint32_t homes[3];
    for (std::uint16_t row = 0; row < 3; ++row) {
        homes[row] = static_cast<std::uint32_t>(original.size() / kPage);
        original.insert(original.end(), original.begin() + data, original.begin() + data + kPage);
        for (std::uint16_t r = 0; r < 3; ++r) {
            const std::size_t slot = std::size_t{homes[row]} * kPage + 14 + 2 * r;
            Put16(original, slot, static_cast<std::uint16_t>(U16(&original[slot]) | 0x8000));
        }
    }
    for (std::uint16_t row = 0; row < 3; ++row) {
        const std::uint16_t slot = U16(&original[data + 14 + 2 * row]);
        Put16(original, data + 14 + 2 * row, static_cast<std::uint16_t>(slot | 0x4000));
        Put32(original, data + (slot & 0x1FFF), homes[2 - row] << 8 | row);
    }
    // The null mask of row `row` on its home runs past the row.
    const auto damage = [&](std::vector<unsigned char>& b, std::uint16_t row) {
        const std::size_t home = std::size_t{homes[2 - row]} * kPage;
        Put16(b, home + (U16(&b[home + 14 + 2 * row]) & 0x1FFF), 0xFFFF);
    };
    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> change;
        std::uint32_t page;  // 0: none, the maximum is 3
    } cases[] = {
        {"no damage", [](auto&) {}, 0},
        {"damage on the first and the last home",
         [&](auto& b) {
             damage(b, 0);
             damage(b, 2);
         },
         homes[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.change);
        EXPECT_EQ(file.Scan(id), c.page == 0 ? Maximum(3) : Damage(c.page, "row: its column count leaves no room for its null mask"));
        if (c.page == 0) CompareEveryColumn(file.Path());
    }
}

// A queue that fills up mid-scan is read then; a page it reads that the
// scan has not reached is counted with its other rows and not again. Here
// two of Table1's rows move to an appended page in the table's map that
// also holds a row of its own (ID 99); a queue of one fills up at once.
TEST_F(Table1ScanTest, AFullQueueCountsThePagesItReadsAhead) {
    const jet::ColumnDefinition& id = table1.id;
    MoveTwoRowsToAHomeInTheMap(table1);
    ScannedFile file(table1.bytes);
    for (const std::size_t ahead : {std::size_t{0}, SIZE_MAX}) {
        for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets})
            EXPECT_EQ(file.Scan(id, queue, ahead), Maximum(99)) << "queue of " << queue << ", helpers after " << ahead << " runs";
    }
    CompareEveryColumn(file.Path());
}

// The page a moved row went to is read for that row; the page's other rows
// count only where the table's map marks the page, since a page the map
// leaves out is no page of the table, whoever reads it (the maximum query,
// a queue of one mid-scan, a full one at the end, or the helpers that take
// full queues). Table1's first two rows move to an appended page whose own
// third row holds ID 99.
TEST_F(Table1ScanTest, AHomeOutsideTheMapCountsOnlyTheRowsMovedThere) {
    const jet::ColumnDefinition& id = table1.id;
    const std::size_t home = MoveTwoRowsToAHomeInTheMap(table1);
    const auto homePage = static_cast<std::uint32_t>(home / kPage);
    const struct {
        const char* label;
        bool inMap;
        std::int32_t maximum;
    } cases[] = {{"the home in the map", true, 99}, {"the home outside the map", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(table1.bytes, [&](std::vector<unsigned char>& b) {
            const std::uint32_t bit = homePage - U32(&b[table1.mapRow + 1]);
            if (!c.inMap) b[table1.mapRow + 5 + bit / 8] &= static_cast<unsigned char>(~(1 << (bit % 8)));
        });
        EXPECT_EQ(jet::Database::Open(file.Path().string(), "", true)->ColumnMax("Table1", "ID"), c.maximum);
        for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets}) {
            for (const std::size_t ahead : {std::size_t{0}, kFlushesOnHelpers, SIZE_MAX})
                EXPECT_EQ(file.Scan(id, queue, ahead), Maximum(c.maximum))
                    << "queue of " << queue << ", helpers after " << ahead << " runs";
        }
    }
}

// A page of moved rows is queued by a loop of its own that hands anything
// else to the row loop: damage among the pointers is raised there, on the
// pointer's page, as by the row loop alone. Table1's rows all move to a
// page appended outside the map; the cases damage the second pointer.
TEST_F(Table1ScanTest, DamagedPointersAmongMovedRowsRaiseTheirPageAndCheck) {
    std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data;
    const jet::ColumnDefinition& id = table1.id;
    const auto dataPage = static_cast<std::uint32_t>(data / kPage);
    MoveRowsToACopyAtTheEnd(original, data, 3);
    const std::uint16_t first = U16(&original[data + 14]) & 0x1FFF;  // where the first pointer starts
    const auto second = [&](std::vector<unsigned char>& b, std::uint16_t slot) { Put16(b, data + 16, slot); };

    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        const char* check;
    } cases[] = {
        {"a pointer of two bytes", [&](auto& b) { second(b, static_cast<std::uint16_t>(0x4000 | (first - 2))); },
         "4 bytes at offset 0 run past a field of 2 bytes"},
        {"a pointer inside the row table", [&](auto& b) { second(b, 0x4010); }, "data page: row outside the row area"},
        {"a pointer past the row before it", [&](auto& b) { second(b, static_cast<std::uint16_t>(0x4000 | (first + 1))); },
         "data page: row outside the row area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.damage);
        for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets})
            EXPECT_EQ(file.Scan(id, queue, SIZE_MAX), Damage(dataPage, c.check)) << "queue of " << queue;
    }
}

// What the queue's read of that home counts besides the moved rows: the
// page in one pass when its own rows are plain, else the long way, which
// leaves it to the scan or raises what the scan would. Table1's first two
// rows move to an appended page in the map whose third row is its own;
// the cases change that row, or put a run of deleted slots before it.
TEST_F(Table1ScanTest, AHomeReadAheadIsCountedWithItsOwnRows) {
    const std::vector<unsigned char>& original = table1.bytes;
    const jet::ColumnDefinition& id = table1.id;
    const std::size_t home = MoveTwoRowsToAHomeInTheMap(table1);
    const auto homePage = static_cast<std::uint32_t>(home / kPage);
    const std::uint16_t ownSlot = U16(&original[home + 14 + 4]);
    const std::size_t own = home + ownSlot;  // the home's own row

    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> change;
        std::optional<std::int32_t> maximum;
        std::uint32_t page;  // 0: no error
        const char* check;
    } cases[] = {
        {"its own row plain", [](auto&) {}, 99, 0, ""},
        // Slots 2 to 8 deleted, only the last ending where the own row does;
        // the others end 16 bytes into it, where a null mask read would
        // find the ID null, and a row end taken from one of them loses 99.
        {"a run of deleted slots before its own row",
         [&](auto& b) {
             constexpr std::size_t kCut = 16;
             const std::size_t columns = U16(&b[own]);
             ASSERT_GT((U16(&b[home + 16]) & 0x1FFF) - ownSlot, kCut + (columns + 7) / 8);
             ASSERT_LT(2 + id.fixedOffset + 4, kCut - (columns + 7) / 8);
             b[own + kCut - (columns + 7) / 8 + id.number / 8] = 0;
             Put16(b, home + 12, 10);
             for (std::uint16_t row = 2; row < 8; ++row)
                 Put16(b, home + 14 + 2 * row, static_cast<std::uint16_t>(0x8000 | (ownSlot + kCut)));
             Put16(b, home + 14 + 2 * 8, static_cast<std::uint16_t>(0x8000 | (U16(&b[home + 16]) & 0x1FFF)));
             Put16(b, home + 14 + 2 * 9, ownSlot);
         },
         99, 0, ""},
        {"its own row damaged", [&](auto& b) { Put16(b, own, 0xFFFF); }, std::nullopt, homePage,
         "row: its column count leaves no room for its null mask"},
        // Moved on to a copy outside the map: the scan queues it when it gets there.
        {"its own row moved on",
         [&](auto& b) {
             const auto next = static_cast<std::uint32_t>(b.size() / kPage);
             b.insert(b.end(), b.begin() + home, b.begin() + home + kPage);
             Put16(b, next * kPage + 14 + 4, static_cast<std::uint16_t>(ownSlot | 0x8000));
             Put32(b, next * kPage + ownSlot + 2 + id.fixedOffset, 55);
             Put16(b, home + 14 + 4, static_cast<std::uint16_t>(ownSlot | 0x4000));
             Put32(b, own, next << 8 | 2);
         },
         55, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.change);
        // A queue of one reads the home mid-scan, ahead of the scan; a full-sized one after it.
        for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets})
            EXPECT_EQ(file.Scan(id, queue, SIZE_MAX), c.page == 0 ? Maximum(c.maximum) : Damage(c.page, c.check))
                << "queue of " << queue;
        if (c.page == 0) CompareEveryColumn(file.Path());
    }
}

// Damage on a page the helpers read ahead is raised by the scan when it
// gets there, as without them: the same error, page and check.
TEST_F(Table1ScanTest, HelpersRaiseTheDamageTheScanWouldMeetFirst) {
    const std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data;
    const jet::ColumnDefinition& id = table1.id;

    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        std::uint32_t page;  // where the error points
        const char* check;
    } cases[] = {
        {"a row starts inside the row table",
         [&](auto& b) { Put16(b, data + 14, 0x0010); },
         static_cast<std::uint32_t>(data / kPage), "data page: row outside the row area"},
        {"a row count that does not fit the page",
         [&](auto& b) { Put16(b, data + 12, 0x1000); },
         static_cast<std::uint32_t>(data / kPage), "data page: row count 4096 does not fit the page"},
        {"a row whose null mask runs past it",
         [&](auto& b) { Put16(b, data + (U16(&b[data + 14]) & 0x1FFF), 0xFFFF); },
         static_cast<std::uint32_t>(data / kPage), "row: its column count leaves no room for its null mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.damage);
        jet::ScanBuffers buffers(&TestWorkers());
        for (const std::size_t ahead : {std::size_t{0}, SIZE_MAX})
            EXPECT_EQ(file.Scan(id, jet::TableScan::kMaxTargets, ahead, &buffers), Damage(c.page, c.check))
                << "helpers after " << ahead << " runs";
    }
}

// Pages the map marks that are no data pages of the table, one of another
// table with a larger ID and an index page, count for nothing, whether the
// helpers or the scan look at them.
TEST_F(Table1ScanTest, MarkedPagesOfOtherOwnersOrKindsCountForNothing) {
    std::vector<unsigned char>& bytes = table1.bytes;
    const std::size_t other = bytes.size();
    bytes.insert(bytes.end(), bytes.begin() + table1.data, bytes.begin() + table1.data + kPage);
    Put32(bytes, other + 4, kDefinition + 1);
    Put32(bytes, other + (U16(&bytes[other + 14]) & 0x1FFF) + 2 + table1.id.fixedOffset, 99);
    const std::size_t index = bytes.size();
    bytes.insert(bytes.end(), bytes.begin() + other, bytes.begin() + other + kPage);
    bytes[index] = 0x04;
    Put32(bytes, index + 4, kDefinition);
    for (const std::size_t page : {other, index}) MarkInMap(bytes, table1.mapRow, static_cast<std::uint32_t>(page / kPage));
    ScannedFile file(bytes);
    jet::ScanBuffers buffers(&TestWorkers());
    for (const std::size_t ahead : {std::size_t{0}, SIZE_MAX})
        EXPECT_EQ(file.Scan(table1.id, jet::TableScan::kMaxTargets, ahead, &buffers), Maximum(3))
            << "helpers after " << ahead << " runs";
}

// Damage where a moved row leads, read by the queue (mid-scan with a queue
// of one, at the end with a full-sized one): the error names the new
// home's page and what is wrong there. Table1's first row moves to a copy
// of its data page appended outside the table's map.
TEST_F(Table1ScanTest, DamagedNewHomesRaiseTheirPageAndCheck) {
    std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data;
    const jet::ColumnDefinition& id = table1.id;
    const std::size_t home = original.size();
    const auto homePage = static_cast<std::uint32_t>(home / kPage);
    original.insert(original.end(), original.begin() + data, original.begin() + data + kPage);
    const std::uint16_t slot = U16(&original[data + 14]);
    Put16(original, data + 14, static_cast<std::uint16_t>(slot | 0x4000));
    Put16(original, home + 14, static_cast<std::uint16_t>(slot | 0x8000));
    const std::size_t pointer = data + (slot & 0x1FFF);

    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        const char* check;
    } cases[] = {
        {"the pointer names a row the page does not have", [&](auto& b) { Put32(b, pointer, homePage << 8 | 200); },
         "data page: row 200 does not exist, the page has 3"},
        {"the new home starts inside the row table",
         [&](auto& b) {
             Put32(b, pointer, homePage << 8);
             Put16(b, home + 14, 0x8010);
         },
         "data page: row 0 starts at offset 16, outside the row area"},
        {"the new home's null mask runs past it",
         [&](auto& b) {
             Put32(b, pointer, homePage << 8);
             Put16(b, home + (slot & 0x1FFF), 0xFFFF);
         },
         "row: its column count leaves no room for its null mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.damage);
        for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets})
            EXPECT_EQ(file.Scan(id, queue), Damage(homePage, c.check)) << "queue of " << queue;
    }
}

// Moved rows spread over many new homes, with helpers reading ahead or
// taking the full queues: the queue reads 18 home pages in one flush, or
// mid-scan with queues of 5 and 17. Table1's three rows are copied to six pages in the table's map,
// each row a pointer to a page of its own of 18 appended outside the map;
// the first home's row moved on, to a row with ID 77 on the last home: a
// chain handed to the next flush. Damage is raised as a scan without
// helpers raises it, the lower home's first.
TEST_F(Table1ScanTest, RowsMovedOntoManyPagesWithHelpersReadingAhead) {
    constexpr std::uint32_t kPointerPages = 6, kHomes = 18;
    std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data, mapRow = table1.mapRow;
    const jet::ColumnDefinition& id = table1.id;
    const auto slotAt = [&](std::size_t page, std::uint16_t row) { return page + 14 + 2 * std::size_t{row}; };
    const auto rowAt = [&](std::size_t page, std::uint16_t row) {
        return page + (U16(&original[slotAt(page, row)]) & 0x1FFF);
    };

    const auto firstPointer = static_cast<std::uint32_t>(original.size() / kPage);
    const std::uint32_t firstHome = firstPointer + kPointerPages;
    for (std::uint32_t n = 0; n < kPointerPages + kHomes; ++n)
        original.insert(original.end(), original.begin() + data, original.begin() + data + kPage);
    const auto pageAt = [&](std::uint32_t number) { return std::size_t{number} * kPage; };
    for (std::uint32_t n = 0; n < kPointerPages; ++n) {
        const std::size_t at = pageAt(firstPointer + n);
        MarkInMap(original, mapRow, firstPointer + n);
        for (std::uint16_t row = 0; row < 3; ++row) {
            Put16(original, slotAt(at, row), static_cast<std::uint16_t>(U16(&original[slotAt(at, row)]) | 0x4000));
            Put32(original, rowAt(at, row), (firstHome + 3 * n + row) << 8 | row);
        }
    }
    for (std::uint32_t n = 0; n < kHomes; ++n)
        for (std::uint16_t row = 0; row < 3; ++row)
            Put16(original, slotAt(pageAt(firstHome + n), row),
                  static_cast<std::uint16_t>(U16(&original[slotAt(pageAt(firstHome + n), row)]) | 0x8000));
    const std::uint32_t lastHome = firstHome + kHomes - 1;
    const std::size_t chain = pageAt(firstHome);
    Put16(original, slotAt(chain, 0), static_cast<std::uint16_t>(U16(&original[slotAt(chain, 0)]) | 0x4000));
    Put32(original, rowAt(chain, 0), lastHome << 8);
    Put32(original, rowAt(pageAt(lastHome), 0) + 2 + id.fixedOffset, 77);

    // Row 1 of the second to last home and row 2 of the third home damaged;
    // a pointer on the last pointer page, which the scan reads after a
    // small queue has gone to be read, damaged too.
    const std::uint32_t lateHome = lastHome - 1, earlyHome = firstHome + 2;
    const std::uint32_t lastPointer = firstPointer + kPointerPages - 1;
    const auto damageSecond = [&](std::vector<unsigned char>& b) { Put16(b, rowAt(pageAt(lateHome), 1), 0xFFFF); };
    const auto damageFirst = [&](std::vector<unsigned char>& b) { Put16(b, slotAt(pageAt(earlyHome), 2), 0x8010); };
    constexpr std::uint32_t kAsAlone = UINT32_MAX;  // whatever a scan without helpers raises
    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        std::uint32_t page;  // 0: none, the maximum is 77
        const char* check;
    } cases[] = {
        {"a chain from the first home to the last", [](auto&) {}, 0, ""},
        {"damage at a target on the second to last home", damageSecond, lateHome,
         "row: its column count leaves no room for its null mask"},
        {"damage on two homes",
         [&](auto& b) {
             damageSecond(b);
             damageFirst(b);
         },
         earlyHome, "data page: row 2 starts at offset 16, outside the row area"},
        {"damage on a home and on a pointer read after it went to be read",
         [&](auto& b) {
             damageFirst(b);
             Put16(b, slotAt(pageAt(lastPointer), 2), 0x4010);
         },
         kAsAlone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.damage);
        for (const std::size_t queue : {std::size_t{1}, std::size_t{5}, std::size_t{17}, jet::TableScan::kMaxTargets}) {
            SCOPED_TRACE("queue of " + std::to_string(queue));
            const ScanOutcome alone = file.Scan(id, queue, SIZE_MAX);
            if (c.page == 0) {
                EXPECT_EQ(alone, Maximum(77));
            } else if (c.page != kAsAlone) {
                EXPECT_EQ(alone, Damage(c.page, c.check));
            }
            // Helpers reading ahead (the queue then read on the scan's
            // thread), and helpers that take the full queues while the scan
            // goes on: the same as the scan alone.
            for (const std::size_t ahead : {std::size_t{0}, kFlushesOnHelpers})
                EXPECT_EQ(file.Scan(id, queue, ahead), alone) << "helpers after " << ahead << " runs";
        }
        if (c.page == 0) CompareEveryColumn(file.Path());
    }
}

// A table whose pages mostly hold moved rows is read without helpers;
// helpers that started before that showed stop after the runs they have
// read, and the scan reads the rest alone. Here Table1's rows are copied to
// 80 pages in the table's map, each followed by the page outside the map
// its rows moved to, so that every page is a run of its own: more runs than
// the helpers' buffers hold. The largest ID (500) lies where the scan reads
// alone, the next (400) where the helpers read; damage on either side is
// raised as without helpers, the earlier page's first.
TEST_F(Table1ScanTest, HelpersStopWhereMostPagesHoldMovedRows) {
    constexpr std::uint32_t kPointerPages = 80;
    std::vector<unsigned char>& original = table1.bytes;
    const std::size_t data = table1.data, mapRow = table1.mapRow;
    const jet::ColumnDefinition& id = table1.id;
    const auto slotAt = [](std::size_t page, std::uint16_t row) { return page + 14 + 2 * std::size_t{row}; };
    const auto rowAt = [&](std::size_t page, std::uint16_t row) {
        return page + (U16(&original[slotAt(page, row)]) & 0x1FFF);
    };
    const auto first = static_cast<std::uint32_t>(original.size() / kPage);
    const auto pointerPage = [&](std::uint32_t n) { return std::size_t{first + 2 * n} * kPage; };
    for (std::uint32_t n = 0; n < 2 * kPointerPages; ++n)
        original.insert(original.end(), original.begin() + data, original.begin() + data + kPage);
    for (std::uint32_t n = 0; n < kPointerPages; ++n) {
        const std::size_t at = pointerPage(n), home = at + kPage;
        MarkInMap(original, mapRow, first + 2 * n);
        for (std::uint16_t row = 0; row < 3; ++row) {
            const std::uint16_t slot = U16(&original[slotAt(at, row)]);
            Put16(original, slotAt(at, row), static_cast<std::uint16_t>(slot | 0x4000));
            Put32(original, rowAt(at, row), static_cast<std::uint32_t>(home / kPage) << 8 | row);
            Put16(original, slotAt(home, row), static_cast<std::uint16_t>(slot | 0x8000));
        }
    }
    Put32(original, rowAt(pointerPage(kPointerPages - 1) + kPage, 0) + 2 + id.fixedOffset, 500);
    Put32(original, rowAt(pointerPage(5) + kPage, 1) + 2 + id.fixedOffset, 400);

    const std::uint32_t early = first + 2 * 10, late = first + 2 * 70;  // pointer pages
    const auto damage = [&](std::vector<unsigned char>& b, std::uint32_t page) {
        Put16(b, slotAt(std::size_t{page} * kPage, 1), 0x0010);
    };
    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        std::uint32_t page;  // 0: none, the maximum is 500
    } cases[] = {
        {"no damage", [](auto&) {}, 0},
        {"damage where the scan reads alone", [&](auto& b) { damage(b, late); }, late},
        {"damage where the helpers read", [&](auto& b) { damage(b, early); }, early},
        {"damage on both sides",
         [&](auto& b) {
             damage(b, late);
             damage(b, early);
         },
         early},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScannedFile file(original, c.damage);
        for (const std::size_t ahead : {std::size_t{0}, std::size_t{8}, SIZE_MAX}) {
            for (const std::size_t queue : {std::size_t{1}, jet::TableScan::kMaxTargets})
                EXPECT_EQ(file.Scan(id, queue, ahead),
                          c.page == 0 ? Maximum(500) : Damage(c.page, "data page: row outside the row area"))
                    << "helpers after " << ahead << " runs, queue of " << queue;
        }
        if (c.page == 0) CompareEveryColumn(file.Path());
    }
}

// The big files of ../shared/bench: every row moved, and 8,000 tables.
TEST(ScanTest, SameMaximaAsAPlainReaderOnMovedRowsAndManyTables) {
    const fs::path bench = SharedFixturesDir().parent_path() / "bench";
    if (!fs::exists(bench / "moved-1M.mdb.gz")) GTEST_SKIP() << "no benchmark files in " << bench;
#ifdef _WIN32
    GTEST_SKIP() << "the files are unpacked with the host's gzip, which a Windows test cannot run";
#endif
    for (const char* name : {"moved-1M", "tables-8000"}) {
        TempDir dir;
        const fs::path file = dir.path() / (std::string(name) + ".mdb");
        ASSERT_TRUE(Gunzip(bench / (std::string(name) + ".mdb.gz"), file));
        EXPECT_GT(CompareEveryColumn(file), 0) << name;
    }
}

}  // namespace
}  // namespace pelmora::test
