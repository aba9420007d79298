/*
 * Drives WriteLog from outside: each test points the program folder at a scratch place or a broken
 * one, fixes the clock, writes messages, then compares file names, raw bytes or the raised Error
 * with literals. Folder and clock are settings of the platform layer, not arguments of WriteLog,
 * so they must be in place before each write. The fixture supplies defaults, and the table tests
 * swap in a fresh folder for each case so that no case sees another's file. Most lines of expected
 * text depend on the US English locale.
 */
#include "report/RunLog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/Error.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

// The braces fill LocalDateTime by position, so the parameters must keep the order of its fields.
// Milliseconds come last with a default because just one case needs them.
platform::LocalDateTime At(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    return {year, month, day, hour, minute, second, millisecond};
}

// Directory iteration has no defined order, so the names are sorted to compare equal to a literal
// list. Subfolders and links are listed too, which lets a stray entry of whatever kind fail the
// comparison.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Contents(const fs::path& file) {
    const std::vector<unsigned char> bytes = test::ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// Every test writes into its own program folder at a clock it sets.
class RunLog : public ::testing::Test {
protected:
    // Tests that set no clock of their own rely on this moment: it gives the file name
    // Pelmora202435.log and the stamp 3/5/2024 2:07:09 PM.
    void SetUp() override {
        platform::SetProgramFolderForTesting(programFolder.path());
        SetClock(At(2024, 3, 5, 14, 7, 9));
    }
    // Both settings live outside the fixture, so they are replaced here before the fixture and its
    // folder are destroyed.
    void TearDown() override {
        platform::SetClockForTesting(nullptr);
        platform::SetProgramFolderForTesting({});
    }
    // The lambda captures the moment by value: the argument is often a temporary from At() that is
    // gone by the time WriteLog asks for the time. The clock then stands still, so several writes
    // in a row carry the same stamp.
    static void SetClock(const platform::LocalDateTime& moment) {
        platform::SetClockForTesting([moment] { return moment; });
    }
    // Points into the fixture's folder even after a case has redirected the program folder, so the
    // table tests build paths from their local folder instead.
    fs::path LogFile(const std::string& name) const { return programFolder.path() / name; }

    test::TempDir programFolder;
};

TEST_F(RunLog, WritesStampSeparatorMessageAndCrLf) {
    WriteLog("Verifying database Sales.mdb");
    EXPECT_EQ(NamesIn(programFolder.path()), std::vector<std::string>{"Pelmora202435.log"});
    // Exact bytes: plain ASCII spaces, four-digit year, no time zone, no BOM.
    EXPECT_EQ(Contents(LogFile("Pelmora202435.log")), "3/5/2024 2:07:09 PM:  Verifying database Sales.mdb\r\n");
}

// Year, month and day are joined as plain numbers, so two dates can share a file: 11 January and 1
// November both give 2024111, 21 January and 1 December both give 2024121.
TEST_F(RunLog, NamesTheFileByDateWithoutLeadingZeros) {
    const struct {
        platform::LocalDateTime date;
        const char* name;
    } cases[] = {
        {At(2024, 3, 5, 10, 0, 0), "Pelmora202435.log"},   {At(2024, 11, 14, 10, 0, 0), "Pelmora20241114.log"},
        {At(2024, 1, 11, 10, 0, 0), "Pelmora2024111.log"}, {At(2024, 11, 1, 10, 0, 0), "Pelmora2024111.log"},
        {At(2024, 1, 21, 10, 0, 0), "Pelmora2024121.log"}, {At(2024, 12, 1, 10, 0, 0), "Pelmora2024121.log"},
        {At(2031, 12, 31, 10, 0, 0), "Pelmora20311231.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With one folder for all cases, the names left by earlier dates would be listed as well
        // and the comparison with a single name would fail.
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        SetClock(c.date);
        WriteLog("x");
        EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{c.name});
    }
}

