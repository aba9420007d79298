// The Check run end to end, on copies of the fixtures: what is repaired, what
// the panel, the log and the message boxes show, and which bytes change.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "run/ValidationRun.h"
#include "core/Error.h"
#include "platform/Platform.h"
#ifndef _WIN32
#include "support/LockHolder.h"
#endif
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

using test::SplitCrLf;

// One changed counter: where its four bytes lie in the file and the value stored there on each
// side of a run. The stored value is one less than the seed the panel shows, so "Orders OrderID 57
// => 121" appears here as 56 and 120.
struct Counter {
    std::size_t offset;
    std::int32_t before;
    std::int32_t after;
};

// Copying the bytes avoids an unaligned read, as the offset can be any position in the file. They
// are taken in the machine's own byte order, so the expected numbers hold on little-endian
// machines. There is no bounds check: the caller must leave four bytes after the offset.
std::int32_t ReadInt32(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Groups the differing bytes into the 4-byte counters of table definitions:
// every change must lie in the counter field of some page and nowhere else.
std::vector<Counter> ChangedCounters(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                                     std::size_t pageSize, std::size_t counterOffset) {
    std::vector<Counter> counters;
    for (std::size_t offset : test::DifferingOffsets(before, after)) {
        // Rounds down to the start of the page, then adds the counter's place in it. With
        // 4096-byte pages and a counter at 20, a change at byte 8213 gives 8213 - 21 + 20 = 8212,
        // and bytes 8212 to 8215 are accepted.
        const std::size_t field = offset - offset % pageSize + counterOffset;
        EXPECT_TRUE(offset >= field && offset < field + 4) << "byte " << offset << " changed outside a counter";
        // One counter can differ in several bytes: 100 to 200000 changes three of its four, yet
        // must count once. Comparing with the last entry alone is enough as long as the offsets of
        // one field follow one another.
        if (!counters.empty() && counters.back().offset == field) continue;
        counters.push_back({field, ReadInt32(before, field), ReadInt32(after, field)});
    }
    return counters;
}

// Gives each test two folders of its own. The program folder holds Pelmora.ini and the log, and
// the data folder holds the database copies and is the current directory, so a run can be given a
// bare file name. The front end is a recorder, which lets the tests read what the panel and the
// message boxes showed.
class ValidationRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders must exist before they are used: the data folder becomes the current
        // directory at the end of this method.
        fs::create_directory(programDir());
        fs::create_directory(dataDir());
        platform::SetProgramFolderForTesting(programDir());
        // A fixed clock keeps the log's name constant. Year, month and day are joined without
        // padding, so 2024, 3 and 5 give Pelmora202435.log.
        platform::SetClockForTesting([] { return platform::LocalDateTime{2024, 3, 5, 14, 7, 9}; });
        cwd_ = std::make_unique<test::ScopedCurrentDir>(dataDir());
    }
    void TearDown() override {
        // Ends the stay in the data folder before dir_ goes away. The clock and the program folder
        // are set through free functions, not through this object, so they have to be put back
        // here or they would carry over into the next test.
        cwd_.reset();
        platform::SetClockForTesting({});
        platform::SetProgramFolderForTesting({});
    }

    fs::path programDir() const { return dir_.path() / "program"; }
    fs::path dataDir() const { return dir_.path() / "data"; }

    // Copies a fixture into the data folder and returns its bare name.
    std::string AddDatabase(const std::string& fixture, const std::string& asName = "") {
        // Despite its name, this is the path of the fixture itself; the copy is made two lines
        // below.
        fs::path copy = test::Fixture(fixture);
        const std::string name = asName.empty() ? copy.filename().string() : asName;
        // Given no overwrite option, copy_file throws when the name is already there, so a test
        // can add each name only once.
        fs::copy_file(copy, dataDir() / name);
        // copy_file carries the permissions over, and a fixture may be read-only. The run has to
        // be able to write its repairs into the copy.
        fs::permissions(dataDir() / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        return name;
    }

    // Replaces the whole settings file, so the last call decides the password of the next run. An
    // empty password leaves a line with no value, which reads as no password.
    void SetPassword(const std::string& password) {
        const fs::path ini = programDir() / "Pelmora.ini";
        std::ofstream(ini) << "DatabasePassword=" << password << "\n";
        // The settings reader refuses a file that other users can access, with error 70. The
        // temporary stream above is already closed here, so the line has been written in full.
        test::MakePrivate(ini);
    }

    // Runs one Check; returns the exit status when the run ended the program.
    std::optional<int> Check(const std::string& selected) {
        try {
            // Hands over the same members_ on each call, so a second Check in a test starts from
            // whatever state the first one left.
            RunValidation(selected, members_, recorder_.frontend);
        } catch (const test::ProgramEnded& ended) {
            // The recorder reports the end of the program as an exception, since a real exit would
            // end the test process too. Other exceptions pass through to the test, which the
            // unwritable log test relies on.
            return ended.status;
        }
        return std::nullopt;
    }

    std::vector<std::string> PanelLines() const { return SplitCrLf(recorder_.output.Text()); }

    // The log's messages; the log ends in CR LF.
    std::vector<std::string> LogMessages() const {
        // The date in this name comes from the clock fixed in SetUp.
        const fs::path log = programDir() / "Pelmora202435.log";
        if (fs::exists(log)) {
            const std::string text = test::ReadText(log);
            EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
        }
        return test::RunLogMessages(programDir());
    }

    // Messages pile up over the runs of a test. A test that counts them after a later run has to
    // clear the recorder first.
    const std::vector<test::ShownMessage>& Messages() const { return recorder_.messages.shown; }

    // Declared first and therefore destroyed last, after the members that may still refer to the
    // folder.
    test::TempDir dir_;
    // Held by pointer so that SetUp can create it once the data folder exists and TearDown can end
    // it early.
    std::unique_ptr<test::ScopedCurrentDir> cwd_;
    test::RecordingFrontend recorder_;
    // What one run leaves for the next, as in a window that stays open. After a run that ended the
    // program, a test assigns a fresh one before it goes on.
    DatabaseMembers members_;
};

