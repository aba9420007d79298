// A split database: pelmora-check notes the databases a front-end links
// to, and with --follow-links checks each one it can reach, once a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CheckCommand.h"
#include "InProgramFolder.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What standard output holds after the back-end's "Verifying database" line, and only while its
// seeds are still wrong. A run that repairs the file uses this text up, so a test that expects it
// twice must copy the fixture again. The seven repair lines match the "7 tables" of the line that
// ends the run.
constexpr const char* kBackEndRepairs =
    "Orders OrderID 57 => 121\n"
    "AtMax ID 120 => 121\n"
    "NegativeSeed ID -3 => 11\n"
    "EmptyNegative ID -5 => 1\n"
    "BigTable ID 101 => 60001\n"
    "Größe Nummer 1 => 4\n"
    "Deleted ID 81 => 91\n"
    "There were 7 tables with incorrect autonumber seeds, all corrected\n";
// The front-end's own tables need no repair, and its links leave standard output as it is: they
// are noted on standard error.
constexpr const char* kFrontEndLines =
    "Verifying database front.accdb\n"
    "All tables verified as correct, no action taken\n";

// The front-end links to two databases: one that SetUp puts in place and one whose folder does not
// exist, so a single run meets both the reachable and the unreachable case.
class LinksTest : public test::CheckCommandRunner {
protected:
    void SetUp() override {
        CheckCommandRunner::SetUp();
        dir_.CopyFixture("ace/scenarios/split-front-v2007.accdb", "front.accdb");
        fs::create_directory(dir_.path() / "split-back-ends");
        dir_.CopyFixture("ace/scenarios/seeds-v2007.accdb", "split-back-ends/seeds-v2007.accdb");
        // Taken from the current folder, not from dir_, because the expected texts hold the
        // absolute path as the program prints it; the two spellings can differ when the temporary
        // folder is reached through a symbolic link.
        backEnd_ = (fs::current_path() / "split-back-ends" / "seeds-v2007.accdb").string();
        missing_ = (fs::current_path() / "missing" / "back-end-v2007.accdb").string();
    }

    // Hides the base class's Run to keep a run log from being written. out_ and err_ hold the last
    // run only, so a test that needs an earlier run's text must compare it before running again.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--no-log");
        return CheckCommandRunner::Run(arguments);
    }

    // The notes of front.accdb, in this order.
    std::string Notes() const {
        // The quoted name is the link's own, with its backslashes; the path in parentheses is
        // where that leads on this system.
        return "pelmora-check: front.accdb: note: 2 tables are linked to 'split-back-ends\\seeds-v2007.accdb' (" +
               backEnd_ +
               "), reachable\n"
               "pelmora-check: front.accdb: note: 1 table is linked to 'missing\\back-end-v2007.accdb' (" +
               missing_ + "), not reachable from here: error 3024: Could not find file '" + missing_ +
               "'. (errno 2: No such file or directory)\n";
    }

    std::string backEnd_;
    std::string missing_;
};

TEST_F(LinksTest, TheLinkedDatabasesAreNotedOncePerDatabaseAndLeftAlone) {
    const auto before = test::ReadAll(backEnd_);
    EXPECT_EQ(Run({"front.accdb"}), cli::kNothingToRepair);
    EXPECT_EQ(out_.str(), kFrontEndLines);
    EXPECT_EQ(err_.str(), Notes());
    EXPECT_EQ(test::ReadAll(backEnd_), before);
    // The back-end's password in a link's Connect is not repeated anywhere.
    EXPECT_EQ((out_.str() + err_.str()).find("Secret7"), std::string::npos);
}

TEST_F(LinksTest, FollowingLinksRepairsTheReachableDatabaseAfterTheFrontEnd) {
    // The missing one is noted; the front-end does not fail for it.
    EXPECT_EQ(Run({"--follow-links", "front.accdb"}), cli::kRepaired);
    // A database found through a link is printed with its absolute path, a named one as it was
    // given. The totals below count the healthy front-end and the repaired back-end; the missing
    // database is in neither "checked" nor "failed".
    EXPECT_EQ(out_.str(), std::string(kFrontEndLines) + "Verifying database " + backEnd_ + "\n" + kBackEndRepairs);
    // The back-end counts in the line that ends the run, as a named file would.
    EXPECT_EQ(err_.str(), Notes() +
                              "pelmora-check: 2 databases checked: 1 repaired (7 tables), 0 still needing repair, 0 "
                              "failed, 1 healthy\n");

    // Repaired: nothing is left to do there.
    EXPECT_EQ(Run({backEnd_}), cli::kNothingToRepair);
    EXPECT_EQ(out_.str(), "Verifying database " + backEnd_ + "\nAll tables verified as correct, no action taken\n");
}

