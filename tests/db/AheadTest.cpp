// Reading ahead over many tables: what the helpers hand the pass is what
// the pass would have read itself, and where they met damage the pass meets
// it again, with the same error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "DbTest.h"
#include "db/jet/Database.h"
#include "db/jet/DefinitionsAhead.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/TableScan.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;
using jet::DefinitionsAhead;

constexpr std::size_t kPage = 4096;  // seeds-v2000 is Jet 4

std::uint32_t Get32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The definition pages of the file's user tables, in catalog order, listed
// again and again until they are many: the helpers only start for many.
std::vector<std::uint32_t> ManyPages(const fs::path& file) {
    std::vector<std::uint32_t> pages;
    const auto database = jet::Database::Open(file.string(), "", true);
    for (const jet::CatalogObject& object : database->Objects())
        if (object.type == jet::CatalogObject::kLocalTable && object.TypeText() == "TABLE") pages.push_back(object.definitionPage);
    std::vector<std::uint32_t> many;
    while (many.size() < DefinitionsAhead::kManyTables) many.insert(many.end(), pages.begin(), pages.end());
    return many;
}

struct OpenFile {
    explicit OpenFile(const fs::path& path) : pages(platform::SystemFileSystem(), path.string(), true) {
        layout = jet::OpenPages(pages, "").layout;
    }
    jet::PageFile pages;
    const jet::Layout* layout;
};

// The helpers have had time to fill the ring (a few hundred small tables
// at most here).
void LetThemRead() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Each result against reading the definition and the maximum in turn; how
// many came from the helpers.
std::size_t CompareWithReadingInTurn(OpenFile& file, DefinitionsAhead& ahead, const std::vector<std::uint32_t>& pages) {
    std::size_t handed = 0;
    for (const std::uint32_t page : pages) {
        SCOPED_TRACE("definition on page " + std::to_string(page));
        const std::optional<jet::AheadResult> result = ahead.Take(page);
        if (!result || !result->definition) continue;
        ++handed;
        const jet::TableDefinition own = jet::ReadTableDefinition(file.pages, *file.layout, page);
        const jet::TableDefinition& read = *result->definition;
        EXPECT_EQ(read.page, page);
        EXPECT_EQ(read.rowCount, own.rowCount);
        EXPECT_EQ(read.columns.size(), own.columns.size());
        if (read.columns.size() != own.columns.size()) continue;
        std::size_t firstAutoNumber = SIZE_MAX;
        for (std::size_t n = 0; n < own.columns.size(); ++n) {
            EXPECT_EQ(read.columns[n].name, own.columns[n].name);
            EXPECT_EQ(read.columns[n].type, own.columns[n].type);
            EXPECT_EQ(read.columns[n].flags, own.columns[n].flags);
            EXPECT_EQ(read.columns[n].number, own.columns[n].number);
            if (firstAutoNumber == SIZE_MAX && own.columns[n].IsAutoNumber()) firstAutoNumber = n;
        }
        // Only the first AutoNumber column's maximum, only a long one's, and
        // not over a big table (BigTable), whose scan has helpers of its own.
        if (firstAutoNumber != SIZE_MAX && own.columns[firstAutoNumber].type == jet::kInt32 &&
            own.rowCount <= DefinitionsAhead::kMaxRowsAhead) {
            EXPECT_EQ(result->column, firstAutoNumber);
            EXPECT_EQ(result->maximum, jet::ColumnMaximum(file.pages, *file.layout, own, own.columns[firstAutoNumber]));
        } else {
            EXPECT_EQ(result->column, SIZE_MAX);
        }
    }
    return handed;
}