// The panel lines in the order they must appear: table, column, old seed, new seed. A table or
// column name may hold a space or a letter outside ASCII, so "Order Details DetailID 1 => 6" is
// table "Order Details", column "DetailID".
const std::vector<std::string> kSeedsRepairs = {
    "Orders OrderID 57 => 121",   "AtMax ID 120 => 121",         "EmptyNegative ID -5 => 1",
    "NegativeSeed ID -3 => 11",   "AllNegative ID -20 => 1",     "ZeroMax ID 0 => 1",
    "MSysLocal ID 3 => 6",        "Abc ID 2 => 6",               "Order Details DetailID 1 => 6",
    "SecondColumn ID 4 => 6",     "DeletedTail ID 81 => 91",     "BigTable ID 101 => 200001",
    "Größe Nummer 1 => 4",
};

// Takes the first list by value, so the caller's list stays as it was and can be extended again
// for another case.
std::vector<std::string> Plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The summary goes last, as the panel shows it after the repairs.
std::vector<std::string> WithSummary(std::vector<std::string> lines, const std::string& summary) {
    lines.push_back(summary);
    return lines;
}

TEST_F(ValidationRunTest, RepairsExactlyTheSelectedTablesAndOnlyTheirCounters) {
    for (const char* fixture : {"scenarios/seeds-v2000.mdb", "scenarios/seeds-v2003.mdb"}) {
        SCOPED_TRACE(fixture);
        const std::string name = AddDatabase(fixture);
        const auto before = test::ReadAll(dataDir() / name);
        // Both fixtures run in the same test object. Without clearing the messages and the log,
        // the second would be judged together with what the first left. Removing a log that is not
        // there yet does no harm.
        recorder_.messages.shown.clear();
        fs::remove(programDir() / "Pelmora202435.log");

        // No status means the run returned normally instead of ending the program.
        EXPECT_EQ(Check(name), std::nullopt);

        const auto expected = WithSummary(kSeedsRepairs, "There were 13 tables with incorrect autonumber seeds, all corrected");
        EXPECT_EQ(PanelLines(), expected);
        // The log repeats the panel's lines between a first line naming the database and a closing
        // one.
        std::vector<std::string> logged = {"Verifying database " + name};
        logged.insert(logged.end(), expected.begin(), expected.end());
        logged.push_back("Clean up complete");
        // The log holds them in its own encoding (the ANSI code page on Windows).
        std::vector<std::string> inLog;
        for (const std::string& message : logged) inLog.push_back(platform::LogText(message));
        EXPECT_EQ(LogMessages(), inLog);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].prompt, "Operation Complete.");
        EXPECT_EQ(Messages()[0].style, MessageStyle::Plain);
        EXPECT_EQ(Messages()[0].title, std::optional<std::string>("Info"));

        // Jet 4: the counter is at offset 20 of the table's definition page.
        const auto after = test::ReadAll(dataDir() / name);
        // Repairs overwrite bytes in place, so the size must not change. Stopping here also keeps
        // the byte comparison below to files of equal length.
        ASSERT_EQ(after.size(), before.size());
        // Sorted by the old value, so the order of the pages mostly does not matter. Entries with
        // equal old values keep their order of insertion, however, so {0, 5} and {0, 3} must be
        // met in the file in that order.
        std::multimap<std::int32_t, std::int32_t> changes;
        for (const Counter& c : ChangedCounters(before, after, 4096, 20)) changes.emplace(c.before, c.after);
        // Each pair is one below the seeds in the panel: BigTable's 101 => 200001 is stored as 100
        // and then 200000.
        const std::multimap<std::int32_t, std::int32_t> expectedChanges = {
            {56, 120}, {119, 120}, {-6, 0}, {-4, 10}, {-21, 0}, {-1, 0},    {2, 5},
            {1, 5},    {0, 5},     {3, 5},  {80, 90}, {100, 200000}, {0, 3},
        };
        EXPECT_EQ(changes, expectedChanges);

        // Nothing left to repair, and nothing written.
        recorder_.messages.shown.clear();
        // A repaired file must count as correct on the next run; a new seed that was off by one in
        // the file would show up here.
        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), std::vector<std::string>{"All tables verified as correct, no action taken"});
        EXPECT_EQ(test::ReadAll(dataDir() / name), after);
    }
}

