// Reading ahead of a pass over many tables: while the pass looks at one
// table, helpers on the program's worker pool read the definitions of the
// next ones and the maximum of each one's first long AutoNumber column, into
// a ring of a bounded number of results. The pass takes a result that is ready, waits
// for one a helper is making, and reads for itself only what no helper has
// taken; whatever raised on a helper is dropped, so that the pass meets the
// same error itself, in the same order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/WorkerPool.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/TableScan.h"

namespace pelmora::jet {

// What a helper found for one table.
struct AheadResult {
    std::uint32_t page = 0;                            // the definition's first page
    std::shared_ptr<const TableDefinition> definition;  // null: left to the pass
    // The index in definition->columns of the column whose maximum is in
    // `maximum`, or SIZE_MAX when none was counted.
    std::size_t column = SIZE_MAX;
    std::optional<std::int32_t> maximum;
    // The rows of the data pages that count reached (ScanBuffers::CountRowsInto),
    // to be counted when the pass takes the maximum.
    std::uint64_t rows = 0;
};

class DefinitionsAhead {
public:
    // Catalogs with fewer tables are over before helpers pay for themselves.
    static constexpr std::size_t kManyTables = 64;
    // Tables of more rows are left to the pass, whose scan has helpers of
    // its own.
    static constexpr std::uint32_t kMaxRowsAhead = 20000;
    // About a window's worth of small tables (PageFile::kWindowPages).
    static constexpr std::size_t kTablesPerJob = 32;
    static constexpr std::size_t kJobs = 16;  // the ring: kJobs * kTablesPerJob results at most
    // A helper's table costs more than what the pass does with its result,
    // so fewer than four fall behind (bench/README.md).
    static constexpr unsigned kMaxHelpers = 4;
    // How long the pass waits for a table a helper is reading before it
    // reads the table itself: a small table takes a few microseconds, so
    // a helper that takes longer is off its processor (a loaded machine).
    static constexpr std::chrono::microseconds kMaxWait{200};
    // Of that wait, how long the pass spins before it sleeps.
    static constexpr std::chrono::microseconds kSpinBeforeSleep{20};

    // Starts reading ahead over the definitions at `pages`, in the order the
    // pass will ask for them, on up to kMaxHelpers of `pool`'s workers; null
    // when the file is not stored plain, when there are fewer than
    // kManyTables, or when the pool has no workers.
    static std::unique_ptr<DefinitionsAhead> Start(const PageFile& file, const Layout& layout,
                                                   std::vector<std::uint32_t> pages, WorkerPool& pool);
    // Waits for the helpers to put down what they are at.
    ~DefinitionsAhead();
    DefinitionsAhead(const DefinitionsAhead&) = delete;
    DefinitionsAhead& operator=(const DefinitionsAhead&) = delete;

    // The result for the definition at `page` when a helper has it ready,
    // or has its job and writes it within the wait (reading it here too
    // would read its windows a second time); otherwise none. When the
    // helpers have not come this far they move on past it; when the wait
    // runs out, the job's later tables are not waited for. Tables are
    // taken in the order given; a page asked for out of that order gets
    // none.
    std::optional<AheadResult> Take(std::uint32_t page);

    // For the tests: the wait (kMaxWait unless set), and what came of the
    // waits so far.
    void SetMaxWait(std::chrono::microseconds wait) { maxWait_ = wait; }
    struct Waits {
        std::size_t handed = 0;  // results written while the pass waited
        std::size_t gaveUp = 0;  // tables the pass read itself when the wait ran out
    };
    Waits WaitsSoFar() const { return waits_; }

    DefinitionsAhead(const PageFile& file, const Layout& layout, std::vector<std::uint32_t> pages, WorkerPool& pool,
                     unsigned helpers);

private:
    // A job's number and state in one word, so that the pass sees a ready
    // job without the mutex: number * 4 + state.
    enum State : std::uint64_t { kUnclaimed = 0, kWorking = 1, kReady = 2 };
    static std::uint64_t Tag(std::size_t index, State state) { return std::uint64_t{index} * 4 + state; }
    struct Job {
        std::atomic<std::uint64_t> tag{Tag(0, kUnclaimed)};
        // Per result, the job's number + 1 once the helper has written it:
        // the pass takes each one as soon as it is there.
        std::atomic<std::uint64_t> done[kTablesPerJob] = {};
        AheadResult results[kTablesPerJob];
    };
    // One helper: a task on the pool that takes jobs while there are any,
    // with its own reader and scan buffers. It ends when it runs out of
    // work rather than hold a worker, and the pass hands it over again
    // once there is room for more.
    struct Helper final : WorkerPool::Task {
        Helper(DefinitionsAhead& owner, std::unique_ptr<PageFile> reader) : owner(owner), reader(std::move(reader)) {}
        void Run() override { owner.Help(*this); }
        DefinitionsAhead& owner;
        std::unique_ptr<PageFile> reader;
        ScanBuffers buffers;  // no pool: a helper's scans go alone
        bool active = false;  // handed to the pool; guarded by mutex_
    };

    // On a helper: jobs until none is left to take.
    void Help(Helper& helper);
    // The results of job `job`.
    void Fill(Job& job, std::size_t index, PageFile& reader, ScanBuffers& buffers);
    // Under mutex_.
    bool HasWork() const;
    // Hands the helpers that have ended back to the pool, when there is work.
    void Wake();
    void Release();

    WorkerPool& pool_;
    const Layout& layout_;
    std::vector<std::uint32_t> pages_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    Job jobs_[kJobs];
    std::mutex mutex_;
    std::condition_variable written_;  // the pass waits for a result
    std::atomic<bool> passWaits_{false};
    // Set under mutex_, read without it by a helper at work, which then
    // puts down its job at once.
    std::atomic<bool> stop_{false};
    // Guarded by mutex_:
    std::size_t head_ = 0;     // the oldest job still wanted
    std::size_t nextJob_ = 0;  // the next job a helper takes
    // The pass's own: the next table it is expected to ask for.
    std::size_t cursor_ = 0;
    std::chrono::microseconds maxWait_ = kMaxWait;
    std::size_t gaveUpOn_ = SIZE_MAX;  // the last job whose wait ran out
    Waits waits_;
};

}  // namespace pelmora::jet
