// The databases a split front-end links to: their paths seen from here,
// one entry per database, and whether each can be read.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "platform/PathText.h"
#include "run/LinkedDatabases.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

TEST(StoredPath, RelativePathsAreTheDatabasesFolderAndOthersAsThisSystemNamesThem) {
    struct Case {
        const char* stored;
        std::optional<std::string> expected;
    };
#ifdef _WIN32
    const std::string folder = "C:\\data\\front";
    const Case cases[] = {
        {"back.accdb", "C:\\data\\front\\back.accdb"},
        {"sub\\back.accdb", "C:\\data\\front\\sub\\back.accdb"},
        {"Z:\\share\\back.accdb", "Z:\\share\\back.accdb"},
        {"\\\\server\\share\\back.mdb", "\\\\server\\share\\back.mdb"},
        {"\\back.mdb", "C:\\back.mdb"},  // the folder's drive
        // Devices and raw names are never opened on a file's word.
        {"\\\\.\\pipe\\x", std::nullopt},
        {"\\\\?\\C:\\back.mdb", std::nullopt},
        {"//./COM1", std::nullopt},
        {"", std::nullopt},
    };
#else
    const std::string folder = "/data/front";
    const Case cases[] = {
        {"back.accdb", "/data/front/back.accdb"},
        // Access writes backslashes.
        {"sub\\back.accdb", "/data/front/sub/back.accdb"},
        {"..\\other\\back.mdb", "/data/front/../other/back.mdb"},
        {"/srv/back.mdb", "/srv/back.mdb"},
        // Drive, drive-relative, UNC and rooted paths name nothing here.
        {"Z:\\jackcess_test\\linkeeTest.accdb", std::nullopt},
        {"z:back.mdb", std::nullopt},
        {"\\\\server\\share\\back.mdb", std::nullopt},
        {"\\back.mdb", std::nullopt},
        {"", std::nullopt},
    };
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(platform::StoredPathFrom(folder, c.stored), c.expected) << c.stored;
    }
}

// Refuses every open, noting the path asked for.
class RefusingFiles final : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> Open(const std::string& path, platform::Access access) override {
        EXPECT_EQ(access, platform::Access::Read);
        asked.push_back(path);
        throw Error(errc::CannotOpenFile, "refused");
    }
    std::vector<std::string> FolderEntries(const std::string&) override { return {}; }
    std::vector<std::string> asked;
};

std::string Text(const fs::path& path) { return platform::PathText(path); }

TEST(LinkedDatabases, OneEntryPerDatabaseInTheOrderOfItsFirstTable) {
    test::TempDir dir;
    const fs::path front = dir.CopyFixture("ace/scenarios/split-front-v2007.accdb");
    fs::create_directory(dir.path() / "split-back-ends");
    dir.CopyFixture("ace/scenarios/seeds-v2007.accdb", "split-back-ends/seeds-v2007.accdb");
    auto connection = OpenJet(Text(front), "", adModeRead);
    const std::vector<LinkedDatabase> linked = LinkedDatabases(*connection);

    ASSERT_EQ(linked.size(), 2u);
    const std::string folder = Text(fs::absolute(dir.path()));
    EXPECT_EQ(linked[0].stored, "split-back-ends\\seeds-v2007.accdb");
    EXPECT_EQ(linked[0].path, platform::StoredPathFrom(folder, linked[0].stored));
    EXPECT_EQ(linked[0].tables, 2u);
    EXPECT_EQ(linked[1].stored, "missing\\back-end-v2007.accdb");
    EXPECT_EQ(linked[1].tables, 1u);

    EXPECT_EQ(Unreachable(linked[0]), std::nullopt);
    const std::optional<Error> missing = Unreachable(linked[1]);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->Number(), errc::FileNotFound);
    // A path this system cannot name is not looked for.
    const std::optional<Error> drive = Unreachable(LinkedDatabase{"Z:\\back.accdb", std::nullopt, 1, {}});
    ASSERT_TRUE(drive.has_value());
    EXPECT_EQ(drive->Number(), errc::FileNotFound);
    EXPECT_EQ(drive->Description(), "Could not find file 'Z:\\back.accdb'.");
    // A link that could not be read is not looked for: its damage says why.
    const LinkedDatabase damaged{"", std::nullopt, 2,
                                 FormatError("front.accdb", 7, "catalog: a memo value of an unknown kind")};
    const std::optional<Error> unread = Unreachable(damaged);
    ASSERT_TRUE(unread.has_value());
    EXPECT_EQ(unread->Number(), errc::UnrecognizedFormat);
    EXPECT_EQ(unread->Detail(), "page 7: catalog: a memo value of an unknown kind");
    EXPECT_EQ(LinkedTablesLine(damaged), "Linked tables: 2 in a database whose path cannot be read");

    // Asked of the file system given, for reading; its error is the answer.
    RefusingFiles files;
    const std::optional<Error> refused = Unreachable(linked[0], files);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->Number(), errc::CannotOpenFile);
    EXPECT_EQ(files.asked, std::vector<std::string>{*linked[0].path});
}

TEST(LinkedDatabases, ADatabaseWithoutLinksHasNone) {
    auto connection = OpenJet(Text(test::Fixture("scenarios/seeds-v2000.mdb")), "", adModeRead);
    EXPECT_TRUE(LinkedDatabases(*connection).empty());
}

}  // namespace
}  // namespace pelmora