TEST_F(ValidationRunTest, ADatabaseWithLinkedTablesNamesEachOfItsDatabasesAfterTheSummary) {
    // Whether or not the linked database is there: the lines name what the
    // front-end links to.
    const std::string front = AddDatabase("ace/scenarios/split-front-v2007.accdb");
    // Neither back end is copied into the data folder, so the link lines below must come from the
    // front-end alone.
    const std::string plain = AddDatabase("ace/scenarios/seeds-v2007.accdb");
    const std::vector<std::string> linkLines = {
        "Linked tables: 2 in split-back-ends\\seeds-v2007.accdb",
        "Linked tables: 1 in missing\\back-end-v2007.accdb",
    };
    const std::string clean = "All tables verified as correct, no action taken";

    EXPECT_EQ(Check(front), std::nullopt);
    // On the panel the link lines follow the summary directly. In the log they come after "Clean
    // up complete".
    EXPECT_EQ(PanelLines(), Plus({clean}, linkLines));
    std::vector<std::string> logged = {"Verifying database " + front, clean, "Clean up complete"};
    EXPECT_EQ(LogMessages(), Plus(logged, linkLines));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Operation Complete.");

    // A database without links shows what it always showed.
    fs::remove(programDir() / "Pelmora202435.log");
    EXPECT_EQ(Check(plain), std::nullopt);
    const std::vector<std::string> lines = PanelLines();
    // Reading the last line of an empty list would be undefined, so the test stops here first.
    ASSERT_FALSE(lines.empty());
    // With the summary as the last line, no link line can have followed it.
    EXPECT_EQ(lines.back(), "There were 7 tables with incorrect autonumber seeds, all corrected");
    EXPECT_EQ(LogMessages().back(), "Clean up complete");
}

