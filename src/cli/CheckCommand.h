// pelmora-check: the Check run for many databases, from a shell or a
// nightly job, with no window.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "core/WorkerPool.h"

namespace pelmora::cli {

// The exit status: these bits, OR-ed over all files, as fsck(8) has them,
// so that a monitoring script can tell a healthy database from a repaired one.
enum ExitStatus : int {
    kNothingToRepair = 0,
    kRepaired = 1,      // seeds were written
    kRepairsLeft = 4,   // repairs needed and left undone: dry run, read-only, or an error stopped the pass
    kNotChecked = 8,    // a file could not be checked, or the output could not be written
    kUsageError = 16,
    kInterrupted = 32,  // a signal stopped the run
};

// arguments excludes the program name. Lines for the user go to out, errors
// to err; errIsTerminal allows the progress line on err. interrupt, when
// given, is set (by a signal handler) to the name of what asks the run to
// stop; the run then stops at its next safe point. The engine's helpers of
// every file, however many are checked at once, run on `pool`.
int RunCheckCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal = false, const std::atomic<const char*>* interrupt = nullptr,
                    WorkerPool& pool = WorkerPool::None());

}  // namespace pelmora::cli
