#include "db/jet/WarmUp.h"

namespace pelmora::jet {

std::unique_ptr<WarmUp> WarmUp::StartIfCold(const PageFile& file, WorkerPool& pool, std::uint64_t memory) {
    if (pool.Workers() < kMinWorkers || memory == 0 || file.Size() > memory / kMemoryShare || file.PageCount() < 4)
        return nullptr;
    // A file copied or read just before is in the cache whole; one not read
    // since it was dropped from it has none of these.
    const std::uint32_t pages = file.PageCount();
    for (const std::uint32_t page : {pages / 4, pages / 2, pages / 4 * 3})
        if (file.PagesInCache(page, 1)) return nullptr;
    auto warmUp = std::make_unique<WarmUp>(file.Handle(), file.Size(), pool);
    pool.Submit(*warmUp);
    return warmUp;
}

WarmUp::~WarmUp() {
    stop_.store(true, std::memory_order_relaxed);
    pool_.Withdraw(*this);
}

void WarmUp::Run() {
    try {
        const PageMemory buffer = NewPageMemory(kReadBytes);
        for (std::uint64_t offset = 0; offset < size_ && !stop_.load(std::memory_order_relaxed); offset += kReadBytes)
            if (file_.ReadAt(offset, buffer.get(), kReadBytes) < kReadBytes) break;
    } catch (...) {
        // Only a head start: the pass reads these bytes itself and reports
        // what fails there. A task raises nothing.
    }
}

}  // namespace pelmora::jet
