// Linked tables: the path of the database each one is linked to, read from
// the catalog wherever its memo value is kept, and the damage that such a
// value can carry.
#include <gtest/gtest.h>

#include <algorithm>

#include "DbTest.h"
#include "db/jet/Database.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

constexpr const char* kFront = "ace/scenarios/split-front-v2007.accdb";

std::vector<std::pair<std::string, std::string>> Links(const std::filesystem::path& file) {
    auto connection = OpenJet(file, "", adModeRead);
    std::vector<std::pair<std::string, std::string>> links;
    for (const jet::CatalogObject& object : connection->Database()->Objects()) {
        if (object.type == jet::CatalogObject::kLinkedTable || !object.linkedDatabase.empty())
            links.emplace_back(object.name, object.linkedDatabase);
    }
    return links;
}

TEST(LinksTest, ThePathIsReadWhereverTheMemoValueIsKept) {
    // Table2 on one long-value row, Table3 in the catalog row (beside a
    // Connect that gives a password only), Table4 on a chain of two
    // long-value rows.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Table2", "split-back-ends\\seeds-v2007.accdb"},
        {"Table3", "split-back-ends\\seeds-v2007.accdb"},
        {"Table4", "missing\\back-end-v2007.accdb"},
        // A workbook, not a database.
        {"Table5", ""},
    };
    EXPECT_EQ(Links(Fixture(kFront)), expected);
    EXPECT_TRUE(Links(Fixture("ace/scenarios/seeds-v2007.accdb")).empty());
    EXPECT_TRUE(Links(Fixture("scenarios/seeds-v1997.mdb")).empty());
}

TEST(LinksTest, AccessLeavesThePathOnALongValuePage) {
    PELMORA_REQUIRE_FIXTURE("ace/real/linked-v2007.accdb");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Table2", "Z:\\jackcess_test\\linkeeTest.accdb"}};
    EXPECT_EQ(Links(Fixture("ace/real/linked-v2007.accdb")), expected);
}

// Where `pattern` starts in `bytes`; fails the test when it is not there once.
std::size_t Find(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& pattern) {
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, bytes.end());
    EXPECT_EQ(std::search(at + 1, bytes.end(), pattern.begin(), pattern.end()), bytes.end());
    return static_cast<std::size_t>(at - bytes.begin());
}

// Only the notes need the links: damage there is named on the link, and the
// database still opens for its own tables.
TEST(LinksTest, ADamagedLinkValueIsDamageNamedOnItsLink) {
    const std::vector<unsigned char> original = ReadAll(Fixture(kFront));
    // The three memo headers: length, kind, then the long-value pointer.
    const std::size_t oneRow = Find(original, {0x42, 0, 0, 0x40, 0x00, 0x63, 0, 0});
    const std::size_t inRow = Find(original, {0x42, 0, 0, 0x80, 0, 0, 0, 0});
    const std::size_t chainLink = Find(original, {0x02, 0x63, 0, 0, 'm', 0, 'i', 0});
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        const char* detail;
    };
    const Case cases[] = {
        {"pointer past the file", oneRow + 4, 0x7F0000u << 8, "outside the file"},
        {"pointer to page 0", oneRow + 4, 0, "outside the file"},
        {"pointer to a definition page", oneRow + 4, 2u << 8, "holds none"},
        {"pointer to a row the page lacks", oneRow + 4, 0x63u << 8 | 9, "does not exist"},
        {"longer than its row", oneRow, 0x40000043, "run past"},
        {"an unknown kind", oneRow, 0x20000042, "unknown kind"},
        {"longer than any path", inRow, 0x80010001, "memo value of 65537 bytes"},
        {"kept in the row, longer than the row", inRow, 0x80000FF0, "run past"},
        {"a chain ending early", chainLink, 0, "ends before its length"},
        {"a chain to a missing row", chainLink, 0x63u << 8 | 7, "does not exist"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = original;
        Put32(bytes, c.at, c.value);
        const auto file = dir.path() / "front.accdb";
        WriteAll(file, bytes);
        const std::shared_ptr<Connection> connection = OpenJet(file, "", adModeRead);
        std::vector<const jet::CatalogObject*> damaged;
        for (const jet::CatalogObject& object : connection->Database()->Objects())
            if (object.linkDamage) damaged.push_back(&object);
        ASSERT_EQ(damaged.size(), 1u);
        const Error& damage = *damaged[0]->linkDamage;
        EXPECT_EQ(damage.Number(), errc::UnrecognizedFormat);
        EXPECT_NE(damage.Detail().find(c.detail), std::string::npos) << damage.Detail();
        EXPECT_EQ(damaged[0]->linkedDatabase, "");
    }
}

}  // namespace
}  // namespace pelmora::test
