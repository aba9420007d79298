// The real message boxes, output panel and program end of the Win32 window.
#pragma once

#include <windows.h>

#include <string>

#include "report/Frontend.h"

namespace pelmora::win32 {

// MessageBoxW with OK only (and the exclamation icon for warnings), owned by
// the window once it is shown. The wait cursor gives way to the arrow while
// the box is up.
class Win32MessageBoxes : public MessageBoxes {
public:
    explicit Win32MessageBoxes(const HWND& owner) : owner_(owner) {}
    void ShowMessage(const std::string& prompt, MessageStyle style,
                     const std::optional<std::string>& title = std::nullopt) override;

private:
    const HWND& owner_;
};

// The text of a static control, kept exactly as set; the control shows CR
// LF as a line break.
class StaticOutputPanel : public OutputPanel {
public:
    explicit StaticOutputPanel(const HWND& control) : control_(control) {}
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override;

private:
    const HWND& control_;
    std::string text_;
};

// Ends the process at once: no further messages, nothing closed.
class ExitProcessNow : public ProgramEnd {
public:
    [[noreturn]] void EndProgram(int exitStatus) override;
};

}  // namespace pelmora::win32
