/*
 * Measures the visible window, not the screen buffer; both edges are inclusive, so 0 to 119 makes
 * 120.
 */
#include "cli/Terminal.h"

#include <windows.h>

namespace pelmora::cli {

std::size_t TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return static_cast<std::size_t>(columns);
    }
    return 80;
}

}  // namespace pelmora::cli
