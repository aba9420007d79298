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

// The attributes are set after the write because a read-only file could not be opened for writing.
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
    // An inch is 1440 twips, so pixels are twips * dpi / 1440. At 96 DPI 6375 gives exactly 425;
    // at 144 it gives 637.5, which becomes 638.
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
    // A point is 1/72 inch: 9.75 * 96 / 72 is 13, and at 144 DPI 19.5 becomes 20. The height is
    // negative because that asks for the character height; a positive value would be the cell
    // height, internal leading included, and give smaller letters.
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
        // The OR is zero only when all three styles are off.
        EXPECT_EQ(font.lfItalic | font.lfUnderline | font.lfStrikeOut, 0);
        EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
    }
}

// A move to a monitor of another DPI: the frame goes to the suggested corner
// with the same client area in twips, the controls keep their twips and the
// fonts their point sizes. Creates a window: runs under an X server (see
// CMakeLists.txt).
TEST(WinOnScreen, TheWindowScalesToTheDpiItMovesTo) {
    win32::MainWindow window(GetModuleHandleW(nullptr), [](const std::string&, DatabaseMembers&, Frontend&) {});
    const HWND frame = window.Handle();
    const struct {
        int dpi;
        SIZE client;
        RECT fileBox;  // left, top, right, bottom in the client area
        LONG textFont;
        LONG buttonFont;
    } cases[] = {
        {144, {638, 609}, {228, 48, 228 + 290, 48 + 77}, -20, -23},
        {120, {531, 508}, {190, 40, 190 + 241, 40 + 64}, -16, -19},
        {96, {425, 406}, {152, 32, 152 + 193, 32 + 51}, -13, -15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        RECT suggested{50, 60, 50 + 700, 60 + 700};
        SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));

        // A message sent by hand leaves the caption and border at the
        // system's DPI, so the client area is exact at that DPI alone.
        if (GetDpiForWindow(frame) == static_cast<UINT>(c.dpi)) {
            RECT client{};
            GetClientRect(frame, &client);
            EXPECT_EQ(client.right, c.client.cx);
            EXPECT_EQ(client.bottom, c.client.cy);
        }
        RECT outer{};
        GetWindowRect(frame, &outer);
        EXPECT_EQ(outer.left, 50);
        EXPECT_EQ(outer.top, 60);

        const HWND fileBox = GetDlgItem(frame, 102);
        RECT box{};
        GetWindowRect(fileBox, &box);
        MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(box.left, c.fileBox.left);
        EXPECT_EQ(box.top, c.fileBox.top);
        EXPECT_EQ(box.right, c.fileBox.right);
        EXPECT_EQ(box.bottom, c.fileBox.bottom);

        const auto fontHeight = [](HWND control) {
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
            return font.lfHeight;
        };
        EXPECT_EQ(fontHeight(fileBox), c.textFont);
        EXPECT_EQ(fontHeight(GetDlgItem(frame, 103)), c.buttonFont);
    }
}

}  // namespace
}  // namespace pelmora
