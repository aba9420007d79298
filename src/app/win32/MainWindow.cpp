/*
 * Runs the program's window on the plain Win32 API. The constructor registers the class, creates
 * the frame and has Build add the controls, size them through ApplyDpi and fill the file list;
 * Load makes the startup check and Run pumps messages until quit. Messages reach Handle through
 * Procedure, which finds the object in the window's user data. Clicks and DPI changes run under
 * RunGuarded, so their errors end the program with a message instead of unwinding through the
 * system's calls. Positions are kept in twips and converted for the current DPI.
 */
#include "app/win32/MainWindow.h"

#include <cmath>
#include <vector>

#include "app/EventGuard.h"
#include "app/WindowLogic.h"
#include "app/win32/FileList.h"
#include "core/Error.h"
#include "platform/Platform.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace pelmora::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PelmoraMainForm";
constexpr int kTwipsPerInch = 1440;

// Numbered from 101, clear of IDCANCEL (2), which IsDialogMessageW sends as a WM_COMMAND for
// Escape; Handle tells the buttons apart by these numbers.
enum ControlId : int { kLabel1 = 101, kFileBox, kCheckButton, kJobOutputBox, kExitButton };

constexpr int kClientWidth = 6375;
constexpr int kClientHeight = 6090;

// Creation order is the tab order: CheckButton, FileBox, ExitButton; the
// labels take no focus.
struct ControlPlace {
    ControlId id;
    TwipsRect place;
};
// In twips: left, top, width, height. At 96 DPI, 15 twips to the pixel, this button sits at 160,
// 104 and measures 105 by 25.
constexpr ControlPlace kCheckButtonPlace{kCheckButton, {2400, 1560, 1575, 375}};
constexpr ControlPlace kFileBoxPlace{kFileBox, {2280, 480, 2895, 765}};
constexpr ControlPlace kExitButtonPlace{kExitButton, {2400, 5520, 1575, 375}};
constexpr ControlPlace kLabel1Place{kLabel1, {600, 480, 1335, 615}};
constexpr ControlPlace kJobOutputBoxPlace{kJobOutputBox, {480, 2640, 5415, 2535}};

// Call it straight after the failed function: GetLastError is read first, before building the text
// could change the code.
[[noreturn]] void SystemFailure(const char* what) {
    const DWORD code = GetLastError();
    throw Error(51, std::string("Internal error: ") + what + " failed (system error " + std::to_string(code) + ")",
                platform::win32::SystemErrorDetail(code));
}

HFONT Calibri(double points, int dpi) {
    const LOGFONTW wanted = CalibriFont(points, dpi);
    HFONT font = CreateFontIndirectW(&wanted);
    if (!font) SystemFailure("CreateFontIndirectW");
    return font;
}

// Held while a run is in progress; the message boxes show their own cursor.
class WaitCursor {
public:
    // SetCursor returns the cursor it replaces, which the destructor puts back, also when the run
    // throws.
    WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

}  // namespace

// MulDiv rounds to the nearest pixel and uses a 64-bit product: 6375 twips give 425 pixels at 96
// DPI and 638 (from 637.5) at 144.
int TwipsToPixels(int twips, int dpi) { return MulDiv(twips, dpi, kTwipsPerInch); }

// A point is 1/72 inch: at 96 DPI, 9.75 points give a height of -13 and 11.25 points give -15.
LOGFONTW CalibriFont(double points, int dpi) {
    LOGFONTW font{};
    // Negative: the character height, as a point size means it.
    font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    wcscpy_s(font.lfFaceName, L"Calibri");
    return font;
}

MainWindow::MainWindow(HINSTANCE instance, CheckRun check, WorkerPool& pool)
    : instance_(instance), check_(std::move(check)), members_(pool) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MainWindow::Procedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The programs' icon, number 1 of their resources.
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    // The class outlives the window, so a second MainWindow in the same process finds it
    // registered; that is no failure.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        SystemFailure("RegisterClassExW");

    // A fixed frame: no sizing border, no maximise box.
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // The object's own pointer travels as the creation parameter for Procedure to pick up. Until
    // window_ holds the new handle, Procedure gives messages the default handling.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"Ostrel Pelmora", kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
    if (!window_) SystemFailure("CreateWindowExW");
    Build();
}

// window_ is null once WM_DESTROY was handled, so a window the user closed is not destroyed twice.
// The fonts go last because the controls use them without owning them.
MainWindow::~MainWindow() {
    if (window_) DestroyWindow(window_);
    if (textFont_) DeleteObject(textFont_);
    if (buttonFont_) DeleteObject(buttonFont_);
}