TEST(DefinitionsAheadTest, HandsThePassWhatItWouldReadItself) {
    AbsentFixtures absent;
    for (const char* fixture : {"scenarios/seeds-v2000.mdb", "scenarios/seeds-v2003.mdb", "scenarios/overflow-v2000.mdb"}) {
        if (absent.Take(fixture)) continue;
        SCOPED_TRACE(fixture);
        OpenFile file(Fixture(fixture));
        const std::vector<std::uint32_t> pages = ManyPages(Fixture(fixture));
        auto ahead = DefinitionsAhead::Start(file.pages, *file.layout, pages);
        ASSERT_NE(ahead, nullptr);
        LetThemRead();
        EXPECT_EQ(CompareWithReadingInTurn(file, *ahead, pages), pages.size());
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// Damage the helpers meet is theirs to drop: a definition that is no
// definition, a data page whose rows run off the page. The pass then reads
// for itself; tables asked for out of order are read by the pass too.
TEST(DefinitionsAheadTest, LeavesDamageAndTablesOutOfOrderToThePass) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb")) PELMORA_SKIP_IF_ABSENT(absent);
    TempDir dir;
    const fs::path copy = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<std::uint32_t> pages = ManyPages(copy);
    std::vector<unsigned char> bytes = ReadAll(copy);
    const std::uint32_t brokenDefinition = pages[1];
    const std::uint32_t brokenData = pages[2];
    bytes[brokenDefinition * kPage] = 0x01;  // a data page's type
    bool damaged = false;
    for (std::size_t at = kPage; at < bytes.size() && !damaged; at += kPage) {
        if (bytes[at] != 0x01 || Get32(bytes, at + 4) != brokenData) continue;
        Put16(bytes, at + 12, 0xFFFF);  // row count: a row table past the page
        damaged = true;
    }
    ASSERT_TRUE(damaged);
    WriteAll(copy, bytes);

    OpenFile file(copy);
    auto ahead = DefinitionsAhead::Start(file.pages, *file.layout, pages);
    ASSERT_NE(ahead, nullptr);
    LetThemRead();
    // The pass may pass tables over; a page not listed (ahead) is the pass's.
    EXPECT_TRUE(ahead->Take(pages[5]).has_value());
    EXPECT_FALSE(ahead->Take(1).has_value());
    for (std::size_t n = 6; n < pages.size(); ++n) {
        const std::optional<jet::AheadResult> result = ahead->Take(pages[n]);
        ASSERT_TRUE(result.has_value()) << n;
        if (pages[n] == brokenDefinition) {
            EXPECT_EQ(result->definition, nullptr) << n;
        } else if (pages[n] == brokenData) {
            ASSERT_NE(result->definition, nullptr) << n;
            EXPECT_EQ(result->column, SIZE_MAX) << n;
        } else {
            EXPECT_NE(result->definition, nullptr) << n;
        }
    }
}

// One database at a time has the helpers; the others go on alone. Few
// tables, or a file stored encoded, never call them up.
TEST(DefinitionsAheadTest, OneDatabaseAtATimeAndOnlyForManyTablesStoredPlain) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb") || absent.Take("scenarios/encoded-v2000.mdb"))
        PELMORA_SKIP_IF_ABSENT(absent);
    const std::vector<std::uint32_t> pages = ManyPages(Fixture("scenarios/seeds-v2000.mdb"));
    OpenFile first(Fixture("scenarios/seeds-v2000.mdb"));
    OpenFile second(Fixture("scenarios/seeds-v2000.mdb"));
    {
        auto ahead = DefinitionsAhead::Start(first.pages, *first.layout, pages);
        ASSERT_NE(ahead, nullptr);
        EXPECT_EQ(DefinitionsAhead::Start(second.pages, *second.layout, pages), nullptr);
    }
    EXPECT_NE(DefinitionsAhead::Start(second.pages, *second.layout, pages), nullptr);
    const std::vector<std::uint32_t> few(pages.begin(), pages.begin() + DefinitionsAhead::kManyTables - 1);
    EXPECT_EQ(DefinitionsAhead::Start(second.pages, *second.layout, few), nullptr);

    OpenFile encoded(Fixture("scenarios/encoded-v2000.mdb"));
    const std::vector<std::uint32_t> encodedPages = ManyPages(Fixture("scenarios/encoded-v2000.mdb"));
    EXPECT_EQ(DefinitionsAhead::Start(encoded.pages, *encoded.layout, encodedPages), nullptr);
}

// The walk of the seed pass over the database, down to the first error.
struct Walked {
    std::size_t tables = 0;  // definitions read before the error
    std::optional<FormatError> error;
};

Walked WalkUntilDamage(jet::Database& database) {
    Walked walked;
    try {
        for (const jet::CatalogObject& object : database.Objects()) {
            if (object.type != jet::CatalogObject::kLocalTable || object.TypeText() != "TABLE") continue;
            const auto definition = database.Definition(object.definitionPage);
            ++walked.tables;
            for (const jet::ColumnDefinition& column : definition->columns) {
                if (!column.IsAutoNumber()) continue;
                database.Counter(object.definitionPage);
                if (column.type == jet::kInt32) database.ColumnMax(object.name, column.name);
                break;
            }
        }
    } catch (const FormatError& error) {
        walked.error = error;
    }
    return walked;
}