TEST_F(LinksTest, ADatabaseIsCheckedOnceARunWhetherNamedOrFound) {
    dir_.CopyFixture("ace/scenarios/split-front-v2007.accdb", "second.accdb");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        // The round before repaired the back-end. Without a fresh copy the second round would end
        // with kNothingToRepair.
        dir_.CopyFixture("ace/scenarios/seeds-v2007.accdb", "split-back-ends/seeds-v2007.accdb");
        // Named, through another path to it: not checked again when found.
        EXPECT_EQ(Run({"--follow-links", "-j", jobs, "front.accdb", "./split-back-ends/../split-back-ends/seeds-v2007.accdb",
                       "second.accdb"}),
                  cli::kRepaired);
        // Three are expected: front.accdb, the back-end as named, and second.accdb. A second check
        // of the back-end through a link would make it four.
        std::size_t verified = 0;
        for (std::string::size_type at = out_.str().find("Verifying database"); at != std::string::npos;
             at = out_.str().find("Verifying database", at + 1))
            ++verified;
        EXPECT_EQ(verified, 3u) << out_.str();
        // The named back-end is reported in the spelling given, so its absolute path on standard
        // output would mean that a link had led to it again.
        EXPECT_EQ(out_.str().find(backEnd_), std::string::npos) << out_.str();

        // Found by two front-ends: checked once, after both.
        dir_.CopyFixture("ace/scenarios/seeds-v2007.accdb", "split-back-ends/seeds-v2007.accdb");
        EXPECT_EQ(Run({"--follow-links", "-j", jobs, "front.accdb", "second.accdb"}), cli::kRepaired);
        // The back-end comes after second.accdb, not straight after the front-end that is first to
        // link to it, and this order must hold with three jobs as with one.
        const std::string expected = std::string(kFrontEndLines) + "Verifying database second.accdb\n" +
                                     "All tables verified as correct, no action taken\n" + "Verifying database " +
                                     backEnd_ + "\n" + kBackEndRepairs;
        EXPECT_EQ(out_.str(), expected);
    }
}

