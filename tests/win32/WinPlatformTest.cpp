// The Windows platform layer: the run log's append, its time stamp and
// code page, the folder join, the program folder and the settings file's
// access check. Run under an English (United States) user locale.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/Error.h"
#include "platform/LogFile.h"
#include "platform/PathText.h"
#include "platform/Platform.h"
#include "platform/SettingsFile.h"
#include "report/RunLog.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

using platform::PathText;

// One char per byte, nothing decoded, so an expected literal such as "\xF6" is compared as the
// code page byte that lies in the file.
std::string Contents(const fs::path& file) {
    const std::vector<unsigned char> bytes = test::ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// The line end is added only when the file has text that lacks one: "torn" becomes "torn", CR LF,
// then the new line. An empty file has no line end either, yet gets no leading CR LF.
TEST(WinLogFile, AppendsCreatingTheFileAndEndsATornLine) {
    const struct {
        const char* what;
        const char* before;  // nullptr: no file
        std::string after;
    } cases[] = {
        {"new file", nullptr, "line\r\n"},
        {"after a whole line", "old\r\n", "old\r\nline\r\n"},
        {"after a torn line", "torn", "torn\r\nline\r\n"},
        {"after an empty file", "", "line\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path log = dir.path() / "Pelmora202435.log";
        // nullptr leaves no file, while "" still creates an empty one; that is what separates the
        // first case from the last. Binary mode keeps "\r\n" from turning into "\r\r\n", and the
        // temporary stream closes at the end of the statement, so the bytes are on disk before the
        // append.
        if (c.before) std::ofstream(log, std::ios::binary) << c.before;
        platform::AppendLogLine(log, "line\r\n");
        EXPECT_EQ(Contents(log), c.after);
    }
}

TEST(WinLogFile, AFailureRaisesANumberedErrorNamingTheFile) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "folder.log");
    test::PutFile(dir.path() / "elsewhere.txt", "keep\r\n");
    // A second name for elsewhere.txt: an append through linked.log would show up there, which the
    // last check of this test looks for.
    ASSERT_TRUE(CreateHardLinkW((dir.path() / "linked.log").c_str(), (dir.path() / "elsewhere.txt").c_str(), nullptr));
    const struct {
        fs::path log;
        std::int32_t number;
        const char* text;
        DWORD cause;  // the system error Detail() names; 0: a check, no failed call
    } cases[] = {
        {dir.path() / "gone" / "Pelmora202435.log", 76, "Path not found: ", ERROR_PATH_NOT_FOUND},
        {dir.path() / "folder.log", 75, "Path/File access error: ", 0},
        {dir.path() / "linked.log", 75, "Path/File access error: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PathText(c.log));
        const Error error = test::CaughtError([&] { platform::AppendLogLine(c.log, "x\r\n"); });
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_EQ(error.Description(), c.text + PathText(c.log));
        EXPECT_TRUE(test::NamesSystemError(error.Detail(), c.cause));
    }
    // A refused append leaves no trace: the missing folder is not created on the way, and the file
    // behind the hard link keeps its bytes.
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    EXPECT_EQ(Contents(dir.path() / "elsewhere.txt"), "keep\r\n");
}

// Hour, minute and second together decide whether the time is shown: 450 milliseconds past
// midnight still gives the date alone, one second past gives 12:00:01 AM.
TEST(WinTimeStamp, IsTheUsersShortDateAndLongTimeAndTheDateAloneAtMidnight) {
    const struct {
        platform::LocalDateTime moment;
        const char* stamp;
    } cases[] = {
        {{2024, 3, 5, 14, 7, 9}, "3/5/2024 2:07:09 PM"},
        {{2024, 3, 5, 0, 0, 0}, "3/5/2024"},
        {{2024, 3, 5, 0, 0, 0, 450}, "3/5/2024"},  // whole seconds only
        {{2024, 3, 5, 0, 0, 1}, "3/5/2024 12:00:01 AM"},
        {{2024, 12, 31, 23, 59, 59}, "12/31/2024 11:59:59 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(platform::LocalTimeStamp(c.moment), c.stamp);
    }
    // Month 13 and day 40 are on no calendar, so the call raises error 5 instead of returning a
    // stamp.
    EXPECT_EQ(test::CaughtError([] { platform::LocalTimeStamp({2024, 13, 40, 0, 0, 0}); }).Number(), 5);
}

TEST(WinLogText, IsTheAnsiCodePageWithoutAByteOrderMark) {
    // The page is a setting of the machine, so the test stops here rather than compare bytes that
    // hold for another page only.
    ASSERT_EQ(GetACP(), 1252u) << "the cases are those of code page 1252";
    // "\x9F" "e" is split because a hex escape swallows every hex digit after it, and e is one.
    // The euro sign goes from three UTF-8 bytes to the single byte 0x80; a character the page
    // lacks gives one "?", not one per UTF-8 byte.
    const struct {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"Orders OrderID 57 => 121", "Orders OrderID 57 => 121"},
        {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xF6\xDF" "e"},
        {"\xE2\x82\xAC 5", "\x80 5"},
        {"\xD0\x96", "?"},  // not in the code page
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::LogText(c.utf8), c.ansi);
    }
}

TEST(WinRunLog, WritesTheLineInTheCodePageBesideTheProgram) {
    test::TempDir program;
    test::TempDir databases;
    // Program folder and current folder differ, so the log's place shows which one was used.
    // Declared after databases, this object is destroyed first; Windows does not remove a folder
    // that is still a process's current directory.
    test::ScopedCurrentDir inDatabases(databases.path());
    platform::SetProgramFolderForTesting(program.path());
    platform::SetClockForTesting([] { return platform::LocalDateTime{2024, 11, 1, 9, 5, 3}; });
    WriteLog("Gr\xC3\xB6\xC3\x9F" "e ID 1 => 4");
    // Clock and folder are set through free functions that no scope undoes, so both are reset by
    // hand for the tests that follow.
    platform::SetClockForTesting(nullptr);
    platform::SetProgramFolderForTesting({});
    // Month and day carry no leading zeros: 2024, 11 and 1 make 2024111.
    EXPECT_EQ(Contents(program.path() / "Pelmora2024111.log"), "11/1/2024 9:05:03 AM:  Gr\xF6\xDF" "e ID 1 => 4\r\n");
    EXPECT_TRUE(fs::is_empty(databases.path()));
}

// Installed under Program Files (letter case aside) or where the user may
// not write, a program logs in the user's local application data, never
// beside itself; copied anywhere else, beside itself.
TEST(WinRunLog, AnInstalledProgramLogsInTheUsersLocalApplicationData) {
    wchar_t* programFiles = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, KF_FLAG_DEFAULT, nullptr, &programFiles)));
    const fs::path top(programFiles);
    // The shell allocated this string for the caller to free; top already holds its own copy.
    CoTaskMemFree(programFiles);
    test::TempDir copied;
    fs::create_directory(copied.path() / "Program Files");
    // The second case is Program Files itself with a trailing backslash. In the third, CharUpperW
    // changes the temporary string in place and returns its pointer, which the path copies before
    // the temporary dies.
    const struct {
        fs::path folder;
        bool installed;
    } cases[] = {
        {top / L"Pelmora", true},
        {fs::path(top.native() + L"\\"), true},
        {fs::path(CharUpperW(std::wstring(top.native()).data())) / L"Pelmora", true},
        {copied.path(), false},
        // Only the place counts, not the name.
        {copied.path() / "Program Files", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PathText(c.folder));
        EXPECT_EQ(platform::IsInstalledProgramFolder(c.folder), c.installed);
    }

    // This is the real Program Files, so the test needs the right to create folders there.
    const fs::path installed = top / L"pelmora-log-test";
    fs::create_directories(installed);
    platform::SetProgramFolderForTesting(installed);
    platform::SetClockForTesting([] { return platform::LocalDateTime{2024, 11, 1, 9, 5, 3}; });
    const fs::path logs = platform::UserStateFolder() / "pelmora";
    const fs::path log = logs / "Pelmora2024111.log";
    // The log lies in the user's real folder and may exist already, so the check expects the
    // earlier contents plus one line.
    const std::string before = fs::exists(log) ? Contents(log) : "";
    EXPECT_EQ(RunLogFolder(), logs);
    WriteLog("installed");
    platform::SetClockForTesting(nullptr);
    platform::SetProgramFolderForTesting({});
    // Must come before the removal: an empty folder proves that nothing was logged beside the
    // program.
    EXPECT_TRUE(fs::is_empty(installed));
    fs::remove_all(installed);
    EXPECT_EQ(Contents(log), before + "11/1/2024 9:05:03 AM:  installed\r\n");
    fs::remove(log);
}

