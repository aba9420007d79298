// -r: the databases under a folder, in a stable order, past lock files,
// hidden names, links and a loop, each file once; and the operands that
// are no database files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/CheckCommand.h"
#include "cli/FindDatabases.h"
#include "platform/DatabaseName.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Paths(const std::vector<cli::Target>& targets) {
    std::vector<std::string> paths;
    for (const cli::Target& target : targets) {
        EXPECT_FALSE(target.searchError) << target.path << ": " << target.searchError->Description();
        paths.push_back(target.path);
    }
    return paths;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = std::make_unique<test::ScopedCurrentDir>(dir_.path());
        for (const char* file : {"tree/b.mdb", "tree/A.MDB", "tree/c.accdb", "tree/d.AccDb", "tree/b.ldb",
                                 "tree/c.laccdb", "tree/notes.txt", "tree/mdb", "tree/.hidden.mdb",
                                 "tree/.cache/x.mdb", "tree/sub/deeper/e.mdb", "tree/sub/a.mdb", "tree/sub-x.mdb"}) {
            fs::create_directories(fs::path(file).parent_path());
            std::ofstream{file};
        }
        // Loops back to the top; a link to a folder named like a database.
        fs::create_directory_symlink("..", "tree/sub/up");
        fs::create_directory_symlink("../tree", "tree/sub/loop.mdb");
        // A link to a database is a database, checked once with its target
        // when that is in the tree too; a dangling one, or a pipe (which
        // would block the run when opened), is not.
        fs::create_symlink("b.mdb", "tree/link.mdb");
        std::ofstream{"outside.mdb"};
        fs::create_symlink("../outside.mdb", "tree/out.mdb");
        fs::create_hard_link("tree/sub/a.mdb", "tree/sub/z.mdb");
        fs::create_symlink("gone.mdb", "tree/dangling.mdb");
        ASSERT_EQ(::mkfifo("tree/pipe.mdb", 0600), 0);
    }

    test::TempDir dir_;
    std::unique_ptr<test::ScopedCurrentDir> cwd_;
};

TEST_F(Tree, FindsTheDatabasesOnceInSortedOrder) {
    const std::vector<std::string> expected = {
        "tree/A.MDB",     "tree/b.mdb",            "tree/c.accdb",   "tree/d.AccDb",
        "tree/out.mdb",   "tree/sub/a.mdb", "tree/sub/deeper/e.mdb", "tree/sub-x.mdb",
    };
    EXPECT_EQ(Paths(cli::FindTargets({"tree"}, true)), expected);
    // Given with a trailing slash, or through a link, the same files.
    fs::create_directory_symlink("tree", "via");
    std::vector<std::string> viaLink;
    for (const std::string& path : expected) viaLink.push_back("via/" + path.substr(5));
    EXPECT_EQ(Paths(cli::FindTargets({"via/"}, true)), viaLink);
}

TEST_F(Tree, OperandsKeepTheirOrderAndFilesStayAsGiven) {
    const std::vector<std::string> expected = {"tree/notes.txt", "tree/sub/a.mdb", "tree/sub/deeper/e.mdb",
                                               "missing.mdb"};
    EXPECT_EQ(Paths(cli::FindTargets({"tree/notes.txt", "tree/sub", "missing.mdb"}, true)), expected);
}

