// Reads what the window tests under Wine cannot see through X: the layout,
// tab order and focus of the running Pelmora window, the text of one
// of its controls, and the text and icon of a message box. Prints UTF-8.
//   window-probe layout
//   window-probe text <control id>
//   window-probe box <title>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/WinText.h"

namespace {

using pelmora::platform::win32::Utf8;

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
    GetWindowTextW(window, text.data(), length + 1);
    return std::wstring(text.data());
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    return name;
}

void Print(const std::wstring& text) {
    const std::string bytes = Utf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

HWND MainWindow() { return FindWindowW(L"PelmoraMainForm", L"Ostrel Pelmora"); }

int Layout() {
    HWND main = MainWindow();
    if (!main) return 2;
    RECT client;
    GetClientRect(main, &client);
    std::printf("client %ldx%ld\n", client.right, client.bottom);
    LONG style = GetWindowLongW(main, GWL_STYLE);
    std::printf("resizable %d maximizable %d\n", (style & WS_THICKFRAME) != 0, (style & WS_MAXIMIZEBOX) != 0);
    // Fonts are not shown: a font handle means nothing in another process,
    // and Wine does not pass it across (the window's tests check the fonts).
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        std::printf("control %d ", GetDlgCtrlID(child));
        Print(ClassOf(child));
        std::printf(" %ld,%ld %ldx%ld text \"", r.left, r.top, r.right - r.left, r.bottom - r.top);
        Print(ClassOf(child) == L"ListBox" ? L"" : TextOf(child));
        std::printf("\"\n");
    }
    HWND focus = nullptr;
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread, &info)) focus = info.hwndFocus;
    std::printf("focus %d\n", focus ? GetDlgCtrlID(focus) : 0);
    // From the first control, the order Tab visits.
    std::printf("tab");
    HWND first = GetNextDlgTabItem(main, nullptr, FALSE);
    HWND at = first;
    for (int i = 0; at && i < 8; ++i) {
        std::printf(" %d", GetDlgCtrlID(at));
        at = GetNextDlgTabItem(main, at, FALSE);
        if (at == first) break;
    }
    std::printf("\n");
    HWND list = GetDlgItem(main, 102);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t item[MAX_PATH];
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        std::printf("item ");
        Print(item);
        std::printf("\n");
    }
    std::printf("selected %ld\n", static_cast<long>(SendMessageW(list, LB_GETCURSEL, 0, 0)));
    return 0;
}

int Text(int id) {
    HWND main = MainWindow();
    if (!main) return 2;
    Print(TextOf(GetDlgItem(main, id)));
    return 0;
}

int Box(const std::wstring& title) {
    // A message box is a dialog (#32770) whose prompt is the static 0xFFFF;
    // its icon, when it has one, a static of the icon kind (the control's id
    // differs between Windows and Wine).
    HWND box = FindWindowW(L"#32770", title.c_str());
    if (!box) return 2;
    bool hasIcon = false;
    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const std::wstring kind = ClassOf(child);
        if (kind == L"Button") ++buttons;
        if (kind == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            SendMessageW(child, STM_GETICON, 0, 0) != 0)
            hasIcon = true;
    }
    HWND owner = GetWindow(box, GW_OWNER);
    std::printf("icon %d buttons %d owner %d\n", hasIcon, buttons, owner != nullptr && owner == MainWindow());
    Print(TextOf(GetDlgItem(box, 0xFFFF)));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The texts exactly, CR LF where they hold it and nowhere else.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"layout") return Layout();
    if (command == L"text" && argc > 2) return Text(_wtoi(argv[2]));
    if (command == L"box" && argc > 2) return Box(argv[2]);
    std::fprintf(stderr, "usage: window-probe layout | text <id> | box <title>\n");
    return 64;
}