// The time is dropped only when hour, minute and second are all zero. One second later it is back
// in full, with hour 0 written as 12: 12:00:01 AM.
TEST_F(RunLog, StampsWithShortDateAndLongTimeAndTheDateAloneAtMidnight) {
    const struct {
        platform::LocalDateTime moment;
        const char* line;
    } cases[] = {
        {At(2024, 3, 5, 0, 0, 0), "3/5/2024:  x\r\n"},
        {At(2024, 3, 5, 0, 0, 1), "3/5/2024 12:00:01 AM:  x\r\n"},
        {At(2024, 3, 5, 12, 0, 0), "3/5/2024 12:00:00 PM:  x\r\n"},
        {At(2024, 3, 5, 9, 5, 3), "3/5/2024 9:05:03 AM:  x\r\n"},
        {At(2024, 12, 31, 23, 59, 59), "12/31/2024 11:59:59 PM:  x\r\n"},
        // The stamp has whole seconds: a fraction past midnight is still midnight.
        {At(2024, 3, 5, 0, 0, 0, 450), "3/5/2024:  x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        SetClock(c.moment);
        WriteLog("x");
        // The cases fall on two different days, so the file is found through LogFileName; the test
        // above pins the names themselves.
        EXPECT_EQ(Contents(folder.path() / LogFileName(c.moment)), c.line);
    }
}

// No text handed to the log, a file or table name least of all, can end
// its line early or start one that looks like Pelmora's own.
TEST_F(RunLog, SpellsOutControlCharactersInTheMessage) {
    const struct {
        const char* what;
        // A std::string can hold a zero byte, which a char pointer would end at. The C0 case
        // therefore passes its length, 8, along with a literal that begins with \0.
        std::string message;
        std::string line;
    } cases[] = {
        {"empty", "", "3/5/2024 2:07:09 PM:  \r\n"},
        {"CR LF", "first\r\nsecond", "3/5/2024 2:07:09 PM:  first\\r\\nsecond\r\n"},
        {"a file name forging a repair line",
         "Verifying database Sales\r\n3/5/2024 2:07:09 PM:  T00 ID 1 => 2.mdb",
         "3/5/2024 2:07:09 PM:  Verifying database Sales\\r\\n3/5/2024 2:07:09 PM:  T00 ID 1 => 2.mdb\r\n"},
        {"lone CR and LF", "a\rb\nc", "3/5/2024 2:07:09 PM:  a\\rb\\nc\r\n"},
        {"other C0 and DEL as uppercase hex", std::string("\0\t\x1B[2J\x1F\x7F", 8),
         "3/5/2024 2:07:09 PM:  \\x00\\x09\\x1B[2J\\x1F\\x7F\r\n"},
        // Space, the backslash and UTF-8 are text, written as they are.
        {"unchanged", "Gr\xC3\xB6\xC3\x9F" "e C:\\db\\x41 ~ seed 1 set to 4",
         "3/5/2024 2:07:09 PM:  Gr\xC3\xB6\xC3\x9F" "e C:\\db\\x41 ~ seed 1 set to 4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        // The clock stays at the fixture's moment, so the file name and stamp are the same for
        // each case and only the message part differs.
        WriteLog(c.message);
        EXPECT_EQ(Contents(folder.path() / "Pelmora202435.log"), c.line);
    }
}

// What an interrupted append left behind never swallows the next line.
TEST_F(RunLog, StartsOnANewLineAfterATornLine) {
    // The second string is the whole file afterwards: the old bytes untouched, then whatever they
    // lack to end in CR LF, then the new line. An empty file lacks nothing, while "z", shorter
    // than a line end, gets both characters.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", "3/5/2024 2:07:09 PM:  x\r\n"},
        {"whole\r\n", "whole\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        {"3/5/2024 2:0", "3/5/2024 2:0\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        {"z", "z\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        // Torn between CR and LF: the LF completes it.
        {"torn\r", "torn\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        {"\r", "\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        // A bare LF is not the log's line end.
        {"unix\n", "unix\n\r\n3/5/2024 2:07:09 PM:  x\r\n"},
        {"\n", "\n\r\n3/5/2024 2:07:09 PM:  x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before WriteLog opens it. Binary mode keeps CR and LF as given.
        std::ofstream(folder.path() / "Pelmora202435.log", std::ios::binary) << c.before;
        WriteLog("x");
        EXPECT_EQ(Contents(folder.path() / "Pelmora202435.log"), c.after);
    }
}

// A file-size limit makes the write stop part-way through the line, as a
// full disk or a killed process would.
TEST_F(RunLog, AFailedWriteLeavesNoTornLineForTheNextRun) {
    // The limit applies to the whole process, so it is held by an object whose scope covers just
    // the one write meant to fail.
    struct LimitFileSize {
        explicit LimitFileSize(rlim_t bytes) {
            // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets
            // the write return an error instead, so this must come before the limit is set.
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            // Only the soft limit is lowered; with the hard limit unchanged, an ordinary user may
            // raise it again in the destructor.
            limited.rlim_cur = bytes;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        // The reverse of the constructor: the limit is lifted first, so the old signal handling is
        // never in force while the small limit still applies.
        ~LimitFileSize() {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        }
        rlimit previous{};
        void (*previousHandler)(int);
    };
    const fs::path log = LogFile("Pelmora202435.log");
    WriteLog("first");
    const std::string first = "3/5/2024 2:07:09 PM:  first\r\n";
    {
        // The limit counts the whole file: 29 bytes of the first line plus 10 leaves room for just
        // "3/5/2024 2" of the next.
        const LimitFileSize limit(first.size() + 10);
        try {
            WriteLog("T00 ID 1 => 2");
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), 75);
            EXPECT_EQ(e.Description(), "Path/File access error: " + log.string());
        }
    }
    // The failed write is not rolled back, and its ten bytes stay. The next WriteLog ends them
    // with CR LF, which the last check depends on, hence ASSERT here.
    ASSERT_EQ(Contents(log), first + "3/5/2024 2");
    WriteLog("second");
    EXPECT_EQ(Contents(log), first + "3/5/2024 2\r\n3/5/2024 2:07:09 PM:  second\r\n");
}

// Both dates map to Pelmora2024111.log, so lines ten months apart follow each other in one file,
// after text that was there before.
TEST_F(RunLog, AppendsAfterWhatTheFileHolds) {
    std::ofstream(LogFile("Pelmora2024111.log"), std::ios::binary) << "written by someone else\r\n";
    SetClock(At(2024, 1, 11, 8, 0, 0));
    WriteLog("January");
    SetClock(At(2024, 11, 1, 8, 0, 0));
    WriteLog("November");
    WriteLog("November again");
    EXPECT_EQ(Contents(LogFile("Pelmora2024111.log")),
              "written by someone else\r\n"
              "1/11/2024 8:00:00 AM:  January\r\n"
              "11/1/2024 8:00:00 AM:  November\r\n"
              "11/1/2024 8:00:00 AM:  November again\r\n");
}

// The file is chosen from the clock at each write, not once per run. The second line falls exactly
// on midnight, so its stamp is the date alone.
TEST_F(RunLog, ARunPassingMidnightSplitsItsLines) {
    SetClock(At(2024, 3, 5, 23, 59, 59));
    WriteLog("before");
    SetClock(At(2024, 3, 6, 0, 0, 0));
    WriteLog("after");
    EXPECT_EQ(Contents(LogFile("Pelmora202435.log")), "3/5/2024 11:59:59 PM:  before\r\n");
    EXPECT_EQ(Contents(LogFile("Pelmora202436.log")), "3/6/2024:  after\r\n");
}

TEST_F(RunLog, GoesToTheProgramFolderNotTheCurrentFolder) {
    test::TempDir databases;
    // Makes the current folder differ from the program folder, so a log opened by bare name would
    // turn up among the databases.
    test::ScopedCurrentDir inDatabases(databases.path());
    WriteLog("x");
    EXPECT_TRUE(fs::exists(LogFile("Pelmora202435.log")));
    EXPECT_TRUE(fs::is_empty(databases.path()));
}

// Nothing is written anywhere on a failure: not in the program folder, and
// not at what a link planted as the log points to.
TEST_F(RunLog, AFailureRaisesANumberedErrorNamingTheFile) {
    struct Case {
        const char* what;
        // Gets a scratch folder and a folder outside it holding "theirs.log";
        // returns the program folder.
        std::function<fs::path(const fs::path& scratch, const fs::path& outside)> prepare;
        // In these cases 76 means the program folder is missing or not a folder, 70 that no file
        // may be created in it, and 75 that the log's name is taken by something other than a
        // regular file with a single link.
        std::int32_t number;
        const char* text;
    };
    const Case cases[] = {
        {"missing folder", [](const fs::path& s, const fs::path&) { return s / "gone"; }, 76, "Path not found"},
        // Nobody, root included, may create a file there.
        {"folder not writable", [](const fs::path&, const fs::path&) { return fs::path("/sys"); }, 70,
         "Permission denied"},
        {"folder is a file",
         [](const fs::path& s, const fs::path&) {
             std::ofstream(s / "program");
             return s / "program";
         },
         76, "Path not found"},
        {"a directory where the file should be",
         [](const fs::path& s, const fs::path&) {
             fs::create_directory(s / "Pelmora202435.log");
             return s;
         },
         75, "Path/File access error"},
        {"a link to someone's file",
         [](const fs::path& s, const fs::path& o) {
             fs::create_symlink(o / "theirs.log", s / "Pelmora202435.log");
             return s;
         },
         75, "Path/File access error"},
        {"a link to a file not yet there",
         [](const fs::path& s, const fs::path& o) {
             // The link dangles: opening it with permission to create would make new.log in the
             // outside folder, which the listing of that folder at the end would show.
             fs::create_symlink(o / "new.log", s / "Pelmora202435.log");
             return s;
         },
         75, "Path/File access error"},
        {"a link to a device",
         [](const fs::path& s, const fs::path&) {
             fs::create_symlink("/dev/full", s / "Pelmora202435.log");
             return s;
         },
         75, "Path/File access error"},
        {"a hard link to someone's file",
         [](const fs::path& s, const fs::path& o) {
             // A hard link looks like a regular file, not a link, yet writing to it would change
             // theirs.log. Both folders must be on one file system for it to be created.
             fs::create_hard_link(o / "theirs.log", s / "Pelmora202435.log");
             return s;
         },
         75, "Path/File access error"},
        // Must fail at once, not wait for a reader.
        {"a FIFO",
         [](const fs::path& s, const fs::path&) {
             EXPECT_EQ(::mkfifo((s / "Pelmora202435.log").c_str(), 0644), 0);
             return s;
         },
         75, "Path/File access error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        test::TempDir outside;
        std::ofstream(outside.path() / "theirs.log", std::ios::binary) << "theirs\r\n";
        const fs::path folder = c.prepare(scratch.path(), outside.path());
        platform::SetProgramFolderForTesting(folder);
        // Taken after prepare has planted its entries. It lists the scratch folder because the
        // program folder itself may be missing or be a file, which cannot be iterated.
        const std::vector<std::string> before = NamesIn(scratch.path());
        // symlink_status looks at the entry itself, so a dangling link counts as present. This
        // check also covers /sys, which lies outside the scratch folder listed above.
        const bool logExisted = fs::exists(fs::symlink_status(folder / "Pelmora202435.log"));
        try {
            WriteLog("x");
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), c.number);
            // The full path of the log file is named even when the folder is what failed.
            EXPECT_EQ(e.Description(), std::string(c.text) + ": " + (folder / "Pelmora202435.log").string());
        }
        EXPECT_EQ(NamesIn(scratch.path()), before);
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / "Pelmora202435.log")), logExisted);
        EXPECT_EQ(NamesIn(outside.path()), std::vector<std::string>{"theirs.log"});
        EXPECT_EQ(Contents(outside.path() / "theirs.log"), "theirs\r\n");
    }
}

}  // namespace
}  // namespace pelmora
