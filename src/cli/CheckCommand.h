// pelmora-check: the Check run for many databases, from a shell or a
// nightly job, with no window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/WorkerPool.h"

namespace pelmora::cli {

enum ExitStatus : int { kAllChecked = 0, kSomeFailed = 1, kUsageError = 2 };

// arguments excludes the program name. Lines for the user go to out, errors
// to err; errIsTerminal allows the progress line on err. The engine's
// helpers of every file, however many are checked at once, run on `pool`.
int RunCheckCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal = false, WorkerPool& pool = WorkerPool::None());

}  // namespace pelmora::cli