TEST_F(ValidationRunTest, RepairsOlderAndEncodedFormats) {
    // The counter's place depends on the format: 16 bytes into a 2048-byte page for the 1997
    // files, 20 bytes into a 4096-byte page for the later ones.
    constexpr std::size_t kJet3Page = 2048, kJet3Counter = 16, kJet4Page = 4096, kJet4Counter = 20;
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;
        std::size_t pageSize;
        std::size_t counterOffset;
        std::vector<std::pair<std::int32_t, std::int32_t>> counters;  // stored last: before, after
    } cases[] = {
        {"scenarios/seeds-v1997.mdb",
         {"Table11 id 11 => 53", "There were 1 tables with incorrect autonumber seeds, all corrected"},
         kJet3Page, kJet3Counter, {{10, 52}}},
        {"scenarios/empty-negative-v1997.mdb",
         {"Table3 a -2 => 1", "There were 1 tables with incorrect autonumber seeds, all corrected"},
         kJet3Page, kJet3Counter, {{-3, 0}}},
        // Encoded pages: a stream cipher, so the raw bytes change where the plain ones do;
        // the values are checked through the engine by the second run.
        {"scenarios/encoded-v2000.mdb",
         {"Invoices InvoiceID 13 => 41", "There were 1 tables with incorrect autonumber seeds, all corrected"},
         kJet4Page, kJet4Counter, {}},
        {"scenarios/clean-v2000.mdb", {"All tables verified as correct, no action taken"}, kJet4Page, kJet4Counter, {}},
        {"scenarios/clean-v2003.mdb", {"All tables verified as correct, no action taken"}, kJet4Page, kJet4Counter, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string name = AddDatabase(c.fixture);
        const auto before = test::ReadAll(dataDir() / name);
        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), c.lines);

        const auto counters = ChangedCounters(before, test::ReadAll(dataDir() / name), c.pageSize, c.counterOffset);
        // A file without faults shows only its one summary line, while a repaired one shows at
        // least a repair line before it.
        const bool repaired = c.lines.size() > 1;
        EXPECT_EQ(counters.size(), repaired ? 1u : 0u);
        // The encoded file lists no values, because its raw bytes are not the plain numbers; for
        // it only the place and the number of changed fields are checked. The size check keeps the
        // index valid when the expectation above has failed.
        if (!c.counters.empty() && counters.size() == 1) {
            EXPECT_EQ(std::make_pair(counters[0].before, counters[0].after), c.counters[0]);
        }

        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), std::vector<std::string>{"All tables verified as correct, no action taken"});
    }
}

