// The executor of a scan's helpers: the runs after the one in hand read, and
// their plain pages counted, by tasks on the program's worker pool; full
// queues of moved rows flushed there too. The scan stays the one that
// decides: it hands out the runs in usage-map order and takes them back in
// that order.
//
// What holds, and is asserted in debug and sanitizer builds:
// - Between Begin and End one scan uses it, from one thread; a job's pages
//   and counts are read only after the pool says the job has run (Wait),
//   and no task of the scan is with a worker after End.
// - Take hands the runs out in the order the source gave them, each once;
//   a run the source could not give, or a read that failed, is raised when
//   Take reaches it, so the scan raises in page order, as alone.
// - A page's count is its maximum when it is a data page of the table
//   without moved rows or damage, kForeign when it is no data page of the
//   table, else kUncounted: the scan then looks at the page itself, and
//   the run that holds it is handed out with its pages. Other runs come
//   with their counts alone, so a worker reads every run into one buffer
//   of its job that stays in its core's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "core/WorkerPool.h"
#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/PageMaximum.h"
#include "db/jet/PageSource.h"

namespace pelmora::jet {

class ReadAhead {
public:
    // A job's runs, 1 MB: enough for a worker to be at it for a while,
    // since waking one costs tens of microseconds in a virtual machine, and
    // its buffer is a run's, whatever the count. Not more: the jobs in
    // flight would read so far ahead of a cold file's reading front to
    // back (WarmUp) that their own reads of it from the disk hold it up.
    static constexpr std::size_t kRunsPerJob = 8;
    // Above every 32-bit value: a page left to the scan, and one that is no
    // data page of the table.
    static constexpr std::int64_t kUncounted = INT64_MAX;
    static constexpr std::int64_t kForeign = INT64_MAX - 1;

    // Jobs for the workers and two more: one in the scan's hands, one ready next.
    explicit ReadAhead(WorkerPool& pool);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // For the maximum of `column` over the data pages of the table whose
    // definition is at `definitionPage`, in `file`; until End.
    void Begin(const PageFile& file, const Layout& layout, std::uint32_t definitionPage, const FixedInteger& column,
               RunSource& runs);
    // Takes back what no worker has started and waits for the rest: no
    // worker is at the scan's work afterwards.
    void End();

    // Fills every free job with the next runs, and hands them to the pool.
    void Refill();
    // The next run in page order, its pages' counts and row counts, and its
    // pages when one of them is kUncounted (else null): false when there is
    // none; raises what the helpers met there.
    bool Take(std::uint32_t& first, std::uint32_t& count, const std::uint8_t*& pages, const std::int64_t*& counted,
              const std::uint16_t*& rows);
    // No more runs are handed out: Take comes to the end of those read, and
    // the scan reads the rest itself.
    void Drain() { draining_ = true; }
    // Take has come to the end of what was read before Drain, not of the map.
    bool Drained() const { return draining_ && !mapDone_ && queued_ == 0; }

    // Another task of the scan (a full queue of moved rows), run by the next
    // free worker; WaitFor returns once it has run, End takes it back.
    void Hand(WorkerPool::Task& task);
    void WaitFor(WorkerPool::Task& task) { pool_.Wait(task); }

private:
    struct Job final : WorkerPool::Task {
        void Run() override { owner->Fill(*this); }
        const ReadAhead* owner = nullptr;
        std::uint32_t first[kRunsPerJob];
        std::uint32_t count[kRunsPerJob];
        std::size_t runs = 0;
        std::size_t next = 0;    // the run the scan takes next
        std::size_t nextAt = 0;  // its first page among the job's pages
        PageMemory run;  // where each run is read
        // The pages of the runs the scan looks at, one run after the other
        // as in `counted`; made at the first such run.
        PageMemory kept;
        bool keptRun[kRunsPerJob];
        std::size_t pageSize = 0;  // the page size `run` and `kept` were made for
        std::int64_t counted[kRunsPerJob * PageSource::kRunPages];
        std::uint16_t rows[kRunsPerJob * PageSource::kRunPages];  // of the counted pages
        // Raised when the scan reaches run `errorAt`: the read's error, or
        // the map's while finding that run.
        std::exception_ptr error;
        std::size_t errorAt = 0;
        bool handedOver = false;  // to the pool, and not yet waited for
    };

    // On a worker, or on the scan's thread when no worker has started it.
    void Fill(Job& job) const;

    WorkerPool& pool_;
    // Set by Begin before any job is handed over, read by the jobs after.
    const PageFile* file_ = nullptr;
    const Layout* layout_ = nullptr;
    std::uint32_t definitionPage_ = 0;
    FixedInteger column_{};
    RunSource* runs_ = nullptr;
    std::vector<Job> jobs_;
    std::size_t oldest_ = 0;  // the job the scan takes its runs from
    std::size_t queued_ = 0;  // jobs handed out and not done with, the one in hand included
    bool inHand_ = false;
    bool mapDone_ = false;  // no run is left to find
    bool draining_ = false;
    std::vector<WorkerPool::Task*> tasks_;  // the scan's other tasks since Begin
};

}  // namespace pelmora::jet