// A front-end that another user put in a folder checked as root leads the
// check only to files that user owns.
TEST_F(LinksTest, AnotherUsersFrontEndIsFollowedOnlyToThatUsersFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
    constexpr uid_t kOther = 65534;  // nobody
    // Only the front-end changes hands; the back-end still belongs to root, who made it.
    ASSERT_EQ(::chown("front.accdb", kOther, kOther), 0);
    const auto before = test::ReadAll(backEnd_);
    // A link that is not followed is no failure: the status is that of the healthy front-end
    // alone.
    EXPECT_EQ(Run({"--follow-links", "front.accdb"}), cli::kNothingToRepair);
    EXPECT_EQ(out_.str(), kFrontEndLines);
    EXPECT_NE(err_.str().find("pelmora-check: front.accdb: note: " + backEnd_ +
                              " is not followed: it belongs to another user than this database\n"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(test::ReadAll(backEnd_), before);

    // The same user's back-end is followed.
    ASSERT_EQ(::chown(backEnd_.c_str(), kOther, kOther), 0);
    EXPECT_EQ(Run({"--follow-links", "front.accdb"}), cli::kRepaired);
    EXPECT_EQ(out_.str(), std::string(kFrontEndLines) + "Verifying database " + backEnd_ + "\n" + kBackEndRepairs);
}

TEST_F(LinksTest, ALinkedDatabaseThatFailsFailsTheRunAsANamedOneWould) {
    // The two links change roles: the good back-end goes, and a file that is no database appears
    // where the missing one was expected.
    fs::remove(backEnd_);
    fs::create_directory(dir_.path() / "missing");
    std::ofstream(missing_) << std::string(5000, 'x');
    // The garbage file can be reached, so it is checked and fails the run; the removed one is
    // again only noted.
    EXPECT_EQ(Run({"--follow-links", "front.accdb"}), cli::kNotChecked);
    EXPECT_NE(err_.str().find("pelmora-check: " + missing_ + ": error 3343: "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("front.accdb: note: 2 tables are linked to 'split-back-ends\\seeds-v2007.accdb' (" +
                              backEnd_ + "), not reachable from here: error 3024: "),
              std::string::npos)
        << err_.str();
}

TEST_F(LinksTest, APathWithControlCharactersCannotForgeALine) {
    // Table3's path, kept in its catalog row on the page the file ends with,
    // made to start with a line feed.
    std::vector<unsigned char> bytes = test::ReadAll("front.accdb");
    // The path is stored as UTF-16, so the search is for the 30 bytes of these 15 characters, in
    // this machine's byte order.
    const std::u16string name = u"split-back-ends";
    const std::vector<unsigned char> pattern(reinterpret_cast<const unsigned char*>(name.data()),
                                             reinterpret_cast<const unsigned char*>(name.data() + name.size()));
    const auto at = std::find_end(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    // The write below needs a real match. It changes the low byte of the "s" and leaves the high
    // byte zero, which makes the character a line feed and keeps the length of the row.
    ASSERT_NE(at, bytes.end());
    *at = '\n';
    test::WriteAll("front.accdb", bytes);

    EXPECT_EQ(Run({"front.accdb"}), cli::kNothingToRepair);
    const std::string errors = err_.str();
    EXPECT_NE(errors.find("linked to '\\nplit-back-ends\\seeds-v2007.accdb' ("), std::string::npos) << errors;
    // Printed raw, the line feed would start a line with "plit-back-ends". Each line must
    // therefore begin with the 15 characters of the program's prefix. The loop ends because the
    // text ends with a line feed: the last find gives size - 1, and start becomes size.
    for (std::string::size_type start = 0; start < errors.size(); start = errors.find('\n', start) + 1)
        EXPECT_EQ(errors.compare(start, 15, "pelmora-check: "), 0) << errors.substr(start);
}

TEST_F(LinksTest, JsonHasALinksEventPerDatabase) {
    EXPECT_EQ(Run({"--json", "front.accdb"}), cli::kNothingToRepair);
    std::vector<json> objects;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    ASSERT_FALSE(objects.empty());
    // The end event is checked by these two fields and then removed, since it also carries the
    // run's duration, which differs from run to run.
    EXPECT_EQ(objects.back()["event"], "end");
    EXPECT_EQ(objects.back()["exit_status"], cli::kNothingToRepair);
    objects.pop_back();
    // The links events stand between start and summary, in the order of Notes(). Only the
    // unreachable database has the error's number, description and detail.
    const std::vector<json> expected = {
        {{"file", "front.accdb"}, {"event", "start"}, {"dry_run", false}},
        {{"file", "front.accdb"},
         {"event", "links"},
         {"database", "split-back-ends\\seeds-v2007.accdb"},
         {"path", backEnd_},
         {"tables", 2},
         {"reachable", true}},
        {{"file", "front.accdb"},
         {"event", "links"},
         {"database", "missing\\back-end-v2007.accdb"},
         {"path", missing_},
         {"tables", 1},
         {"reachable", false},
         {"number", 3024},
         {"description", "Could not find file '" + missing_ + "'."},
         {"detail", "errno 2: No such file or directory"}},
        {{"file", "front.accdb"}, {"event", "summary"}, {"repaired", 0}, {"written", true}},
    };
    EXPECT_EQ(objects, expected);
    // With --json the notes are events on standard output and are not repeated as text.
    EXPECT_EQ(err_.str(), "");
}

TEST_F(LinksTest, ADrivePathIsNotReachableHere) {
    PELMORA_REQUIRE_FIXTURE("ace/real/linked-v2007.accdb");
    dir_.CopyFixture("ace/real/linked-v2007.accdb", "linked.accdb");
    // Even with --follow-links, a link that cannot be reached leaves the status to the front-end.
    // The note shows no local path in parentheses, as a drive letter leads to none here, and its
    // reason is given in words instead of an errno.
    EXPECT_EQ(Run({"--follow-links", "linked.accdb"}), cli::kNothingToRepair);
    EXPECT_EQ(err_.str(),
              "pelmora-check: linked.accdb: note: 1 table is linked to 'Z:\\jackcess_test\\linkeeTest.accdb', not "
              "reachable from here: error 3024: Could not find file 'Z:\\jackcess_test\\linkeeTest.accdb'. (a drive "
              "or network path that this system does not open)\n");
    EXPECT_EQ(out_.str(), "Verifying database linked.accdb\nAll tables verified as correct, no action taken\n");
}

}  // namespace
}  // namespace pelmora
