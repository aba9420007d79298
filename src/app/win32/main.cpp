// The window program on Windows. It reads no command line of its own.
#include <windows.h>

#include <memory>

#include "app/EventGuard.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"
#include "run/ValidationRun.h"
#include "app/win32/MainWindow.h"
#include "app/win32/Win32Frontend.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Per-monitor DPI awareness is the manifest's; the window scales itself.
    pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());

    // Listing the current folder can fail before there is a window to own
    // the message.
    HWND noOwner = nullptr;
    pelmora::win32::Win32MessageBoxes startupMessages(noOwner);
    pelmora::win32::ExitProcessNow exit;
    std::unique_ptr<pelmora::win32::MainWindow> window;
    pelmora::RunGuarded(startupMessages, exit, [&] {
        window = std::make_unique<pelmora::win32::MainWindow>(instance, pelmora::RunValidation, pool);
    });

    window->Load();
    return window->Run(showCommand);
}
