#include "db/jet/DefinitionsAhead.h"

#include <algorithm>
#include <functional>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace pelmora::jet {

namespace {

// Tells the processor that this is a spin, so that it spares the other
// hardware thread of its core.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#endif
}

}  // namespace

DefinitionsAhead::DefinitionsAhead(const PageFile& file, const Layout& layout, std::vector<std::uint32_t> pages,
                                   WorkerPool& pool, unsigned helpers)
    : pool_(pool), layout_(layout), pages_(std::move(pages)) {
    for (unsigned n = 0; n < helpers; ++n) helpers_.push_back(std::make_unique<Helper>(*this, file.ConcurrentReader()));
}

std::unique_ptr<DefinitionsAhead> DefinitionsAhead::Start(const PageFile& file, const Layout& layout,
                                                          std::vector<std::uint32_t> pages, WorkerPool& pool) {
    const unsigned helpers = std::min(pool.Workers(), kMaxHelpers);
    if (!file.IsPlain() || pages.size() < kManyTables || helpers == 0) return nullptr;
    auto ahead = std::make_unique<DefinitionsAhead>(file, layout, std::move(pages), pool, helpers);
    ahead->Wake();
    return ahead;
}

DefinitionsAhead::~DefinitionsAhead() { Release(); }

void DefinitionsAhead::Release() {
    {
        const std::lock_guard lock(mutex_);
        if (stop_.exchange(true, std::memory_order_relaxed)) return;
    }
    // A helper not yet started is taken back; one at work ends its table.
    for (const std::unique_ptr<Helper>& helper : helpers_) pool_.Withdraw(*helper);
}

void DefinitionsAhead::Wake() {
    for (const std::unique_ptr<Helper>& helper : helpers_) {
        {
            const std::lock_guard lock(mutex_);
            if (helper->active || !HasWork()) continue;
            helper->active = true;
        }
        // Its last turn may still be on its way out of the pool's hands.
        pool_.Withdraw(*helper);
        pool_.Submit(*helper);
    }
}

void DefinitionsAhead::Help(Helper& helper) {
    std::unique_lock lock(mutex_);
    while (HasWork()) {
        const std::size_t index = nextJob_++;
        Job& job = jobs_[index % kJobs];
        job.tag.store(Tag(index, kWorking), std::memory_order_relaxed);
        lock.unlock();
        Fill(job, index, *helper.reader, helper.buffers);
        lock.lock();
        job.tag.store(Tag(index, kReady), std::memory_order_release);
    }
    helper.active = false;
}

bool DefinitionsAhead::HasWork() const {
    return !stop_.load(std::memory_order_relaxed) && nextJob_ * kTablesPerJob < pages_.size() && nextJob_ < head_ + kJobs &&
           (jobs_[nextJob_ % kJobs].tag.load(std::memory_order_relaxed) & 3) != kWorking;
}

void DefinitionsAhead::Fill(Job& job, std::size_t index, PageFile& reader, ScanBuffers& buffers) {
    // A table's pages mostly follow its definition, up to the next table's:
    // when the job's definitions come in page order, its windows stop where
    // the next job's first definition begins, so that the helper that has
    // the next job does not read the same window again.
    const std::size_t first = index * kTablesPerJob;
    const std::size_t end = std::min(pages_.size(), first + kTablesPerJob);
    const std::uint32_t high = end < pages_.size() ? pages_[end] : UINT32_MAX;
    const bool inOrder = first < end &&
                         std::adjacent_find(pages_.begin() + first, pages_.begin() + end,
                                            std::greater_equal<std::uint32_t>()) == pages_.begin() + end &&
                         pages_[end - 1] < high;
    reader.KeepWindowsWithin(inOrder ? pages_[first] : 0, inOrder ? high : 0);
    for (std::size_t k = 0; k < kTablesPerJob; ++k) {
        AheadResult& result = job.results[k];
        result = AheadResult{};
        // Published however this table ends; the pass is woken only when
        // it waits (seq_cst with its flag: one of the two sees the other).
        struct Publish {
            DefinitionsAhead& ahead;
            std::atomic<std::uint64_t>& done;
            std::uint64_t value;
            ~Publish() {
                done.store(value, std::memory_order_seq_cst);
                if (ahead.passWaits_.load(std::memory_order_seq_cst)) {
                    const std::lock_guard lock(ahead.mutex_);
                    ahead.written_.notify_all();
                }
            }
        };
        const std::size_t at = index * kTablesPerJob + k;
        if (at >= pages_.size() || stop_.load(std::memory_order_relaxed)) break;
        result.page = pages_[at];
        const Publish publish{*this, job.done[k], std::uint64_t{index} + 1};
        // Whatever raises here is left to the pass, which raises it itself.
        try {
            result.definition = std::make_shared<const TableDefinition>(ReadTableDefinition(reader, layout_, result.page));
        } catch (...) {
            continue;
        }
        const TableDefinition& table = *result.definition;
        // The column the pass asks the maximum of: the first AutoNumber
        // column, when it is a long one.
        const ColumnDefinition* first = table.FirstAutoNumber();
        if (first == nullptr || first->type != kInt32 || table.rowCount > kMaxRowsAhead) continue;
        std::atomic<std::uint64_t> rows{0};
        buffers.CountRowsInto(&rows);
        try {
            result.maximum = TableScan(reader, layout_, table, TableScan::kMaxTargets, SIZE_MAX, &buffers)
                                 .IntegerMaximum(*first);
            result.column = static_cast<std::size_t>(first - table.columns.data());
            result.rows = rows.load(std::memory_order_relaxed);
        } catch (...) {
            result.maximum.reset();
        }
        buffers.CountRowsInto(nullptr);
    }
}

