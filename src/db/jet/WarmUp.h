// A file that is not in the system's cache when it is opened is read front
// to back on a worker while the pass goes on, in large reads, as a copy
// reads it. The system then reads it from the disk in large blocks, ahead
// of the reader, and the pass's own reads (a few pages of each table, in
// map order, and on helpers out of order) find their pages in memory
// instead of each waiting on the disk. Only a file that the machine's
// memory holds several times over: a larger one would push its own pages
// out before the pass comes to them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/WorkerPool.h"
#include "db/jet/PageFile.h"

namespace pelmora::jet {

class WarmUp final : public WorkerPool::Task {
public:
    // As a copy reads: large enough that the system's read-ahead grows to
    // its largest, small enough to stay in a core's cache.
    static constexpr std::size_t kReadBytes = platform::kReadOnceMaxBytes;
    // The file may take this share of the machine's memory at most.
    static constexpr std::uint64_t kMemoryShare = 4;
    // The reading holds a worker until it is done: with a single one, the
    // helpers of the pass would have none.
    static constexpr unsigned kMinWorkers = 2;

    // Starts reading `file` on `pool` when the pool has kMinWorkers, the file
    // is at most memory / kMemoryShare bytes (`memory`: the machine's, 0
    // when unknown: never), and the pages sampled across it are not in the
    // system's cache; else null. The reading stops when the result goes.
    static std::unique_ptr<WarmUp> StartIfCold(const PageFile& file, WorkerPool& pool, std::uint64_t memory);

    // Stops the reading and waits for the worker, if one is at it.
    ~WarmUp();
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

    void Run() override;

    WarmUp(platform::File& file, std::uint64_t size, WorkerPool& pool) : file_(file), size_(size), pool_(pool) {}

private:
    platform::File& file_;
    const std::uint64_t size_;
    WorkerPool& pool_;
    std::atomic<bool> stop_{false};
};

}  // namespace pelmora::jet