// The ACE formats, named as users name them (.accdb): the same repairs in
// every version, each only in its table's counter; encrypted files check
// clean with their password and fail with 3031 without it, unchanged.
TEST_F(ValidationRunTest, RepairsAceDatabases) {
    // The repairs found in each seeds file. Later versions add tables to them: Calculated from
    // 2010 on, BigNumbers from 2016 on, which takes the count from 7 to 8 and then 9.
    const std::vector<std::string> common = {
        "Orders OrderID 57 => 121",  "AtMax ID 120 => 121",  "NegativeSeed ID -3 => 11", "EmptyNegative ID -5 => 1",
        "BigTable ID 101 => 60001",  "Größe Nummer 1 => 4",  "Deleted ID 81 => 91",
    };
    const std::multimap<std::int32_t, std::int32_t> commonChanges = {
        {56, 120}, {119, 120}, {-4, 10}, {-6, 0}, {100, 60000}, {0, 3}, {80, 90}};
    // Does for the maps what Plus does for lists. A map sorts its entries itself, so no position
    // is given, and the copy taken by value leaves commonChanges unchanged for the next case.
    const auto plus = [](auto items, const auto& more) {
        items.insert(more.begin(), more.end());
        return items;
    };
    const std::vector<std::string> v2010 = Plus(common, {"Calculated ID 3 => 6"});
    const std::vector<std::string> v2016 = Plus(v2010, {"BigNumbers ID 2 => 6"});
    const struct {
        const char* fixture;
        std::vector<std::string> lines;
        std::multimap<std::int32_t, std::int32_t> changes;  // stored last: before, after
    } cases[] = {
        {"ace/scenarios/seeds-v2007.accdb",
         WithSummary(common, "There were 7 tables with incorrect autonumber seeds, all corrected"), commonChanges},
        {"ace/scenarios/seeds-v2010.accdb",
         WithSummary(v2010, "There were 8 tables with incorrect autonumber seeds, all corrected"),
         plus(commonChanges, std::multimap<std::int32_t, std::int32_t>{{2, 5}})},
        {"ace/scenarios/seeds-v2016.accdb",
         WithSummary(v2016, "There were 9 tables with incorrect autonumber seeds, all corrected"),
         plus(commonChanges, std::multimap<std::int32_t, std::int32_t>{{2, 5}, {1, 5}})},
        {"ace/scenarios/seeds-v2019.accdb",
         WithSummary(v2016, "There were 9 tables with incorrect autonumber seeds, all corrected"),
         plus(commonChanges, std::multimap<std::int32_t, std::int32_t>{{2, 5}, {1, 5}})},
        {"ace/real/calculated-v2010.accdb", {"All tables verified as correct, no action taken"}, {}},
        {"ace/real/complex-data-v2010.accdb", {"All tables verified as correct, no action taken"}, {}},
    };
    test::AbsentFixtures absent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // An absent fixture is passed over so that the others are still checked; the macro after
        // the loop deals with the absent ones. Placed earlier, it could leave present files
        // untested.
        if (absent.Take(c.fixture)) continue;
        const std::string name = AddDatabase(c.fixture);
        const auto before = test::ReadAll(dataDir() / name);
        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), c.lines);
        const auto after = test::ReadAll(dataDir() / name);
        ASSERT_EQ(after.size(), before.size());
        std::multimap<std::int32_t, std::int32_t> changes;
        // These files keep the counter where the Jet 4 ones do, 20 bytes into a 4096-byte page.
        for (const Counter& counter : ChangedCounters(before, after, 4096, 20)) changes.emplace(counter.before, counter.after);
        EXPECT_EQ(changes, c.changes);

        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), std::vector<std::string>{"All tables verified as correct, no action taken"});
        EXPECT_EQ(test::ReadAll(dataDir() / name), after);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST_F(ValidationRunTest, EncryptedAceDatabasesNeedTheirPassword) {
    const struct {
        const char* fixture;
        const char* password;
    } cases[] = {
        {"ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123"},
        {"ace/encrypted/agile-a-v2010.accdb", "Test123"},
        {"ace/encrypted/agile-b-v2010.accdb", "1234"},
        {"ace/encrypted/nonstandard-v2010.accdb", "password"},
    };
    test::AbsentFixtures absent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        if (absent.Take(c.fixture)) continue;
        const std::string name = AddDatabase(c.fixture);
        const auto before = test::ReadAll(dataDir() / name);
        // A missing password and a wrong one must fail alike, with the same number and text.
        for (const std::string wrong : {"", "lorit71"}) {
            SCOPED_TRACE("password '" + wrong + "'");
            SetPassword(wrong);
            recorder_.messages.shown.clear();
            EXPECT_EQ(Check(name), std::optional<int>(1));
            ASSERT_FALSE(Messages().empty());
            EXPECT_EQ(Messages()[0].prompt, "An error has occured\r\nError Number: 3031\r\nError Description :Not a valid password.");
            // The failed run ended the program, so the next attempt has to start without its
            // state.
            members_ = DatabaseMembers();
        }
        SetPassword(c.password);
        recorder_.messages.shown.clear();
        EXPECT_EQ(Check(name), std::nullopt);
        EXPECT_EQ(PanelLines(), std::vector<std::string>{"All tables verified as correct, no action taken"});
        // The file has no seeds to repair, so opening it with the right password must not write a
        // single byte, such as by encrypting a page anew.
        EXPECT_EQ(test::ReadAll(dataDir() / name), before);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST_F(ValidationRunTest, PasswordProtectedDatabaseOpensOnlyWithItsPassword) {
    // Renamed because the fixture's own name contains "password". The log records the database
    // name, so the search for that word at the end would otherwise find it.
    const std::string name = AddDatabase("scenarios/password-broken-v2000.mdb", "Locked.mdb");
    const auto before = test::ReadAll(dataDir() / name);

    // "Password" differs from the right one only in case, which must be enough to refuse it.
    for (const char* wrong : {"", "Password", "lorit71"}) {
        SCOPED_TRACE(wrong);
        SetPassword(wrong);
        recorder_.messages.shown.clear();
        EXPECT_EQ(Check(name), std::optional<int>(1));
        // The failed open is reported, then the pass fails on the unopened catalog.
        ASSERT_EQ(Messages().size(), 2u);
        // Searching backwards from position 0 can only match at the start, so this compares the
        // beginning of the text and leaves the description open.
        EXPECT_EQ(Messages()[0].prompt.rfind("An error has occured\r\nError Number: 3031\r\nError Description :", 0), 0u)
            << Messages()[0].prompt;
        EXPECT_EQ(Messages()[1].prompt.rfind("An error has occured\r\nError Number: 3704\r\n", 0), 0u)
            << Messages()[1].prompt;
        for (const auto& m : Messages()) {
            EXPECT_EQ(m.style, MessageStyle::Warning);
            EXPECT_EQ(m.title, std::optional<std::string>("Error"));
            // The description may use the word itself, as in "Not a valid password." Followed by a
            // line break, it would be the value shown at the end of a line.
            EXPECT_EQ(m.prompt.find("password\r"), std::string::npos);
        }
        EXPECT_EQ(test::ReadAll(dataDir() / name), before);
        members_ = DatabaseMembers();  // the ended program's state does not carry over
    }

    SetPassword("password");
    recorder_.messages.shown.clear();
    // The log is not removed between the runs, so the search below also covers the lines of the
    // refused attempts.
    EXPECT_EQ(Check(name), std::nullopt);
    EXPECT_EQ(PanelLines(), (std::vector<std::string>{
                                "Table1 ID 2 => 4", "There were 1 tables with incorrect autonumber seeds, all corrected"}));
    // The password never reaches the log.
    for (const std::string& line : LogMessages()) EXPECT_EQ(line.find("password"), std::string::npos) << line;
}

TEST_F(ValidationRunTest, ADatabaseInUseIsReportedLikeAnyFailedOpen) {
    const std::string name = AddDatabase("scenarios/seeds-v2000.mdb", "Shared.mdb");
    const auto before = test::ReadAll(dataDir() / name);
#ifdef _WIN32
    // Opened elsewhere without sharing, as an exclusive open holds it.
    test::ExclusiveOpen holder(dataDir() / name);
#else
    // The holder lives until the end of the test, so the lock is in place during the whole run.
    test::LockHolder holder((dataDir() / name).string(), {test::LockKind::Flock, F_WRLCK, 0, 0});
#endif

    EXPECT_EQ(Check(name), std::optional<int>(1));
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].prompt.rfind("An error has occured\r\nError Number: 3045\r\nError Description :", 0), 0u)
        << Messages()[0].prompt;
    // The start and the end of the message are checked separately, because the folder in between
    // is a temporary one.
    EXPECT_NE(Messages()[0].prompt.find("Shared.mdb'; file already in use."), std::string::npos) << Messages()[0].prompt;
    EXPECT_EQ(Messages()[1].prompt.rfind("An error has occured\r\nError Number: 3704\r\n", 0), 0u)
        << Messages()[1].prompt;
    EXPECT_EQ(test::ReadAll(dataDir() / name), before);
}