std::optional<AheadResult> DefinitionsAhead::Take(std::uint32_t page) {
    // The pass asks in the order given, passing over some (tables it does
    // not look at): a short search forward, no further than the ring.
    const std::size_t limit = std::min(pages_.size(), cursor_ + kJobs * kTablesPerJob);
    std::size_t at = cursor_;
    while (at < limit && pages_[at] != page) ++at;
    if (at == limit) return std::nullopt;
    cursor_ = at + 1;
    const std::size_t index = at / kTablesPerJob;

    Job& job = jobs_[index % kJobs];
    if (index > head_) {
        // The jobs before are done with: their room takes the next ones.
        // Helpers that ran out of work are handed over again once half the
        // ring is free, not for every job: handing one over costs more than
        // a small table.
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            head_ = index;
            wake = head_ + kJobs >= nextJob_ + kJobs / 2;
        }
        if (wake) Wake();
    }
    const std::uint64_t tag = job.tag.load(std::memory_order_acquire);
    if (tag != Tag(index, kWorking) && tag != Tag(index, kReady)) {
        // The helpers have not come this far: they go on a job further,
        // so that they are ahead again when the pass has done this one
        // and the next itself.
        const std::lock_guard lock(mutex_);
        const std::uint64_t now = job.tag.load(std::memory_order_relaxed);
        if (now != Tag(index, kWorking) && now != Tag(index, kReady) && nextJob_ <= index) nextJob_ = index + 2;
        return std::nullopt;
    }
    // A helper has the job: reading the table here as well would read its
    // windows twice, and it is done sooner than the pass would be.
    const std::atomic<std::uint64_t>& done = job.done[at % kTablesPerJob];
    const std::uint64_t written = std::uint64_t{index} + 1;
    if (done.load(std::memory_order_acquire) != written) {
        if (index == gaveUpOn_) return std::nullopt;
        // A result is mostly a few microseconds away, and waking from a sleep
        // takes longer than that: a short spin first (bench/README.md).
        const auto from = std::chrono::steady_clock::now();
        for (unsigned spins = 1; done.load(std::memory_order_acquire) != written; ++spins) {
            CpuRelax();
            if (spins % 64 == 0 && std::chrono::steady_clock::now() - from >= kSpinBeforeSleep) break;
        }
        std::unique_lock lock(mutex_);
        passWaits_.store(true, std::memory_order_seq_cst);
        const bool arrived = written_.wait_for(
            lock, maxWait_, [&] { return done.load(std::memory_order_seq_cst) == written; });
        passWaits_.store(false, std::memory_order_relaxed);
        if (!arrived) {
            gaveUpOn_ = index;
            ++waits_.gaveUp;
            return std::nullopt;
        }
        ++waits_.handed;
    }
    // A result written is the pass's until head_ moves past its job. It is
    // copied, not moved: the ring keeps its definition until a helper
    // fills the place again, so that its memory is freed on a thread that
    // allocates the next ones, from its own cache of freed memory.
    std::optional<AheadResult> result = job.results[at % kTablesPerJob];
    // The last one: the helpers give their workers back.
    if (cursor_ == pages_.size()) Release();
    return result;
}

}  // namespace pelmora::jet
