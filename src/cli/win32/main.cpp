// pelmora-check on Windows: the arguments as the system holds them (UTF-16),
// passed on in UTF-8 as the program keeps text; the console shows UTF-8.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"
#include "platform/win32/WinText.h"

namespace {

// Set by the console's handler, read by the run at its safe points: a run
// stopped in the middle of a counter write would leave a seed written and
// unreported.
std::atomic<const char*> interrupted{nullptr};
std::atomic<bool> runEnded{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: interrupted.store("Ctrl-C"); return TRUE;
    case CTRL_BREAK_EVENT: interrupted.store("Ctrl-Break"); return TRUE;
    case CTRL_CLOSE_EVENT:
        interrupted.store("closing the console");
        // The process ends when this returns (and at the latest after about
        // five seconds): give the run that long to reach its safe point.
        for (int waited = 0; waited < 4500 && !runEnded.load(); waited += 50) Sleep(50);
        return TRUE;
    default: return FALSE;
    }
}

int Check(int argc, wchar_t** argv) {
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(pelmora::platform::win32::Utf8(argv[i]));
        pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());
        return pelmora::cli::RunCheckCommand(arguments, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0,
                                             &interrupted, pool);
    } catch (const std::exception& failure) {
        // Not an error of any one database (out of memory, say): stop here.
        std::cerr << "pelmora-check: " << failure.what() << '\n';
        return pelmora::cli::kNotChecked;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    const int status = Check(argc, argv);
    std::cout.flush();
    std::cerr.flush();
    runEnded.store(true);
    return status;
}