TEST_F(ValidationRunTest, OverflowEndsThePassAndKeepsEarlierRepairs) {
    const std::string name = AddDatabase("scenarios/overflow-v2000.mdb");
    const auto before = test::ReadAll(dataDir() / name);

    EXPECT_EQ(Check(name), std::optional<int>(1));

    // There is no summary line: the error ends the pass before the tables are counted up.
    EXPECT_EQ(PanelLines(), std::vector<std::string>{"Alpha ID 4 => 11"});
    // The closing "Clean up complete" is absent too, which tells a broken-off run from a finished
    // one in the log.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Verifying database " + name, "Alpha ID 4 => 11"}));
    // One message, unlike the two after a failed open: here the database did open, and only the
    // pass failed.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "An error has occured\r\nError Number: 6\r\nError Description :Overflow");
    EXPECT_EQ(Messages()[0].style, MessageStyle::Warning);
    EXPECT_EQ(Messages()[0].title, std::optional<std::string>("Error"));

    // Alpha's counter 3 -> 10 and nothing else: Beta and Gamma are untouched.
    const auto counters = ChangedCounters(before, test::ReadAll(dataDir() / name), 4096, 20);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0].before, 3);
    EXPECT_EQ(counters[0].after, 10);
}

TEST_F(ValidationRunTest, MissingDatabaseEndsTheProgramAfterItsMessage) {
    // No fixture was copied, so the data folder is empty. A missing file gets one plain message
    // without a title, not the numbered error boxes of other failed opens.
    EXPECT_EQ(Check("Orders.mdb"), std::optional<int>(1));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt,
              "Unable to open Orders.mdb, please ensure you have saved this file in the correct location");
    EXPECT_EQ(Messages()[0].style, MessageStyle::Plain);
    EXPECT_EQ(Messages()[0].title, std::nullopt);
    // The run's first line is written before the open is tried.
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Verifying database Orders.mdb"});
}