// A file is checked once however often it is reached: by two operands'
// walks, as an operand and in a walk, through a link or a second hard link.
TEST_F(Tree, AFileReachedTwiceIsCheckedOnceWhereFirstReached) {
    const struct {
        std::vector<std::string> operands;
        bool recursive;
        std::vector<std::string> expected;
    } cases[] = {
        {{"tree/sub", "tree"},
         true,
         {"tree/sub/a.mdb", "tree/sub/deeper/e.mdb", "tree/A.MDB", "tree/b.mdb", "tree/c.accdb", "tree/d.AccDb",
          "tree/out.mdb", "tree/sub-x.mdb"}},
        {{"tree/sub", "tree/sub/"}, true, {"tree/sub/a.mdb", "tree/sub/deeper/e.mdb"}},
        // A walk that finds only files already found holds databases all the same.
        {{"tree/sub/deeper", "tree/sub"}, true, {"tree/sub/deeper/e.mdb", "tree/sub/a.mdb"}},
        {{"outside.mdb", "tree/sub/deeper"}, true, {"outside.mdb", "tree/sub/deeper/e.mdb"}},
        {{"tree/link.mdb", "tree/b.mdb", "./tree/b.mdb", "tree/sub/z.mdb", "tree/sub/a.mdb"},
         false,
         {"tree/link.mdb", "tree/sub/z.mdb"}},
        // Files that are not there have no identity to compare: each fails.
        {{"missing.mdb", "missing.mdb"}, false, {"missing.mdb", "missing.mdb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.operands));
        EXPECT_EQ(Paths(cli::FindTargets(c.operands, c.recursive)), c.expected);
    }
}

// "." and ".." are never entries: a walk from either stays at and below it.
TEST_F(Tree, AWalkNeverClimbsOutOfItsFolder) {
    const test::ScopedCurrentDir inSub("tree/sub");
    EXPECT_EQ(Paths(cli::FindTargets({"."}, true)), (std::vector<std::string>{"./a.mdb", "./deeper/e.mdb"}));
    EXPECT_EQ(Paths(cli::FindTargets({"deeper/.."}, true)),
              (std::vector<std::string>{"deeper/../a.mdb", "deeper/../deeper/e.mdb"}));
    const std::vector<std::string> fromParent = Paths(cli::FindTargets({".."}, true));
    EXPECT_EQ(fromParent.size(), 8u);
    for (const std::string& path : fromParent) EXPECT_EQ(path.rfind("../", 0), 0u) << path;
    EXPECT_EQ(std::count(fromParent.begin(), fromParent.end(), "../../outside.mdb"), 0);
}

// What can never be checked fails as a target, with its own number and why.
TEST_F(Tree, AFolderWithoutRAndStandardInputAreErrors) {
    fs::create_directory("tree/folder.mdb");
    const struct {
        std::string operand;
        std::string description;
    } cases[] = {
        {"tree/sub", "tree/sub is a folder; use -r"},
        // Named like a database, still a folder.
        {"tree/folder.mdb", "tree/folder.mdb is a folder; use -r"},
        {"-", "Standard input cannot be checked: a database is read and written in place; name its file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operand);
        const std::vector<cli::Target> targets = cli::FindTargets({c.operand, "tree/b.mdb"}, false);
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[0].path, c.operand);
        ASSERT_TRUE(targets[0].searchError);
        EXPECT_EQ(targets[0].searchError->Number(), 75);
        EXPECT_EQ(targets[0].searchError->Description(), c.description);
        EXPECT_FALSE(targets[1].searchError);
    }
    // With -r "-" is still no folder to search.
    const std::vector<cli::Target> recursive = cli::FindTargets({"-"}, true);
    ASSERT_EQ(recursive.size(), 1u);
    ASSERT_TRUE(recursive[0].searchError);
    EXPECT_EQ(recursive[0].searchError->Number(), 75);
}

// The name rule the search shares with the window, whose Windows list
// skips hidden files by their mark, not by a leading dot: a name that is
// all extension is none, a dot name with more before the extension is one.
// Wide names as the Windows search passes them.
TEST(DatabaseName, IsAnMdbOrAccdbNameWhateverTheCaseOfItsExtension) {
    const struct {
        const char* name;
        bool database;
    } cases[] = {
        {"a.mdb", true},     {"A.MDB", true},     {"a.MdB", true},       {"a.accdb", true},
        {"a.ACCDB", true},   {"..mdb", true},     {".x.accdb", true},    {"a.b.mdb", true},
        {".mdb", false},     {".accdb", false},   {"mdb", false},        {"a.mdbx", false},
        {"a.mdb.bak", false}, {"a.ldb", false},   {"a.laccdb", false},   {"a.md", false},
        {"amdb", false},     {"a.", false},       {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view name = c.name;
        EXPECT_EQ(platform::IsDatabaseName(name), c.database);
        const std::wstring wide(name.begin(), name.end());
        EXPECT_EQ(platform::IsDatabaseName(std::wstring_view(wide)), c.database);
    }
}

// Through the command: the found files are checked in that order.
TEST_F(Tree, TheCommandChecksWhatItFinds) {
    fs::remove_all("tree");
    fs::create_directories("tree/z");
    fs::create_directory_symlink("..", "tree/z/back");
    dir_.CopyFixture("scenarios/clean-v2000.mdb", "tree/z/clean.mdb");
    dir_.CopyFixture("scenarios/seeds-v1997.mdb", "tree/Seeds.MDB");
    std::ofstream{"tree/Seeds.ldb"};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::RunCheckCommand({"--no-log", "-r", "tree"}, out, err), cli::kRepaired) << err.str();
    EXPECT_EQ(out.str(),
              "Verifying database tree/Seeds.MDB\nTable11 id 11 => 53\n"
              "There were 1 tables with incorrect autonumber seeds, all corrected\n"
              "Verifying database tree/z/clean.mdb\nAll tables verified as correct, no action taken\n");
}

}  // namespace
}  // namespace pelmora