// tables-8000 of ../shared/bench, first as it is, then damaged in a data page of one table and
// then in the definition of another further on: with the helpers and
// without (a second database open at the same time goes alone), the walk
// stops at the same table with the same error, and after repair of the
// first damage at the second.
TEST(DefinitionsAheadTest, ThePassMeetsTheSameErrorsWithAndWithoutHelpers) {
    const fs::path gz = SharedFixturesDir().parent_path() / "bench" / "tables-8000.mdb.gz";
    if (!fs::exists(gz)) GTEST_SKIP() << "no benchmark file " << gz;
#ifdef _WIN32
    GTEST_SKIP() << "the file is unpacked with the host's gzip, which a Windows test cannot run";
#endif
    TempDir dir;
    const fs::path file = dir.path() / "tables-8000.mdb";
    const std::string unpack = "gzip -dc '" + gz.string() + "' > '" + file.string() + "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;

    std::vector<std::uint32_t> definitions;
    {
        const auto database = jet::Database::Open(file.string(), "", true);
        for (const jet::CatalogObject& object : database->Objects())
            if (object.type == jet::CatalogObject::kLocalTable && object.TypeText() == "TABLE")
                definitions.push_back(object.definitionPage);
    }
    ASSERT_GT(definitions.size(), 5000u);
    {
        // Undamaged: no error, and the rows counted for the progress line
        // are the same, however many tables the helpers scanned.
        const auto helped = jet::Database::Open(file.string(), "", true);
        const auto alone = jet::Database::Open(file.string(), "", true);
        std::atomic<std::uint64_t> helpedRows{0}, aloneRows{0};
        helped->CountRowsInto(&helpedRows);
        alone->CountRowsInto(&aloneRows);
        EXPECT_FALSE(WalkUntilDamage(*helped).error.has_value());
        EXPECT_FALSE(WalkUntilDamage(*alone).error.has_value());
        EXPECT_GT(aloneRows.load(), 0u);
        EXPECT_EQ(helpedRows.load(), aloneRows.load());
    }
    std::vector<unsigned char> bytes = ReadAll(file);
    const std::uint32_t brokenData = definitions[3000];
    std::size_t dataAt = 0;
    for (std::size_t at = kPage; at < bytes.size() && dataAt == 0; at += kPage)
        if (bytes[at] == 0x01 && Get32(bytes, at + 4) == brokenData) dataAt = at;
    ASSERT_NE(dataAt, 0u);
    const std::vector<unsigned char> original = bytes;
    Put16(bytes, dataAt + 12, 0xFFFF);
    bytes[definitions[5000] * kPage] = 0x01;
    WriteAll(file, bytes);

    for (const std::uint32_t stopsAt : {brokenData, definitions[5000]}) {
        SCOPED_TRACE("damage first on page " + std::to_string(stopsAt));
        const auto helped = jet::Database::Open(file.string(), "", true);
        const auto alone = jet::Database::Open(file.string(), "", true);
        const Walked withHelpers = WalkUntilDamage(*helped);
        const Walked withoutHelpers = WalkUntilDamage(*alone);
        ASSERT_TRUE(withHelpers.error.has_value());
        ASSERT_TRUE(withoutHelpers.error.has_value());
        EXPECT_EQ(withHelpers.tables, withoutHelpers.tables);
        EXPECT_EQ(withHelpers.error->Number(), errc::UnrecognizedFormat);
        EXPECT_EQ(withHelpers.error->Description(), withoutHelpers.error->Description());
        EXPECT_EQ(withHelpers.error->Page(), withoutHelpers.error->Page());
        EXPECT_EQ(withHelpers.error->Check(), withoutHelpers.error->Check());
        EXPECT_EQ(withHelpers.error->Detail(), withoutHelpers.error->Detail());
        helped->Close();
        alone->Close();
        // Then only the definition further on.
        std::copy(original.begin() + dataAt, original.begin() + dataAt + kPage, bytes.begin() + dataAt);
        WriteAll(file, bytes);
    }
}

}  // namespace
}  // namespace pelmora::test
