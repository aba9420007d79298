#include "db/jet/DefinitionsAhead.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/jet/TableScan.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace pelmora::jet {

namespace {

// Tells the processor that this is a spin, so that it spares the other
// hardware thread of its core.
inline void Pause() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#endif
}

}  // namespace

// The helpers of the process: started by the first database that reads
// ahead, then idle between databases, joined at exit. One database has
// them at a time; the others go on alone (several passes at once would
// only crowd each other on the memory bus).
struct DefinitionsAhead::Shared {
    // Three: a helper's table (its pages copied out of the page cache, its
    // definition parsed, its scan) costs more than what the pass does with
    // the result, so two fall behind; four crowd each other in the page
    // cache (bench/README.md).
    static constexpr unsigned kMaxThreads = 3;

    std::mutex mutex;
    std::condition_variable work;  // a helper waits for a job
    std::condition_variable done;  // the pass waits for a job, the owner for its helpers
    DefinitionsAhead* owner = nullptr;
    bool exiting = false;
    unsigned idle = 0;  // helpers asleep, waiting for work
    bool wakePending = false;  // woken, and none of them has run yet
    // Bumped whenever the pass frees room in the ring: a helper without
    // work spins on it a while before it sleeps.
    std::atomic<std::uint64_t> moves{0};
    // The pass frees a job every few tens of microseconds while it keeps
    // up: a helper that spins this long takes the next one without being
    // woken, a system call on the pass's side and a scheduling delay.
    static constexpr std::chrono::microseconds kSpin{100};
    std::vector<std::thread> threads;

    static unsigned ThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads); }

    // Under the mutex.
    void StartThreads() {
        if (!threads.empty()) return;
        for (unsigned n = 0; n < ThreadCount(); ++n) threads.emplace_back([this, n] { Work(n); });
    }

    ~Shared() {
        {
            const std::lock_guard lock(mutex);
            exiting = true;
        }
        work.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    void Work(unsigned helper) {
        ScanBuffers buffers;  // this helper's, from one scan to the next
        std::unique_lock lock(mutex);
        for (;;) {
            bool spunInVain = false;
            while (!exiting && (owner == nullptr || !owner->HasWork())) {
                if (owner != nullptr && !spunInVain) {
                    const std::uint64_t seen = moves.load(std::memory_order_relaxed);
                    lock.unlock();
                    const auto from = std::chrono::steady_clock::now();
                    for (unsigned spins = 1; moves.load(std::memory_order_acquire) == seen; ++spins) {
                        Pause();
                        if (spins % 64 == 0 && std::chrono::steady_clock::now() - from >= kSpin) {
                            spunInVain = true;
                            break;
                        }
                    }
                    lock.lock();
                    continue;
                }
                ++idle;
                work.wait(lock);
                --idle;
                spunInVain = false;
                wakePending = false;  // one of them runs: the next wake-up is worth its call
            }
            if (exiting) return;
            DefinitionsAhead& ahead = *owner;
            const std::size_t index = ahead.nextJob_++;
            Job& job = ahead.jobs_[index % kJobs];
            job.tag.store(Tag(index, kWorking), std::memory_order_relaxed);
            ++ahead.busy_;
            lock.unlock();
            ahead.Fill(job, index, *ahead.readers_[helper], buffers);
            lock.lock();
            job.tag.store(Tag(index, kReady), std::memory_order_release);
            --ahead.busy_;
            // Only someone waiting is woken: a wake-up costs more than a small table.
            if (ahead.stop_ && ahead.busy_ == 0) done.notify_all();
        }
    }
};

namespace {

DefinitionsAhead::Shared& Helpers() {
    static DefinitionsAhead::Shared helpers;
    return helpers;
}

}  // namespace

DefinitionsAhead::DefinitionsAhead(const PageFile& file, const Layout& layout, std::vector<std::uint32_t> pages)
    : layout_(layout), pages_(std::move(pages)) {
    for (unsigned n = 0; n < Shared::ThreadCount(); ++n) readers_.push_back(file.ConcurrentReader());
}

std::unique_ptr<DefinitionsAhead> DefinitionsAhead::Start(const PageFile& file, const Layout& layout,
                                                          std::vector<std::uint32_t> pages) {
    if (!file.IsPlain() || pages.size() < kManyTables) return nullptr;
    Shared& helpers = Helpers();
    {
        const std::lock_guard lock(helpers.mutex);
        if (helpers.owner != nullptr) return nullptr;
    }
    auto ahead = std::make_unique<DefinitionsAhead>(file, layout, std::move(pages));
    {
        const std::lock_guard lock(helpers.mutex);
        if (helpers.owner != nullptr) return nullptr;
        try {
            helpers.StartThreads();
        } catch (const std::system_error&) {
            // No thread to be had: the pass goes on alone, with those
            // started, if any.
        }
        if (helpers.threads.empty()) return nullptr;
        helpers.owner = ahead.get();
        helpers.wakePending = false;
    }
    helpers.work.notify_all();
    return ahead;
}

