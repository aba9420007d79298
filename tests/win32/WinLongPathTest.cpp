// Paths past 260 characters: the extended form the file calls are given,
// and the engine's files, the folder search, the run log and the settings
// file under such a folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "cli/FindDatabases.h"
#include "platform/FileIo.h"
#include "platform/LogFile.h"
#include "platform/PathText.h"
#include "platform/SettingsFile.h"
#include "platform/win32/WinExtendedPath.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

using platform::win32::ExtendedPath;
using platform::PathText;

TEST(WinExtendedPath, OnlyALongPathTakesTheExtendedFormOfItsFullPath) {
    const std::wstring deep = L"\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') + L"\\x.mdb";
    // "C:\" and 245 characters reach a folder's limit (MAX_PATH - 12).
    const std::wstring folder = std::wstring(245, L'f');
    const struct {
        const char* name;
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        {"short", L"C:\\data\\x.mdb", L"C:\\data\\x.mdb"},
        {"short, slashes kept", L"C:/data/./x.mdb", L"C:/data/./x.mdb"},
        {"short relative", L"x.mdb", L"x.mdb"},
        {"folder just short enough", L"C:\\" + folder.substr(1), L"C:\\" + folder.substr(1)},
        {"folder at the limit", L"C:\\" + folder, L"\\\\?\\C:\\" + folder},
        {"long", L"C:" + deep, L"\\\\?\\C:" + deep},
        {"long, with / . and ..", L"C:/" + std::wstring(120, L'a') + L"/./zz/../" + std::wstring(120, L'b') + L"/x.mdb",
         L"\\\\?\\C:" + deep},
        {"long UNC", L"\\\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + deep},
        {"long, already extended", L"\\\\?\\C:" + deep, L"\\\\?\\C:" + deep},
        {"long UNC, already extended", L"\\\\?\\UNC\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + deep},
        {"long device path", L"\\\\.\\C:" + deep, L"\\\\.\\C:" + deep},
        {"empty", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtendedPath(c.path), c.expected);
    }
}

// A folder 300 characters deep in a fresh temporary folder.
fs::path DeepFolder(const test::TempDir& dir) {
    fs::path folder = dir.path();
    for (int level = 0; folder.native().size() < 300; ++level)
        folder /= L"level-" + std::to_wstring(level) + L"-" + std::wstring(40, L'x');
    fs::create_directories(folder);
    return folder;
}

TEST(WinExtendedPath, FilesUnderADeepFolderAreOpenedFoundAndWritten) {
    test::TempDir dir;
    const fs::path folder = DeepFolder(dir);
    const fs::path database = folder / L"Gr\u00F6\u00DFe.mdb";
    fs::copy_file(test::TempDir().CopyFixture("scenarios/seeds-v2000.mdb"), database);
    ASSERT_GT(database.native().size(), 300u);

    // The engine's open and read, and its folder listing.
    const auto file = platform::SystemFileSystem().Open(PathText(database), platform::Access::ReadWrite);
    std::uint8_t header[4] = {};
    EXPECT_EQ(file->ReadAt(0, header, sizeof header), sizeof header);
    EXPECT_EQ(header[0], 0x00);
    EXPECT_EQ(header[1], 0x01);
    EXPECT_EQ(platform::SystemFileSystem().FolderEntries(PathText(folder)).size(), 3u);  // ".", ".." and it

    // The folder search from the top, paths as the user's joined ones.
    const std::vector<cli::Target> found = cli::FindTargets({PathText(dir.path())}, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, PathText(database));
    EXPECT_FALSE(found[0].searchError.has_value());

    // The run log and the settings file there.
    const fs::path log = folder / L"Pelmora20270102.log";
    platform::AppendLogLine(log, "a line\r\n");
    EXPECT_EQ(test::ReadAll(log), (std::vector<unsigned char>{'a', ' ', 'l', 'i', 'n', 'e', '\r', '\n'}));
    const fs::path settings = folder / L"Pelmora.ini";
    test::PutFile(settings, "DatabasePassword=x\r\n");
    test::MakePrivate(settings);
    EXPECT_EQ(platform::ReadSettingsFile(settings), std::optional<std::string>("DatabasePassword=x\r\n"));
}

}  // namespace
}  // namespace pelmora
