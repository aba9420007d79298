// pelmora-check on Windows: the arguments as the system holds them (UTF-16),
// passed on in UTF-8 as the program keeps text; the console shows UTF-8.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"
#include "platform/win32/WinText.h"

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(pelmora::platform::win32::Utf8(argv[i]));
        pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());
        return pelmora::cli::RunCheckCommand(arguments, std::cout, std::cerr, _isatty(_fileno(stderr)) != 0, pool);
    } catch (const std::exception& failure) {
        // Not an error of any one database (out of memory, say): stop here.
        std::cerr << "pelmora-check: " << failure.what() << '\n';
        return pelmora::cli::kSomeFailed;
    }
}
