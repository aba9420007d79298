// A scan's runs read whole on the program's worker pool, a few ahead of it:
// for pages read once and spread over the file (the catalog's), where each
// read past the system's cache waits on the disk by itself, so that the
// waits overlap.
//
// What holds:
// - One scan uses it, from one thread; a run's pages are read only after
//   the pool says its read has run (Wait), and no read is with a worker
//   after the destructor (asserted in debug and sanitizer builds: a read
//   is handed over only once it is back).
// - Take hands the runs out in the order the source gave them, each once;
//   a run the source could not give, or a read that failed, is raised when
//   Take reaches it, so the scan raises in page order, as alone; after
//   that Take hands out nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/WorkerPool.h"
#include "db/jet/Bytes.h"
#include "db/jet/PageFile.h"
#include "db/jet/PageSource.h"

namespace pelmora::jet {

class RunsAhead {
public:
    // Reads in flight: a single page waits on the disk for tens of
    // microseconds, so a few at once hide most of the waiting.
    static constexpr std::size_t kInFlight = 8;

    // Reads `file` stored plain (IsPlain), from the run `first` .. `first +
    // count - 1` that the caller took from `runs`, then the rest of `runs`.
    RunsAhead(WorkerPool& pool, const PageFile& file, RunSource& runs, std::uint32_t first,
              std::uint32_t count);
    // Takes back what no worker has started and waits for the rest.
    ~RunsAhead();
    RunsAhead(const RunsAhead&) = delete;
    RunsAhead& operator=(const RunsAhead&) = delete;

    // The next run and its pages (valid until the next Take): false when
    // there is none; raises what the source or the read met there.
    bool Take(std::uint32_t& first, std::uint32_t& count, const std::uint8_t*& pages);

private:
    struct Read final : WorkerPool::Task {
        void Run() override;
        const PageFile* file = nullptr;  // the owner's, set once
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        PageMemory pages;
        std::exception_ptr error;
        bool handedOver = false;  // to the pool, and not yet waited for
    };

    // Gives every free read the source's next run, and hands it over.
    void Refill();
    void HandOver(Read& read, std::uint32_t first, std::uint32_t count);
    // Takes back the reads no worker has started, and waits for the rest.
    void Withdraw();

    WorkerPool& pool_;
    const std::size_t runBytes_;  // a read's buffer
    RunSource& runs_;
    Read reads_[kInFlight];
    std::size_t oldest_ = 0;  // the read Take hands out next
    std::size_t queued_ = 0;  // reads handed over and not taken, the one in hand included
    bool inHand_ = false;     // the oldest's pages are with the scan
    bool sourceDone_ = false;
    bool failed_ = false;  // Take raised: nothing more is handed out
};

}  // namespace pelmora::jet
