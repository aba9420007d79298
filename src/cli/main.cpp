#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"

namespace {

// Set by the handler, read by the run at its safe points: a run stopped in
// the middle of a counter write would leave a seed written and unreported.
std::atomic<const char*> interrupted{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int signal) {
    interrupted.store(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
}

void HandleSignals() {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
    // A closed pipe is then a failed write, reported and stopped at like any.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    HandleSignals();
    try {
        std::vector<std::string> arguments(argv + 1, argv + argc);
        pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());
        return pelmora::cli::RunCheckCommand(arguments, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                             &interrupted, pool);
    } catch (const std::exception& failure) {
        // Not an error of any one database (out of memory, say): stop here.
        std::cerr << "pelmora-check: " << failure.what() << '\n';
        return pelmora::cli::kNotChecked;
    }
}
