#include "report/RunLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/Error.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

platform::LocalDateTime At(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    return {year, month, day, hour, minute, second, millisecond};
}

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
    void SetUp() override {
        platform::SetProgramFolderForTesting(programFolder.path());
        SetClock(At(2024, 3, 5, 14, 7, 9));
    }
    void TearDown() override {
        platform::SetClockForTesting(nullptr);
        platform::SetProgramFolderForTesting({});
    }
    static void SetClock(const platform::LocalDateTime& moment) {
        platform::SetClockForTesting([moment] { return moment; });
    }
    fs::path LogFile(const std::string& name) const { return programFolder.path() / name; }

    test::TempDir programFolder;
};

TEST_F(RunLog, WritesStampSeparatorMessageAndCrLf) {
    WriteLog("Verifying database Sales.mdb");
    EXPECT_EQ(NamesIn(programFolder.path()), std::vector<std::string>{"Pelmora202435.log"});
    // Exact bytes: plain ASCII spaces, four-digit year, no time zone, no BOM.
    EXPECT_EQ(Contents(LogFile("Pelmora202435.log")), "3/5/2024 2:07:09 PM:  Verifying database Sales.mdb\r\n");
}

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
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        SetClock(c.date);
        WriteLog("x");
        EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{c.name});
    }
}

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
        EXPECT_EQ(Contents(folder.path() / LogFileName(c.moment)), c.line);
    }
}

TEST_F(RunLog, WritesTheMessageUnchanged) {
    const struct {
        std::string message;
        std::string line;
    } cases[] = {
        {"", "3/5/2024 2:07:09 PM:  \r\n"},
        // Later lines of such an entry carry no stamp.
        {"first\r\nsecond", "3/5/2024 2:07:09 PM:  first\r\nsecond\r\n"},
        {"Gr\xC3\xB6\xC3\x9F" "e: seed 1 set to 4",
         "3/5/2024 2:07:09 PM:  Gr\xC3\xB6\xC3\x9F" "e: seed 1 set to 4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::TempDir folder;
        platform::SetProgramFolderForTesting(folder.path());
        WriteLog(c.message);
        EXPECT_EQ(Contents(folder.path() / "Pelmora202435.log"), c.line);
    }
}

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
    test::ScopedCurrentDir inDatabases(databases.path());
    WriteLog("x");
    EXPECT_TRUE(fs::exists(LogFile("Pelmora202435.log")));
    EXPECT_TRUE(fs::is_empty(databases.path()));
}

TEST_F(RunLog, AFailureRaisesANumberedErrorNamingTheFile) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& scratch)> prepare;  // returns the program folder
        std::int32_t number;
        bool fileAbsentAfter;  // the log file was not created
    };
    const Case cases[] = {
        {"missing folder", [](const fs::path& s) { return s / "gone"; }, 76, true},
        // Nobody, root included, may create a file there.
        {"folder not writable", [](const fs::path&) { return fs::path("/sys"); }, 70, true},
        {"folder is a file",
         [](const fs::path& s) {
             std::ofstream(s / "program");
             return s / "program";
         },
         76, true},
        {"a directory where the file should be",
         [](const fs::path& s) {
             fs::create_directory(s / "Pelmora202435.log");
             return s;
         },
         75, false},
        // Opens, then the write fails.
        {"disk full",
         [](const fs::path& s) {
             fs::create_symlink("/dev/full", s / "Pelmora202435.log");
             return s;
         },
         61, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const fs::path folder = c.prepare(scratch.path());
        platform::SetProgramFolderForTesting(folder);
        const std::vector<std::string> before = NamesIn(scratch.path());
        try {
            WriteLog("x");
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_NE(e.Description().find((folder / "Pelmora202435.log").string()), std::string::npos)
                << e.Description();
        }
        EXPECT_EQ(NamesIn(scratch.path()), before);
        if (c.fileAbsentAfter) {
            EXPECT_FALSE(fs::exists(folder / "Pelmora202435.log"));
        }
    }
}

}  // namespace
}  // namespace pelmora
