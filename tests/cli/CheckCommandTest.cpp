// pelmora-check: many databases in one call, dry runs, failures among good
// files, usage errors; its lines match what the window shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/ValidationRun.h"
#include "cli/CheckCommand.h"
#include "cli/Options.h"
#include "platform/Platform.h"
#include "support/LockHolder.h"
#include "support/Recorders.h"
#include "InProgramFolder.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// The order matters: the tests below pick copies by index, so [0] must stay seeds-v2000, [1]
// seeds-v1997 and [2] encoded-v2000. File names must differ as well, because CopyInto puts all
// copies into one folder and fs::copy_file throws when its target exists. A new entry changes the
// totals that ChecksManyFilesLikeTheWindowDoesOneByOne expects.
const char* const kGoodFixtures[] = {
    "scenarios/seeds-v2000.mdb",  "scenarios/seeds-v1997.mdb", "scenarios/encoded-v2000.mdb",
    "scenarios/clean-v2003.mdb",  "scenarios/empty-negative-v1997.mdb",
    // Any extension: the format comes from the header.
    "ace/scenarios/seeds-v2016.accdb", "ace/scenarios/seeds-v2010.accdb",
};

// Splits at each separator and drops it. Empty lines inside the text are kept, but a separator at
// the very end adds none: "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines. The
// separator must not be empty, or start would never move on.
std::vector<std::string> Lines(const std::string& text, const std::string& separator) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find(separator); end != std::string::npos; end = text.find(separator, start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    // A last line without a separator still counts.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Adds scratch copies of the good fixtures to the runner. The tests mix paths relative to the
// working directory with paths under dir_, so both must mean the same folder.
class CheckCommandTest : public test::CheckCommandRunner {
protected:

    // Copies the fixtures into a sub-folder, returns the copies' paths.
    std::vector<std::string> CopyInto(const std::string& folder) {
        fs::create_directories(dir_.path() / folder);
        std::vector<std::string> files;
        for (const char* fixture : kGoodFixtures) {
            const fs::path source = test::Fixture(fixture);
            const fs::path target = dir_.path() / folder / source.filename();
            fs::copy_file(source, target);
            // copy_file carries the source's mode over. A fixture checked out read-only would
            // otherwise give a copy that no run could repair.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            // The path is returned relative, as a user would type it, since the command prints
            // names as they were given.
            files.push_back((fs::path(folder) / source.filename()).string());
        }
        return files;
    }

};

// Two equal sets of copies are repaired, one by a single call of the command and the other by
// RunValidation file by file. The printed lines and then the bytes of the files must agree.
TEST_F(CheckCommandTest, ChecksManyFilesLikeTheWindowDoesOneByOne) {
    const auto viaCommand = CopyInto("command");
    const auto viaWindow = CopyInto("window");

    std::vector<std::string> arguments = viaCommand;
    // The command writes to these copies, which is why the window's side needs a set of its own.
    ASSERT_EQ(Run(arguments), cli::kRepaired) << err_.str();
    // The end line counts the repair lines printed; clean-v2003 needs nothing.
    std::size_t repairs = 0;
    // Each comparison adds 0 or 1, so this counts the lines that contain an arrow.
    for (const std::string& line : Lines(out_.str(), "\n")) repairs += line.find(" => ") != std::string::npos;
    // One term for each database that needs repair, 33 tables in all; the 13 belong to
    // seeds-v2000.
    EXPECT_EQ(repairs, 13u + 1 + 1 + 1 + 9 + 8);
    EXPECT_EQ(err_.str(), "pelmora-check: 7 databases checked: 6 repaired (" + std::to_string(repairs) +
                              " tables), 0 still needing repair, 0 failed, 1 healthy\n");

    std::vector<std::string> expected;
    for (const std::string& file : viaWindow) {
        // A new recorder and new members for each file, so that nothing carries over from the
        // database before.
        test::RecordingFrontend recorder;
        DatabaseMembers members;
        RunValidation(file, members, recorder.frontend);
        // This line is added by hand because the comparison needs it and the recorder's text is
        // used only for what follows it. That text ends its lines with "\r\n", while the command
        // prints "\n".
        expected.push_back("Verifying database " + fs::path(file).filename().string());
        for (const std::string& line : Lines(recorder.output.Text(), "\r\n")) expected.push_back(line);
    }
    std::vector<std::string> printed;
    // Taken by value because the first lines are rewritten. rfind with position 0 matches only at
    // the start, and 19 is the length of "Verifying database ", so "Verifying database
    // command/seeds-v2000.mdb" becomes "Verifying database seeds-v2000.mdb". Without this the
    // folder names "command" and "window" would make equal results differ.
    for (std::string line : Lines(out_.str(), "\n")) {
        // The first line names the file as given; compare by its bare name.
        if (line.rfind("Verifying database ", 0) == 0) line = "Verifying database " + fs::path(line.substr(19)).filename().string();
        printed.push_back(line);
    }
    EXPECT_EQ(printed, expected);

    // Equal output is not enough: both ways must also leave the same bytes in each file.
    for (std::size_t i = 0; i < viaCommand.size(); ++i) {
        EXPECT_EQ(test::ReadAll(dir_.path() / viaCommand[i]), test::ReadAll(dir_.path() / viaWindow[i]))
            << viaCommand[i];
    }
}

TEST_F(CheckCommandTest, DryRunReportsTheRepairsAndWritesNothing) {
    const auto files = CopyInto("dry");
    std::vector<std::vector<unsigned char>> before;
    // The bytes are kept from before the run, as they are all that can show that nothing was
    // written.
    for (const auto& f : files) before.push_back(test::ReadAll(f));

    std::vector<std::string> arguments = {"--dry-run"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    // Repairs were found but not made, so the status is kRepairsLeft, not kRepaired.
    ASSERT_EQ(Run(arguments), cli::kRepairsLeft) << err_.str();
    // Copied now, because the next Run replaces what out_ holds.
    const std::string dryOutput = out_.str();

    // Must come before the real run below, which changes these same files.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::ReadAll(files[i]), before[i]) << files[i];
    EXPECT_NE(dryOutput.find("Orders OrderID 57 => 121\n"), std::string::npos) << dryOutput;
    EXPECT_NE(dryOutput.find("(dry run"), std::string::npos);

    // The same repair lines as the real run that follows; only the first
    // lines and the summaries differ, since a dry run corrects nothing.
    ASSERT_EQ(Run(files), cli::kRepaired) << err_.str();
    // Keeps only the lines with an arrow, in their order, so that the two runs can be compared
    // without first lines and summaries.
    auto repairLines = [](const std::string& text) {
        std::vector<std::string> kept;
        for (const auto& line : Lines(text, "\n"))
            if (line.find(" => ") != std::string::npos) kept.push_back(line);
        return kept;
    };
    // Two empty lists would be equal too, so the comparison below means something only if there
    // are repairs.
    EXPECT_FALSE(repairLines(dryOutput).empty());
    EXPECT_EQ(repairLines(dryOutput), repairLines(out_.str()));
    EXPECT_EQ(dryOutput.find("all corrected"), std::string::npos) << dryOutput;
    EXPECT_NE(dryOutput.find("There were 13 tables with incorrect autonumber seeds, none corrected (dry run)\n"),
              std::string::npos)
        << dryOutput;
    EXPECT_NE(out_.str().find("There were 13 tables with incorrect autonumber seeds, all corrected\n"),
              std::string::npos);

    // Both runs have logged by now, so it is enough that one log holds the words. The iterator
    // does not enter sub-folders: the log is expected directly in dir_, not beside the copies in
    // "dry".
    bool logSaysDryRun = false;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        if (entry.path().extension() != ".log") continue;
        logSaysDryRun = logSaysDryRun || test::ReadText(entry.path()).find("(dry run") != std::string::npos;
    }
    EXPECT_TRUE(logSaysDryRun);
}

TEST_F(CheckCommandTest, AFailingFileIsReportedAndTheOthersAreStillRepaired) {
    const auto good = CopyInto("mixed");
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the run opens it.
    std::ofstream("mixed/garbage.mdb") << std::string(5000, 'x');
    fs::copy_file(test::Fixture("scenarios/password-broken-v2000.mdb"), "mixed/locked.mdb");
    fs::permissions("mixed/locked.mdb", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Read before the run, to show below that a database refused for its password is not touched.
    const auto lockedBefore = test::ReadAll("mixed/locked.mdb");

    // The order is the point of the test: each good file comes straight after one that fails, so a
    // run that gave up at a failure would miss a repair checked below.
    const std::vector<std::string> arguments = {"mixed/missing.mdb", good[0], "mixed/garbage.mdb", "mixed/locked.mdb",
                                                good[2]};
    // The status is a set of bits over all files: some were repaired and some could not be
    // checked, and neither result hides the other.
    EXPECT_EQ(Run(arguments), cli::kRepaired | cli::kNotChecked);

    const std::string errors = err_.str();
    EXPECT_NE(errors.find("mixed/missing.mdb: error 3024: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("mixed/garbage.mdb: error 3343: Unrecognized database format '"), std::string::npos) << errors;
    // The damage detail follows the description.
    EXPECT_NE(errors.find("garbage.mdb'. (page 0: header: no Jet signature)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("mixed/locked.mdb: error 3031: "), std::string::npos) << errors;
    EXPECT_EQ(test::ReadAll("mixed/locked.mdb"), lockedBefore);
    // The good files after each failure were checked and repaired.
    EXPECT_NE(out_.str().find("Orders OrderID 57 => 121\n"), std::string::npos);
    EXPECT_NE(out_.str().find("Invoices InvoiceID 13 => 41\n"), std::string::npos);
    // Errors stay off standard output.
    EXPECT_EQ(out_.str().find("error 30"), std::string::npos);
}

// A file name may hold anything but "/" and NUL: on the terminal it stays on
// its one line, and no escape sequence in it reaches the terminal.
TEST_F(CheckCommandTest, NamesCannotForgeALineOrSendTheTerminalACommand) {
    // The name holds a line break followed by a made-up repair line, an escape sequence ended by
    // BEL, and the UTF-8 bytes of the control character U+009B. The literal is split before "2J"
    // because a hex escape takes every hex digit that follows: "\x9B2" would be read as one
    // number.
    const std::string forged = "Sales\nOrders OrderID 1 => 2\x1B]0;owned\x07\xC2\x9B" "2J.mdb";
    dir_.CopyFixture("scenarios/clean-v2000.mdb", forged);
    // The byte FF occurs nowhere in valid UTF-8, so this name also covers text that cannot be
    // decoded.
    const std::string missing = "gone\r\npelmora-check: fine\xFF.mdb";
    EXPECT_EQ(Run({forged, missing}), cli::kNotChecked);
    // Line feed and carriage return appear as \n and \r, other control or invalid bytes as \x and
    // two capital hex digits. Two databases therefore give exactly three lines, and the forged
    // repair stays inside the first.
    EXPECT_EQ(out_.str(),
              "Verifying database Sales\\nOrders OrderID 1 => 2\\x1B]0;owned\\x07\\xC2\\x9B2J.mdb\n"
              "All tables verified as correct, no action taken\n"
              "Verifying database gone\\r\\npelmora-check: fine\\xFF.mdb\n");
    // The name appears twice, as given and again within the full path of the message, and must be
    // escaped in both places. Only "gone" is joined to the folder here, because the rest is
    // written out in its escaped form.
    EXPECT_EQ(err_.str(), "pelmora-check: gone\\r\\npelmora-check: fine\\xFF.mdb: error 3024: Could not find file '" +
                              (dir_.path() / "gone").string() +
                              "\\r\\npelmora-check: fine\\xFF.mdb'. (errno 2: No such file or directory)\n"
                              "pelmora-check: 2 databases checked: 0 repaired (0 tables), 0 still needing repair, "
                              "1 failed, 1 healthy\n");
}

// Each operand that can hold no database says why, with its number, and the
// run goes on; the pipe does not make it wait.
TEST_F(CheckCommandTest, WhatCannotBeCheckedSaysWhy) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // run that simply opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo("pipe.mdb", 0600), 0);
    fs::create_directory("folder.mdb");
    dir_.CopyFixture("scenarios/clean-v2000.mdb", "clean.mdb");
    // The good database stands last, so it is reached only if none of the four failures before it
    // ends the run.
    EXPECT_EQ(Run({"--no-log", "pipe.mdb", "/dev/null", "folder.mdb", "-", "clean.mdb"}), cli::kNotChecked);
    EXPECT_EQ(err_.str(),
              "pelmora-check: pipe.mdb: error 75: Path/File access error: " + (dir_.path() / "pipe.mdb").string() +
                  " (not a regular file but a FIFO)\n"
                  "pelmora-check: /dev/null: error 75: Path/File access error: /dev/null (not a regular file but a "
                  "device)\n"
                  "pelmora-check: folder.mdb: error 75: folder.mdb is a folder; use -r\n"
                  "pelmora-check: -: error 75: Standard input cannot be checked: a database is read and written in "
                  "place; name its file\n"
                  "pelmora-check: 5 databases checked: 0 repaired (0 tables), 0 still needing repair, 4 failed, "
                  "1 healthy\n");
    // The pipe and the device get their first line before they fail; the folder and "-" are turned
    // down without one.
    EXPECT_EQ(out_.str(),
              "Verifying database pipe.mdb\nVerifying database /dev/null\n"
              "Verifying database clean.mdb\nAll tables verified as correct, no action taken\n");
}

// A lock file alone does not mean that a database is in use: what counts is whether another
// program holds a lock in it. One database has a held lock file, the other only a leftover one.
TEST_F(CheckCommandTest, OtherUsersOfADatabase) {
    const auto files = CopyInto("shared");
    const std::string& held = files[0];    // seeds-v2000.mdb, its lock file held by another program
    const std::string& stale = files[1];   // seeds-v1997.mdb, a lock file left behind
    const fs::path heldLock = dir_.path() / "shared/seeds-v2000.ldb";
    // The name is in capitals while the database's is not, so the lock file must be found whatever
    // its case.
    const fs::path staleLock = dir_.path() / "shared/SEEDS-V1997.LDB";
    std::ofstream(heldLock).put('\0');
    std::ofstream(staleLock).put('\0');
    const auto heldBefore = test::ReadAll(held);
    // Both lock files already exist at this point. POSIX record locks never conflict within one
    // process, so a lock is seen by the run only if a different process holds it.
    test::LockHolder holder(heldLock.string(), {test::LockKind::Posix, F_RDLCK, 0x10000001, 1});

    // A dry run reads the database in use and warns that it may change.
    ASSERT_EQ(Run({"--dry-run", held}), cli::kRepairsLeft) << err_.str();
    // The warning leaves the status alone: the run above returned kRepairsLeft, just as for a
    // database nobody uses. With a single database there is no end line either.
    EXPECT_EQ(err_.str(), "pelmora-check: " + held +
                              ": warning: the database is in use by another program; the result may already be "
                              "out of date\n");
    EXPECT_NE(out_.str().find("Orders OrderID 57 => 121\n"), std::string::npos) << out_.str();

    // A real run leaves it alone and goes on with the next file.
    EXPECT_EQ(Run({held, stale}), cli::kRepaired | cli::kNotChecked);
    // The held database counts as failed. The leftover lock file earns only a note, and its
    // database is repaired and counted as such.
    EXPECT_EQ(err_.str(), "pelmora-check: " + held + ": error 3045: Could not use '" + (dir_.path() / held).string() +
                              "'; file already in use.\n"
                              "pelmora-check: " + stale + ": note: lock file '" + staleLock.string() +
                              "' is held by no program (left behind); the database is not in use\n"
                              "pelmora-check: 2 databases checked: 1 repaired (1 table), 0 still needing repair, "
                              "1 failed, 0 healthy\n");
    EXPECT_EQ(test::ReadAll(held), heldBefore);
    // The seed 11 was below ids already in the table, so it moves up to 53.
    EXPECT_NE(out_.str().find("Table11 id 11 => 53\n"), std::string::npos) << out_.str();
    // The refusal comes before any table is reported, so not even a repair that was merely found
    // may show.
    EXPECT_EQ(out_.str().find("Orders OrderID"), std::string::npos) << out_.str();
}

// A failure inside the pass names its table and says whether that table's
// seed had reached the file; a repair already stored keeps its line even
// when the log that should follow it cannot be written.
TEST_F(CheckCommandTest, AFailureInThePassNamesTheTableAndWhetherItsSeedWasWritten) {
    fs::copy_file(test::Fixture("scenarios/overflow-v2000.mdb"), "overflow.mdb");
    fs::copy_file(test::Fixture("scenarios/seeds-v2000.mdb"), "seeds.mdb");
    for (const char* f : {"overflow.mdb", "seeds.mdb"})
        fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    // Alpha is repaired before Beta fails, so both bits are set. Beta's column already holds
    // 2147483647, the largest signed 32-bit number, and one more does not fit.
    EXPECT_EQ(Run({"overflow.mdb"}), cli::kRepaired | cli::kRepairsLeft);
    EXPECT_NE(err_.str().find("overflow.mdb: table Beta (seed not written): error 6: Overflow (column ID already "
                              "holds 2147483647, the largest AutoNumber value)\n"),
              std::string::npos)
        << err_.str();
    EXPECT_NE(out_.str().find("Alpha ID 4 => 11\n"), std::string::npos) << out_.str();
    // The log, which may be a nightly run's only record, says so too.
    const std::vector<std::string> logged = test::RunLogMessages(dir_.path());
    // std::find compares whole messages, so the logged one must end at "Overflow", without the
    // detail in parentheses that standard error shows.
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Error 6 checking overflow.mdb: table Beta (seed not written): Overflow"),
              logged.end());

    // The first line goes to 5 March's log; every later line to 1 November's,
    // which is a folder and cannot be written.
    int calls = 0;
    // The lambda counts its calls through a reference to the local variable, so it must not stay
    // installed after this test ends. Call 1 gives 5 March and each later call 1 November.
    platform::SetClockForTesting([&calls] {
        return ++calls == 1 ? platform::LocalDateTime{2024, 3, 5, 9, 0, 0}
                             : platform::LocalDateTime{2024, 11, 1, 9, 0, 0};
    });
    // Month and day go into the name without leading zeros: 2024, 11 and 1 give "2024111". A
    // folder of that name makes opening the log for writing fail.
    fs::create_directory(dir_.path() / "Pelmora2024111.log");
    const auto before = test::ReadAll("seeds.mdb");
    // Written, the pass stopped at that table, and a log that fails.
    EXPECT_EQ(Run({"seeds.mdb"}), cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked);
    // Put back before calls goes out of scope. The check above is an EXPECT for the same reason: a
    // failing ASSERT would return at once and leave the clock with a dangling reference.
    platform::SetClockForTesting(nullptr);

    // The exact text shows that the pass ended at the first table: one of the 13 repairs and no
    // summary.
    EXPECT_EQ(out_.str(), "Verifying database seeds.mdb\nOrders OrderID 57 => 121\n");
    EXPECT_NE(err_.str().find("seeds.mdb: table Orders (seed written): error 75: Path/File access error: "),
              std::string::npos)
        << err_.str();
    // The error says "seed written", so the file must really have changed.
    EXPECT_NE(test::ReadAll("seeds.mdb"), before);
}

TEST_F(CheckCommandTest, UsageErrorsHelpAndVersion) {
    // A case looks for one piece of text in each stream, not for the whole output. That is why
    // --help appears several times, once for each part of its text that must stay.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{}, cli::kUsageError, "", "no database given"},
        {{"--dry-run"}, cli::kUsageError, "", "no database given"},
        {{"--frobnicate", "x.mdb"}, cli::kUsageError, "", "unknown option '--frobnicate'"},
        // A file named like an option, given by a wildcard.
        {{"--\x1B[2J\n.mdb"}, cli::kUsageError, "", "pelmora-check: unknown option '--\\x1B[2J\\n.mdb'\nTry"},
        {{"-j", "0", "x.mdb"}, cli::kUsageError, "", "invalid number of jobs '0'"},
        {{"--jobs=2x", "x.mdb"}, cli::kUsageError, "", "invalid number of jobs '2x'"},
        {{"-j-1", "x.mdb"}, cli::kUsageError, "", "invalid number of jobs '-1'"},
        {{"x.mdb", "--log-dir"}, cli::kUsageError, "", "option '--log-dir' needs a value"},
        {{"--settings=", "x.mdb"}, cli::kUsageError, "", "option '--settings' needs a file"},
        {{"--json=yes", "x.mdb"}, cli::kUsageError, "", "option '--json' takes no value"},
        {{"--no-log", "--log-dir", "logs", "x.mdb"}, cli::kUsageError, "", "--no-log and --log-dir exclude each other"},
        {{"--help"}, cli::kNothingToRepair, "$XDG_STATE_HOME/pelmora", ""},
        {{"--help"}, cli::kNothingToRepair, "$XDG_CONFIG_HOME/pelmora/Pelmora.ini", ""},
        {{"--help"}, cli::kNothingToRepair, "Usage: pelmora-check", ""},
        {{"--help"}, cli::kNothingToRepair, "  -q, --quiet ", ""},
        {{"--help"}, cli::kNothingToRepair, "{\"file\":null,\"event\":\"end\",", ""},
        {{"--help"}, cli::kNothingToRepair, "   4  repairs are needed and were left undone", ""},
        {{"--help"}, cli::kNothingToRepair, "  32  interrupted\n", ""},
        {{"-h"}, cli::kNothingToRepair, "Usage: pelmora-check", ""},
        {{"--version"}, cli::kNothingToRepair, "pelmora-check ", ""},
    };
    for (const Case& c : cases) {
        // The first case has no arguments, so there is no element 0 to name it by.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_NE(out_.str().find(c.inOut), std::string::npos) << out_.str();
        EXPECT_NE(err_.str().find(c.inErr), std::string::npos) << err_.str();
    }
    // "--" ends the options: a file named like an option is a file.
    EXPECT_EQ(Run({"--", "--dry-run"}), cli::kNotChecked);
    // Error 3024 is the one for a missing file, which shows that the word was looked up as a name
    // and not obeyed as an option.
    EXPECT_NE(err_.str().find("--dry-run: error 3024"), std::string::npos) << err_.str();
}

// Letters after one dash are read from left to right until one takes a value; that one uses the
// rest of the word, or the next argument if nothing is left. "-rnj4" is -r, -n and 4 jobs, while
// "-nj" followed by "3" is -n and 3 jobs.
TEST(CheckOptions, ShortOptionsWrittenTogether) {
    struct Case {
        std::vector<std::string> arguments;
        bool dryRun;
        bool recursive;
        int jobs;
        std::optional<std::string> logDir;
        std::vector<std::string> operands;
    } cases[] = {
        {{"-nr", "d"}, true, true, 1, {}, {"d"}},
        {{"-rnj4", "d"}, true, true, 4, {}, {"d"}},
        {{"-nj", "3", "d"}, true, false, 3, {}, {"d"}},
        {{"-j2", "-n", "d"}, true, false, 2, {}, {"d"}},
        // An option's value and what follows "--" are taken as they are.
        {{"--log-dir", "-nr", "d"}, false, false, 1, "-nr", {"d"}},
        {{"--log-dir", "--", "-nr"}, true, true, 1, "--", {}},
        {{"-n", "--", "-rj4"}, true, false, 1, {}, {"-rj4"}},
    };
    for (const Case& c : cases) {
        // Uses two arguments, so each case needs at least two.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        // New for each case, because parsing fills it in and an option set by one case must not
        // show in the next.
        cli::Options options;
        std::ostringstream out, err;
        const std::optional<int> status = cli::ParseArguments(c.arguments, options, out, err);
        // An empty operand list marks the case that must end in a usage error. There "--" is taken
        // as the value of --log-dir, so "-nr" is still read as options and no database remains.
        // The other expected values are not compared for it.
        if (c.operands.empty()) {
            // Nothing left to check.
            EXPECT_EQ(status, cli::kUsageError);
            continue;
        }
        // No status means that parsing found no reason to stop and the run may begin.
        EXPECT_EQ(status, std::nullopt) << err.str();
        EXPECT_EQ(options.dryRun, c.dryRun);
        EXPECT_EQ(options.recursive, c.recursive);
        EXPECT_EQ(options.jobs, c.jobs);
        EXPECT_EQ(options.logDir, c.logDir ? std::optional<fs::path>(*c.logDir) : std::nullopt);
        EXPECT_EQ(options.operands, c.operands);
    }
    // A letter no option has is named alone; a missing value is asked for.
    for (const auto& [arguments, reason] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-nx", "d"}, "unknown option '-x'"},
             {{"d", "-rj"}, "option '-j' needs a value"},
             {{"-jn", "d"}, "invalid number of jobs 'n'"},
         }) {
        cli::Options options;
        std::ostringstream out, err;
        EXPECT_EQ(cli::ParseArguments(arguments, options, out, err), cli::kUsageError);
        EXPECT_NE(err.str().find(reason), std::string::npos) << err.str();
    }
}

// The real program: its log lies in its own folder, not beside the databases,
// and the exit status reaches the shell.
TEST(CheckProgram, LogsBesideItselfAndExitsWithTheStatus) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "tools");
    fs::create_directory(dir.path() / "data");
    // The program is copied so that "its own folder" is one the test owns; run from the build
    // folder, it would leave its log there.
    fs::copy_file(PELMORA_CHECK_PROGRAM, dir.path() / "tools" / "pelmora-check");
    fs::permissions(dir.path() / "tools" / "pelmora-check", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(test::Fixture("scenarios/clean-v2000.mdb"), dir.path() / "data" / "clean.mdb");

    // The shell starts in the data folder and calls the program by a relative path, so the working
    // directory and the program's folder differ and the log can show which of them was used. The
    // quotes keep a temporary path with spaces in one piece.
    const std::string command = "cd '" + (dir.path() / "data").string() +
                                "' && ../tools/pelmora-check clean.mdb missing.mdb >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. WEXITSTATUS has a meaning only if the
    // shell ended normally, so this has to be asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), cli::kNotChecked);

    EXPECT_EQ(test::ReadText(dir.path() / "data" / "out.txt"),
              "Verifying database clean.mdb\nAll tables verified as correct, no action taken\n"
              "Verifying database missing.mdb\n");
    int logsBesideProgram = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "tools")) logsBesideProgram += entry.path().extension() == ".log";
    // Both databases belong to one run and share a single log.
    EXPECT_EQ(logsBesideProgram, 1);
    // The data folder also holds out.txt and err.txt by now, so only the extension is checked.
    for (const auto& entry : fs::directory_iterator(dir.path() / "data")) EXPECT_NE(entry.path().extension(), ".log");
}

}  // namespace
}  // namespace pelmora
