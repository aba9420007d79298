#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"

int main(int argc, char** argv) {
    try {
        std::vector<std::string> arguments(argv + 1, argv + argc);
        pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());
        return pelmora::cli::RunCheckCommand(arguments, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, pool);
    } catch (const std::exception& failure) {
        // Not an error of any one database (out of memory, say): stop here.
        std::cerr << "pelmora-check: " << failure.what() << '\n';
        return pelmora::cli::kSomeFailed;
    }
}
