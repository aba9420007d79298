// The one window in the Win32 API: a list of databases, Check, Exit and the
// output area, laid out in twips at the window's DPI.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/CheckRun.h"
#include "app/win32/Win32Frontend.h"
#include "run/DatabaseConnection.h"
#include "report/Frontend.h"

namespace pelmora::win32 {

// A control's place in twips, as the layout is drawn.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

// Twips to pixels at dpi dots per inch (15 twips a pixel at 96).
int TwipsToPixels(int twips, int dpi);

// The controls' font: "Calibri" at this size, normal weight, no italic,
// underline or strike-through, the ANSI character set.
LOGFONTW CalibriFont(double points, int dpi);

class MainWindow {
public:
    // Creates the window, hidden, with its five controls; FileBox lists the
    // current folder. Raises Error when it cannot be listed.
    // The engine's helpers run on `pool`.
    MainWindow(HINSTANCE instance, CheckRun check, WorkerPool& pool = WorkerPool::None());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The load handler: run once before the window is first shown.
    void Load();
    // Shows the window with CheckButton focused, then handles its messages
    // until it is closed; returns the exit status.
    int Run(int showCommand);

    HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Build();
    HWND AddControl(const wchar_t* kind, const wchar_t* text, DWORD style, int id);
    // Sizes the frame, places the controls and sets their fonts for `dpi`;
    // the frame moves to `suggested`'s corner when there is one.
    void ApplyDpi(int dpi, const RECT* suggested);
    std::string SelectedFileName() const;
    int ListedCount() const;
    void CheckButtonClick();
    void ExitButtonClick();

    HINSTANCE instance_;
    CheckRun check_;
    HWND window_ = nullptr;
    HWND label1_ = nullptr;
    HWND fileBox_ = nullptr;
    HWND checkButton_ = nullptr;
    HWND jobOutputBox_ = nullptr;
    HWND exitButton_ = nullptr;
    HWND lastFocus_ = nullptr;
    HFONT textFont_ = nullptr;
    HFONT buttonFont_ = nullptr;

    Win32MessageBoxes messages_{window_};
    ExitProcessNow end_;
    StaticOutputPanel output_{jobOutputBox_};
    Frontend frontend_{messages_, output_, end_};
    DatabaseMembers members_;
};

}  // namespace pelmora::win32
