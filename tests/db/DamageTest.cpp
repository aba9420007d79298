// Damaged files: every broken offset, count or chain ends in Error 3343 (or
// another pelmora::Error), never in a crash, a hang or a write.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "DbTest.h"
#include "TableLayout.h"
#include "db/jet/Database.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Page n starts at n * kPage, so the 2 * kPage used below is the start of page 2, the catalog's
// definition.
constexpr std::size_t kPage = 4096;  // the fixtures below are Jet 4

// Little-endian: the bytes 00 01 00 00 give 256. The top byte is widened to unsigned before its
// shift, because a value of 0x80 or more shifted by 24 does not fit a signed int. The caller must
// keep at + 3 inside the vector, since operator[] does not check.
std::uint32_t Get32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t Get16(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Everything the seed pass reads: the catalog, every table's columns and
// properties, and the maximum of every integer AutoNumber column.
void WalkEverything(const std::shared_ptr<Connection>& connection) {
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    for (auto& table : catalog.Tables()) {
        for (auto& column : table->Columns()) {
            if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
            // The value is dropped; the read is there for the error it may raise.
            column.Properties().Item("Seed").Value();
            // A GUID AutoNumber passes the test above but has no integer maximum. This call is
            // what takes the walk into the table's own rows, which the usage map, data page and
            // row cases depend on.
            if (column.Type() == adInteger) ColumnMax(*connection, column.Name(), table->Name());
        }
    }
}

// A damaged copy written to `file`, walked as the seed pass walks it: the
// error that raises.
Error WalkDamaged(const fs::path& file, const std::vector<unsigned char>& bytes) {
    WriteAll(file, bytes);
    // The file is opened without adModeRead, so the callers' check that its bytes are unchanged
    // means something. Opening happens inside the lambda, so damage noticed at open counts too,
    // and the connection is released before the caller reads the file back.
    return CaughtError([&] { WalkEverything(OpenJet(file)); });
}

TEST(DamageTest, BrokenStructuresRaise3343) {
    AbsentFixtures absent;
    for (const char* fixture : {"scenarios/clean-v2000.mdb", "real/no-password-v2000.mdb"}) {
        if (absent.Take(fixture)) continue;
        SCOPED_TRACE(fixture);
        const std::vector<unsigned char> original = ReadAll(Fixture(fixture));
        // The offsets are taken from the undamaged bytes, once. The damage functions hold them by
        // reference and could not rely on them if they were located in a file already broken.
        const TableLayout t = Locate(original);
        const struct {
            const char* label;
            std::function<void(std::vector<unsigned char>&)> damage;
        } cases[] = {
            {"catalog definition continues on itself", [](auto& b) { Put32(b, 2 * kPage + 4, 2); }},
            {"catalog definition continues past the end", [](auto& b) { Put32(b, 2 * kPage + 4, 0x00FFFFFF); }},
            {"catalog page is no definition", [](auto& b) { b[2 * kPage] = 0x01; }},
            {"table definition continues on itself", [&](auto& b) { Put32(b, t.definition + 4, kTablePage); }},
            {"two definitions continue on each other",
             [&](auto& b) {
                 // A cycle of two pages: the table's definition leads to page 3, and page 3 leads
                 // back. A check that only compares a page with its own successor would miss it.
                 Put32(b, t.definition + 4, 3);
                 Put32(b, 3 * kPage + 4, kTablePage);
             }},
            {"column count runs past the definition", [&](auto& b) { Put16(b, t.definition + 45, 0xFFFF); }},
            {"index count runs past the definition", [&](auto& b) { Put32(b, t.definition + 51, 0x7FFFFFFF); }},
            {"usage map on a page past the end", [&](auto& b) { Put32(b, t.definition + 55, 0xFFFFFF00); }},
            {"usage map row that does not exist", [&](auto& b) { Put32(b, t.definition + 55, (Get32(b, t.definition + 55) & ~0xFFu) | 0xFE); }},
            {"usage map of an unknown kind", [&](auto& b) { b[t.usageMapRow] = 7; }},
            {"usage map marks pages past the end", [&](auto& b) { Put32(b, t.usageMapRow + 1, 0x7FFFFFF0); }},
            {"reference map names a page that is no bitmap",
             [&](auto& b) {
                 // Kind 1 makes the map a list of bitmap pages, and its first entry now names the
                 // table's definition page. That page exists, so a range check on the number is
                 // not enough; the page's type has to be looked at.
                 b[t.usageMapRow] = 1;
                 Put32(b, t.usageMapRow + 1, kTablePage);
             }},
            {"data page row count past the page", [&](auto& b) { Put16(b, t.dataPage + 12, 0x7FFF); }},
            {"row offset past the page", [&](auto& b) { Put16(b, t.dataPage + 14, 0x1FFF); }},
            {"moved row points to itself",
             [&](auto& b) {
                 // The low 13 bits of a row's entry are its offset in the page, and 0x4000 marks
                 // it as moved, its bytes then being a pointer of page << 8 | row. With the data
                 // page at page 40 the pointer is 0x2800: page 40, row 0, which is this row again.
                 const std::size_t row = t.dataPage + (Get16(b, t.dataPage + 14) & 0x1FFF);
                 Put16(b, t.dataPage + 14, static_cast<std::uint16_t>(Get16(b, t.dataPage + 14) | 0x4000));
                 Put32(b, row, static_cast<std::uint32_t>(t.dataPage / kPage) << 8);
             }},
            {"row claims more columns than it holds",
             [&](auto& b) { Put16(b, t.dataPage + (Get16(b, t.dataPage + 14) & 0x1FFF), 0xFFFF); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            TempDir dir;
            const fs::path file = dir.path() / "Damaged.mdb";
            // Each case starts from a fresh copy, so the damage of one never adds to that of the
            // next.
            std::vector<unsigned char> bytes = original;
            c.damage(bytes);
            const Error error = WalkDamaged(file, bytes);
            EXPECT_EQ(error.Number(), errc::UnrecognizedFormat);
            EXPECT_EQ(error.Description(), "Unrecognized database format '" + file.string() + "'.");
            // Compared with the damaged bytes, not the original: the engine must neither repair
            // the file nor write to it.
            EXPECT_EQ(ReadAll(file), bytes) << "nothing written";
        }
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// The detail names the page and the check, so that a damaged file can be
// looked into without a debugger.
TEST(DamageTest, DamageDetailNamesThePageAndTheCheck) {
    const std::vector<unsigned char> original = ReadAll(Fixture("scenarios/clean-v2000.mdb"));
    const auto t = Locate(original);
    // usageMapRow is an offset inside the file, and the division drops the part within the page:
    // 24480 / 4096 gives 5.
    const std::string mapPage = std::to_string(t.usageMapRow / kPage);
    const std::string dataPage = std::to_string(t.dataPage / kPage);
    // The map and data page numbers are computed, but the expected texts name page 29 literally.
    // They hold only while the table's definition lies on that page of the fixture.
    const struct {
        const char* label;
        std::function<void(std::vector<unsigned char>&)> damage;
        std::string detail;
    } cases[] = {
        {"catalog page is no definition", [](auto& b) { b[2 * kPage] = 0x01; },
         "page 2: table definition: page of type 1, not a definition"},
        {"table definition continues on itself", [&](auto& b) { Put32(b, t.definition + 4, 29); },
         "page 29: table definition: continues on page 29 a second time"},
        {"column count runs past the definition", [&](auto& b) { Put16(b, t.definition + 45, 0xFFFF); },
         "page 29: table definition: column count 65535 runs past the definition"},
        {"index count past any table's", [&](auto& b) { Put32(b, t.definition + 51, 0x7FFFFFFF); },
         "page 29: table definition: index count 2147483647 is past any table's"},
        {"usage map of an unknown kind", [&](auto& b) { b[t.usageMapRow] = 7; },
         "page " + mapPage + ": usage map: unknown map type 7"},
        {"data page row count past the page", [&](auto& b) { Put16(b, t.dataPage + 12, 0x7FFF); },
         "page " + dataPage + ": data page: row count 32767 does not fit the page"},
        {"moved row points to itself",
         [&](auto& b) {
             // Following the pointer lands on the same flagged row each time, so only the limit on
             // the chain's length ends the search, and the expected detail names that limit.
             const std::size_t row = t.dataPage + (Get16(b, t.dataPage + 14) & 0x1FFF);
             Put16(b, t.dataPage + 14, static_cast<std::uint16_t>(Get16(b, t.dataPage + 14) | 0x4000));
             Put32(b, row, static_cast<std::uint32_t>(t.dataPage / kPage) << 8);
         },
         "page " + dataPage + ": moved row: a chain of more than 8 pointers"},
        {"file not a whole number of pages", [](auto& b) { b.resize(b.size() - 1); },
         "the file's " + std::to_string(original.size() - 1) + " bytes are no whole number of 4096-byte pages, at least 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path file = dir.path() / "Damaged.mdb";
        std::vector<unsigned char> bytes = original;
        c.damage(bytes);
        const Error error = WalkDamaged(file, bytes);
        EXPECT_EQ(error.Number(), errc::UnrecognizedFormat);
        EXPECT_EQ(error.Description(), "Unrecognized database format '" + file.string() + "'.");
        // Number and description are the same for every case, so the detail alone shows that the
        // intended check fired and not an earlier one.
        EXPECT_EQ(error.Detail(), c.detail);
    }
}

TEST(DamageTest, FileCutAtAPageBoundaryRaises3343WhenAMissingPageIsNeeded) {
    const std::vector<unsigned char> original = ReadAll(Fixture("scenarios/seeds-v2000.mdb"));
    TempDir dir;
    const fs::path file = dir.path() / "Cut.mdb";
    // 200 whole pages pass any check on the file's size, so the error has to come from reaching
    // for a page that is gone. The fixture must be longer than 200 pages, or the range would run
    // past its end.
    WriteAll(file, std::vector<unsigned char>(original.begin(), original.begin() + 200 * kPage));
    EXPECT_EQ(CaughtError([&] { WalkEverything(OpenJet(file)); }).Number(), errc::UnrecognizedFormat);
}

// Random damage to the pages after the header: whatever the bytes say, the
// engine ends in a pelmora::Error or a result.
TEST(DamageTest, RandomlyDamagedFilesNeverEscapeAsAnythingButError) {
    // The fixed seed makes a reported round repeatable. One generator serves all fixtures, so an
    // absent one shifts the damage that the later ones get.
    std::mt19937 random(20240305);
    AbsentFixtures absent;
    for (const char* fixture : {"scenarios/clean-v2000.mdb", "scenarios/empty-negative-v1997.mdb",
                                "scenarios/encoded-v2000.mdb", "real/no-password-v2000.mdb"}) {
        if (absent.Take(fixture)) continue;
        const std::vector<unsigned char> original = ReadAll(Fixture(fixture));
        // The fixtures mix formats, so the page size comes from the file's version byte instead of
        // kPage.
        const std::size_t page = original[0x14] == 0 ? 2048 : 4096;
        TempDir dir;
        const fs::path file = dir.path() / "Random.mdb";
        for (int round = 0; round < 150; ++round) {
            std::vector<unsigned char> bytes = original;
            const int flips = 1 + static_cast<int>(random() % 16);
            // Mostly the catalog and the first table pages, where damage is read.
            const std::size_t span = std::min(bytes.size(), 64 * page) - page;
            // Positions start one page in, so the header page stays whole; with 4096-byte pages
            // they run from 4096 to at most 262143. The mask is 1 to 255, never 0, so each step
            // changes its byte, though two steps on the same byte can cancel out.
            for (int n = 0; n < flips; ++n) bytes[page + random() % span] ^= static_cast<unsigned char>(1 + random() % 255);
            WriteAll(file, bytes);
            try {
                // Finishing without an error is accepted too, since a flipped byte may lie where
                // nothing reads it or still make a valid value.
                WalkEverything(OpenJet(file, "", adModeRead));
            } catch (const Error& error) {
                // Damage is 3343; a counter the damage set to the largest
                // value reads as 6.
                EXPECT_TRUE(error.Number() == errc::UnrecognizedFormat || error.Number() == errc::Overflow)
                    << fixture << " round " << round << ": " << error.Number() << " " << error.Description();
            } catch (const std::exception& other) {
                // Does not end the test, so the remaining rounds still run and report.
                ADD_FAILURE() << fixture << " round " << round << ": " << other.what();
            }
            ASSERT_EQ(ReadAll(file), bytes);
        }
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

}  // namespace
}  // namespace pelmora::test