TEST(WinPlatform, JoinsWithABackslashAndFindsTheProgramFolder) {
    const struct {
        fs::path folder;
        const char* name;
        std::wstring path;
    } cases[] = {
        {L"C:\\Program Files\\Pelmora", "Pelmora202435.log", L"C:\\Program Files\\Pelmora\\Pelmora202435.log"},
        // The root keeps its own backslash: two in a row, the same file.
        {L"C:\\", "Pelmora202435.log", L"C:\\\\Pelmora202435.log"},
        {L"D:\\Daten", "Gr\xC3\xB6\xC3\x9F" "e.log", L"D:\\Daten\\Gr\u00F6\u00DFe.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as native text, since comparing paths would treat one and two backslashes after
        // "C:" as equal.
        EXPECT_EQ(platform::FileInFolder(c.folder, c.name).native(), c.path);
    }

    wchar_t module[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    test::TempDir elsewhere;
    // With the current folder moved away, a ProgramFolder that merely returned it would fail.
    test::ScopedCurrentDir inElsewhere(elsewhere.path());
    EXPECT_EQ(platform::ProgramFolder(), fs::path(module).parent_path());
    // Asks whether both name the same folder, so a different spelling of the temporary path does
    // no harm.
    EXPECT_TRUE(fs::equivalent(platform::CurrentFolder(), elsewhere.path()));
}

TEST(WinSettingsFile, IsReadOnlyWhenNobodyButItsOwnerMayReadIt) {
    test::TempDir dir;
    // A missing file and a missing parent folder both mean no settings, not an error.
    for (const fs::path& missing : {dir.path() / "Pelmora.ini", dir.path() / "pelmora" / "Pelmora.ini"}) {
        EXPECT_EQ(platform::ReadSettingsFile(missing), std::nullopt);
    }

    const fs::path file = dir.path() / "Pelmora.ini";
    std::ofstream(file, std::ios::binary) << "DatabasePassword=lorit71\r\n";
    test::MakePrivate(file);
    EXPECT_EQ(platform::ReadSettingsFile(file), std::optional<std::string>("DatabasePassword=lorit71\r\n"));

    // Read access for Everyone beside the owner's; on Windows also for Users
    // (Wine keeps access in mode bits and has no such list).
    std::vector<std::function<void()>> openings = {[&] { test::MakeOpenToOthers(file); }};
    // The list is protected from inheritance and grants full access to the owner and read access
    // to the built-in Users group.
    if (!test::UnderWine()) openings.push_back([&] { test::SetFileAccess(file, L"D:P(A;;FA;;;OW)(A;;FR;;;BU)"); });
    for (const auto& open : openings) {
        open();
        const Error error = test::CaughtError([&] { platform::ReadSettingsFile(file); });
        EXPECT_EQ(error.Number(), 70);
        // The path appears twice, the second time quoted for the command line. %USERNAME% stays as
        // it is for the shell to expand, and the groups are given as SIDs, which are the same in
        // every Windows language.
        EXPECT_EQ(error.Description(),
                  "The settings file " + PathText(file) +
                      " holds the database password and other users can access it. Allow only its owner, "
                      "Administrators and SYSTEM: icacls \"" + PathText(file) +
                      "\" /inheritance:r /grant:r \"%USERNAME%:F\" *S-1-5-32-544:F *S-1-5-18:F");
    }

    // Something that exists but is a folder raises error 75, unlike a missing file, which gives an
    // empty result.
    fs::create_directory(dir.path() / "folder.ini");
    const Error error = test::CaughtError([&] { platform::ReadSettingsFile(dir.path() / "folder.ini"); });
    EXPECT_EQ(error.Number(), 75);
    EXPECT_EQ(error.Description(),
              "The settings file " + PathText(dir.path() / "folder.ini") + " is not a regular file.");
}

}  // namespace
}  // namespace pelmora