DefinitionsAhead::~DefinitionsAhead() { Release(); }

void DefinitionsAhead::Release() {
    Shared& helpers = Helpers();
    std::unique_lock lock(helpers.mutex);
    if (released_) return;
    stop_ = true;
    stopping_ = true;
    helpers.done.wait(lock, [&] { return busy_ == 0; });
    if (helpers.owner == this) helpers.owner = nullptr;
    released_ = true;
}

bool DefinitionsAhead::HasWork() const {
    return !stop_ && nextJob_ * kTablesPerJob < pages_.size() && nextJob_ < head_ + kJobs &&
           (jobs_[nextJob_ % kJobs].tag.load(std::memory_order_relaxed) & 3) != kWorking;
}

void DefinitionsAhead::Fill(Job& job, std::size_t index, PageFile& reader, ScanBuffers& buffers) const {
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
        // Published however this table ends.
        struct Publish {
            std::atomic<std::uint64_t>& done;
            std::uint64_t value;
            ~Publish() { done.store(value, std::memory_order_release); }
        };
        const std::size_t at = index * kTablesPerJob + k;
        if (at >= pages_.size() || stopping_.load(std::memory_order_relaxed)) break;
        result.page = pages_[at];
        const Publish publish{job.done[k], std::uint64_t{index} + 1};
        // Whatever raises here is left to the pass, which raises it itself.
        try {
            result.definition = std::make_shared<const TableDefinition>(ReadTableDefinition(reader, layout_, result.page));
        } catch (...) {
            continue;
        }
        const TableDefinition& table = *result.definition;
        // The column the pass asks the maximum of: the first AutoNumber
        // column, when it is a long one.
        const auto first = std::find_if(table.columns.begin(), table.columns.end(),
                                        [](const ColumnDefinition& column) { return column.IsAutoNumber(); });
        if (first == table.columns.end() || first->type != kInt32 || table.rowCount > kMaxRowsAhead) continue;
        std::atomic<std::uint64_t> rows{0};
        buffers.CountRowsInto(&rows);
        try {
            result.maximum = TableScan(reader, layout_, table, TableScan::kMaxTargets, SIZE_MAX, &buffers)
                                 .IntegerMaximum(*first);
            result.column = static_cast<std::size_t>(first - table.columns.begin());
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

    Shared& helpers = Helpers();
    Job& job = jobs_[index % kJobs];
    if (index > head_) {
        // The jobs before are done with: their room takes the next ones.
        // Idle helpers are woken once half the ring is free, not for every
        // job: a wake-up costs more than a small table.
        bool wake = false;
        {
            const std::lock_guard lock(helpers.mutex);
            head_ = index;
            helpers.moves.fetch_add(1, std::memory_order_release);
            // Once: until one of them runs, waking them again is a system call for nothing.
            wake = helpers.idle > 0 && !helpers.wakePending && head_ + kJobs >= nextJob_ + kJobs / 2;
            if (wake) helpers.wakePending = true;
        }
        if (wake) helpers.work.notify_all();
    }
    const std::uint64_t tag = job.tag.load(std::memory_order_acquire);
    if (tag != Tag(index, kWorking) && tag != Tag(index, kReady)) {
        // The helpers have not come this far: they go on a job further,
        // so that they are ahead again when the pass has done this one
        // and the next itself.
        const std::lock_guard lock(helpers.mutex);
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
        const auto from = std::chrono::steady_clock::now();
        // A spin: a wake-up from a sleep costs more than a small table, and
        // so does a yield while the helper is on a processor of its own.
        // Past half the wait it may be waiting for this processor, which is
        // then yielded now and then.
        for (unsigned spins = 1; done.load(std::memory_order_acquire) != written; ++spins) {
            Pause();
            if (spins % 64 != 0) continue;
            const auto waited = std::chrono::steady_clock::now() - from;
            if (waited >= maxWait_) {
                gaveUpOn_ = index;
                ++waits_.gaveUp;
                return std::nullopt;
            }
            if (waited >= maxWait_ / 2) std::this_thread::yield();
        }
        ++waits_.handed;
    }
    // A result written is the pass's until head_ moves past its job.
    std::optional<AheadResult> result = std::move(job.results[at % kTablesPerJob]);
    job.results[at % kTablesPerJob] = AheadResult{};
    // The last one: the helpers may serve another database.
    if (cursor_ == pages_.size()) Release();
    return result;
}

}  // namespace pelmora::jet
