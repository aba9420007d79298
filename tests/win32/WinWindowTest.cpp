// The Win32 window's pieces that need no screen: the file list's rules and
// the twips of the layout at a given DPI.
#include <windows.h>

#include <gtest/gtest.h>


#include "app/win32/FileList.h"
#include "app/win32/MainWindow.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

void Touch(const fs::path& file, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    test::PutFile(file, "x");
    SetFileAttributesW(file.c_str(), attributes);
}

TEST(WinFileList, ListsTheMdbAndAccdbFilesLetterCaseAsideButNotHiddenOrSystemOnes) {
    test::TempDir dir;
    Touch(dir.path() / "Orders.mdb");
    Touch(dir.path() / "SALES.MDB");
    Touch(dir.path() / "archive.Mdb", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    Touch(dir.path() / L"Gr\u00F6\u00DFe.mdb");
    Touch(dir.path() / "hidden.mdb", FILE_ATTRIBUTE_HIDDEN);
    Touch(dir.path() / "system.mdb", FILE_ATTRIBUTE_SYSTEM);
    Touch(dir.path() / "notes.mdbx");
    Touch(dir.path() / "mdb");
    Touch(dir.path() / "orders.accdb");
    Touch(dir.path() / "Reports.ACCDB", FILE_ATTRIBUTE_ARCHIVE);
    Touch(dir.path() / "hidden.accdb", FILE_ATTRIBUTE_HIDDEN);
    Touch(dir.path() / "system.accdb", FILE_ATTRIBUTE_SYSTEM);
    Touch(dir.path() / "notes.accdbx");
    Touch(dir.path() / "accdb");
    fs::create_directory(dir.path() / "folder.mdb");
    fs::create_directory(dir.path() / "folder.accdb");

    // One list, sorted letter case aside.
    EXPECT_EQ(win32::DatabaseFiles(dir.path()),
              (std::vector<std::wstring>{L"archive.Mdb", L"Gr\u00F6\u00DFe.mdb", L"orders.accdb", L"Orders.mdb",
                                         L"Reports.ACCDB", L"SALES.MDB"}));
    SetFileAttributesW((dir.path() / "archive.Mdb").c_str(), FILE_ATTRIBUTE_NORMAL);

    test::TempDir empty;
    EXPECT_TRUE(win32::DatabaseFiles(empty.path()).empty());
}

TEST(WinLayout, TwipsAreThePixelColumnAt96DotsPerInch) {
    const struct {
        int twips;
        int at96;
        int at144;  // halves round up
    } cases[] = {
        {6375, 425, 638}, {6090, 406, 609}, {600, 40, 60},  {1335, 89, 134},  {615, 41, 62},
        {2895, 193, 290}, {765, 51, 77},   {375, 25, 38}, {5415, 361, 542}, {2535, 169, 254},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(win32::TwipsToPixels(c.twips, 96), c.at96);
        EXPECT_EQ(win32::TwipsToPixels(c.twips, 144), c.at144);
    }
}

TEST(WinLayout, TheFontsAreCalibriAtTheirPointSizes) {
    const struct {
        double points;
        int dpi;
        LONG height;
    } cases[] = {{9.75, 96, -13}, {11.25, 96, -15}, {9.75, 144, -20}, {11.25, 144, -23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        const LOGFONTW font = win32::CalibriFont(c.points, c.dpi);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"Calibri");
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        EXPECT_EQ(font.lfItalic | font.lfUnderline | font.lfStrikeOut, 0);
        EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
    }
}

}  // namespace
}  // namespace pelmora
