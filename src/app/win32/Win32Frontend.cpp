#include "app/win32/Win32Frontend.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/Error.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace pelmora::win32 {

using platform::win32::Wide;

namespace {

// A window call that failed: error 7, with the system's reason.
[[noreturn]] void OutOfMemory() {
    const DWORD code = GetLastError();
    throw OutOfMemoryError(platform::win32::SystemErrorDetail(code));
}

}  // namespace

void Win32MessageBoxes::ShowMessage(const std::string& prompt, MessageStyle style,
                                    const std::optional<std::string>& title) {
    const HWND owner = owner_ && IsWindowVisible(owner_) ? owner_ : nullptr;
    // Without an owner the box is a window of its own and needs the
    // foreground; with one it is modal to it.
    UINT type = MB_OK | (style == MessageStyle::Warning ? MB_ICONEXCLAMATION : 0) | (owner ? 0 : MB_SETFOREGROUND);
    if (MessageBoxW(owner, Wide(prompt).c_str(), Wide(title.value_or(kApplicationTitle)).c_str(), type) == 0) {
        OutOfMemory();
    }
}

void StaticOutputPanel::SetText(const std::string& text) {
    if (!SetWindowTextW(control_, Wide(text).c_str())) {
        OutOfMemory();
    }
    text_ = text;
}

void ExitProcessNow::EndProgram(int exitStatus) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(exitStatus));
}

}  // namespace pelmora::win32
