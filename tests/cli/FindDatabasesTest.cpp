// -r: the databases under a folder, in a stable order, past lock files,
// hidden names, links and a loop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cli/CheckCommand.h"
#include "cli/FindDatabases.h"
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
        // A link to a database is a database; a dangling one, or a pipe
        // (which would block the run when opened), is not.
        fs::create_symlink("b.mdb", "tree/link.mdb");
        fs::create_symlink("gone.mdb", "tree/dangling.mdb");
        ASSERT_EQ(::mkfifo("tree/pipe.mdb", 0600), 0);
    }

    test::TempDir dir_;
    std::unique_ptr<test::ScopedCurrentDir> cwd_;
};

TEST_F(Tree, FindsTheDatabasesOnceInSortedOrder) {
    const std::vector<std::string> expected = {
        "tree/A.MDB",          "tree/b.mdb",    "tree/c.accdb",      "tree/d.AccDb",
        "tree/link.mdb",       "tree/sub/a.mdb", "tree/sub/deeper/e.mdb", "tree/sub-x.mdb",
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
    // Without -r a folder is a file name like any other.
    EXPECT_EQ(Paths(cli::FindTargets({"tree/sub"}, false)), std::vector<std::string>{"tree/sub"});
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
