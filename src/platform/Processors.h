// How many processors this process may use: what sizes the program's
// helper threads (core/WorkerPool.h). Not the machine's count: a process
// pinned to some processors, or held to a CPU quota, gets no more of them.
#pragma once

#include <string_view>

namespace pelmora::platform {

// The processors of the process's affinity mask (Linux: sched_getaffinity;
// Windows: GetProcessAffinityMask), fewer when the CPU quota of its control
// group and those above it allows fewer (cgroup v2 cpu.max); at least 1.
unsigned UsableProcessors();

// The workers of a program's pool (core/WorkerPool.h) on the processors
// this process may use.
unsigned ProgramWorkers();

// The processors a cgroup v2 cpu.max text ("<quota> <period>", or "max
// <period>" for none) allows, rounded up; 0 for no limit or a text not of
// that form.
unsigned ProcessorsOfQuota(std::string_view cpuMax);

}  // namespace pelmora::platform