TEST_F(ValidationRunTest, NoSelectionAsksForOneAndDoesNothingElse) {
    // Old text is put in first so that a panel the run has emptied can be told from one it never
    // touched.
    recorder_.output.SetText("left from an earlier run");
    EXPECT_EQ(Check(""), std::nullopt);
    EXPECT_EQ(recorder_.output.Text(), "");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Please select a file from the box");
    EXPECT_EQ(Messages()[0].style, MessageStyle::Plain);
    EXPECT_EQ(Messages()[0].title, std::nullopt);
    // Without a selection the run stops before it writes its first log line, so the file is not
    // even created.
    EXPECT_FALSE(fs::exists(programDir() / "Pelmora202435.log"));
}

TEST_F(ValidationRunTest, TwoRunsShowTheSecondAndLogBoth) {
    const std::string name = AddDatabase("scenarios/clean-v2000.mdb", "Orders.mdb");
    EXPECT_EQ(Check(name), std::nullopt);
    EXPECT_EQ(Check(name), std::nullopt);
    // The panel starts afresh with each run, while the log is appended to.
    EXPECT_EQ(PanelLines(), std::vector<std::string>{"All tables verified as correct, no action taken"});
    const std::vector<std::string> oneRun = {"Verifying database Orders.mdb",
                                             "All tables verified as correct, no action taken", "Clean up complete"};
    std::vector<std::string> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(LogMessages(), twoRuns);
    // A finished run lets go of both the connection and the catalog, so the second run opened the
    // file anew and nothing stays open afterwards.
    EXPECT_FALSE(members_.HasDbConnection());
    EXPECT_FALSE(members_.HasDbCatalog());
}

TEST_F(ValidationRunTest, AnUnwritableLogEndsTheRunBeforeTheDatabaseIsOpened) {
    // This database has seeds to repair, so unchanged bytes at the end show that the run did not
    // get as far as repairing it.
    const std::string name = AddDatabase("scenarios/seeds-v2000.mdb");
    const auto before = test::ReadAll(dataDir() / name);
    fs::create_directory(programDir() / "Pelmora202435.log");  // a folder where the log should be
    try {
        Check(name);
        // Reached only if Check returns. The error is expected to come out of it, since Check
        // turns nothing but the end of the program into a status.
        ADD_FAILURE() << "the run went on without its log";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), 75);
        EXPECT_EQ(error.Description(), "Path/File access error: " + (programDir() / "Pelmora202435.log").string());
    }
    EXPECT_EQ(test::ReadAll(dataDir() / name), before);
    EXPECT_FALSE(members_.HasDbConnection());
}

}  // namespace
}  // namespace pelmora