void MainWindow::Build() {
    // No place or font yet: ApplyDpi sets both for the window's monitor.
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    checkButton_ = AddControl(L"BUTTON", L"Check", kChild | WS_TABSTOP | BS_PUSHBUTTON, kCheckButtonPlace.id);
    // No integral height: the box keeps exactly its height in the layout.
    fileBox_ = AddControl(L"LISTBOX", L"",
                          kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                          kFileBoxPlace.id);
    exitButton_ = AddControl(L"BUTTON", L"Exit", kChild | WS_TABSTOP | BS_PUSHBUTTON, kExitButtonPlace.id);
    // Wrapping plain text; "&" is no mnemonic, so a table name shows as it is.
    label1_ = AddControl(L"STATIC", L"Please select a database:", kChild | SS_LEFT | SS_NOPREFIX, kLabel1Place.id);
    jobOutputBox_ = AddControl(L"STATIC", L"", kChild | SS_LEFT | SS_NOPREFIX, kJobOutputBoxPlace.id);
    // 0 only for a window that is gone; 96 is the system's base.
    const UINT dpi = GetDpiForWindow(window_);
    ApplyDpi(dpi != 0 ? static_cast<int>(dpi) : 96, nullptr);

    // Without LBS_SORT the box keeps the order DatabaseFiles gives.
    for (const std::wstring& name : DatabaseFiles(platform::CurrentFolder())) {
        const LRESULT at = SendMessageW(fileBox_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (at == LB_ERR || at == LB_ERRSPACE) throw OutOfMemoryError();
    }
    lastFocus_ = checkButton_;
}

// Build calls this with no suggested place, which leaves the window where the system put it;
// WM_DPICHANGED passes one. Of the suggested rectangle only the corner is used, as the size is
// computed afresh from the layout.
void MainWindow::ApplyDpi(int dpi, const RECT* suggested) {
    // The wanted client area. The next call widens it by borders and caption, so left and top turn
    // negative and the outer size has to be taken as a difference.
    RECT frame{0, 0, TwipsToPixels(kClientWidth, dpi), TwipsToPixels(kClientHeight, dpi)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), static_cast<UINT>(dpi));
    // The frame keeps its size in twips; on a move to another monitor it
    // goes where the system suggests.
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!suggested) flags |= SWP_NOMOVE;
    SetWindowPos(window_, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0,
                 frame.right - frame.left, frame.bottom - frame.top, flags);

    HFONT textFont = Calibri(9.75, dpi);
    HFONT buttonFont = nullptr;
    // Both fonts must exist before a control changes. If the second fails, the first is deleted
    // and the controls keep the ones they have.
    try {
        buttonFont = Calibri(11.25, dpi);
    } catch (...) {
        DeleteObject(textFont);
        throw;
    }
    const struct {
        HWND control;
        const ControlPlace& place;
        HFONT font;
    } controls[] = {
        {checkButton_, kCheckButtonPlace, buttonFont}, {fileBox_, kFileBoxPlace, textFont},
        {exitButton_, kExitButtonPlace, buttonFont},   {label1_, kLabel1Place, textFont},
        {jobOutputBox_, kJobOutputBoxPlace, textFont},
    };
    for (const auto& c : controls) {
        const TwipsRect& at = c.place.place;
        SetWindowPos(c.control, nullptr, TwipsToPixels(at.left, dpi), TwipsToPixels(at.top, dpi),
                     TwipsToPixels(at.width, dpi), TwipsToPixels(at.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(c.control, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), TRUE);
    }
    // The controls hold the new fonts now; the old ones may go.
    if (textFont_) DeleteObject(textFont_);
    if (buttonFont_) DeleteObject(buttonFont_);
    textFont_ = textFont;
    buttonFont_ = buttonFont;
}

HWND MainWindow::AddControl(const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
    HWND control = CreateWindowExW(0, kind, text, style, 0, 0, 0, 0, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (!control) SystemFailure("CreateWindowExW");
    return control;
}

// A failed query counts as an empty list, on which StartupCheck ends the program.
int MainWindow::ListedCount() const {
    const LRESULT count = SendMessageW(fileBox_, LB_GETCOUNT, 0, 0);
    return count == LB_ERR ? 0 : static_cast<int>(count);
}

std::string MainWindow::SelectedFileName() const {
    const LRESULT selected = SendMessageW(fileBox_, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return std::string();
    const LRESULT length = SendMessageW(fileBox_, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
    if (length == LB_ERR) return std::string();
    // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence one more
    // element; the returned string is cut to the length without it.
    std::vector<wchar_t> name(static_cast<std::size_t>(length) + 1);
    SendMessageW(fileBox_, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(name.data()));
    return platform::win32::Utf8(std::wstring(name.data(), static_cast<std::size_t>(length)));
}

void MainWindow::Load() {
    RunGuarded(messages_, end_, [this] { StartupCheck(ListedCount(), output_, messages_, end_); });
}

void MainWindow::CheckButtonClick() {
    RunGuarded(messages_, end_, [this] {
        // Lives inside the lambda, so an error unwinds it and restores the cursor before
        // RunGuarded shows its message.
        WaitCursor wait;
        check_(SelectedFileName(), members_, frontend_);
    });
}

void MainWindow::ExitButtonClick() {
    RunGuarded(messages_, end_, [this] { end_.EndProgram(0); });
}

int MainWindow::Run(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(checkButton_);
    MSG message;
    BOOL got;
    // GetMessageW gives 0 for WM_QUIT, whose wParam becomes the exit status, and -1 on failure,
    // which a plain truth test would take for a message.
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) SystemFailure("GetMessageW");
        // Tab and the arrow keys move among the controls as in a dialog.
        if (IsDialogMessageW(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// WM_NCCREATE stores the object pointer. Messages that come earlier find no pointer, and those
// sent before window_ is set or after WM_DESTROY cleared it find no match; both kinds go to
// DefWindowProcW.
LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->window_ == window) return self->Handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kCheckButton) {
                CheckButtonClick();
                return 0;
            }
            if (LOWORD(wParam) == kExitButton) {
                ExitButtonClick();
                return 0;
            }
        }
        break;
    // On activation, DefWindowProcW gives the window itself the focus, and WM_SETFOCUS below hands
    // it on to the remembered control.
    case WM_ACTIVATE:
        // Keep the focused control across switching windows.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus)) lastFocus_ = focus;
        }
        break;
    case WM_DPICHANGED:
        // Moved to a monitor of another DPI, or its scale changed: the same
        // twips at the new DPI.
        RunGuarded(messages_, end_, [&] { ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam)); });
        return 0;
    case WM_SETFOCUS:
        SetFocus(lastFocus_ ? lastFocus_ : checkButton_);
        return 0;
    case WM_DESTROY:
        // Closing the window ends the program; nothing of it runs first.
        window_ = nullptr;
        // Makes GetMessageW return 0 in Run, which then returns 0.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace pelmora::win32
