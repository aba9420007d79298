// Walks the live rows of a table over the data pages its usage map marks,
// reading a run of consecutive pages with one read. Deleted rows are
// skipped; a moved row is read where its pointer leads, so that every row
// is seen exactly once (the maximum's loop queues them and reads their
// pages in page order). Nothing is allocated per row.
#pragma once

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/WorkerPool.h"
#include "db/jet/Bytes.h"
#include "db/jet/DataPage.h"
#include "db/jet/Layout.h"
#include "db/jet/MovedRows.h"
#include "db/jet/PageFile.h"
#include "db/jet/PageSource.h"
#include "db/jet/ReadAhead.h"
#include "db/jet/RunsAhead.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/UsageMap.h"

namespace pelmora::jet {

// One row's bytes, with its column count and null mask. The accessors
// used for every row are inline: a scan calls them millions of times.
class RowView {
public:
    RowView() = default;
    RowView(Bytes row, const Layout& layout) : bytes_(row), layout_(&layout) {
        columnCount_ = layout.rowColumnCountSize == 1 ? row.U8(0) : row.U16(0);
        const std::size_t maskSize = (std::size_t{columnCount_} + 7) / 8;
        Require(maskSize + layout.rowColumnCountSize <= row.size(), row.page(),
                "row: its column count leaves no room for its null mask");
        nullMask_ = row.size() - maskSize;
    }

    // A column the row predates (added later) is null in it.
    bool IsNull(const ColumnDefinition& column) const {
        if (column.number >= columnCount_) return true;
        return (bytes_.data()[nullMask_ + column.number / 8] >> (column.number % 8) & 1) == 0;
    }

    // A byte, 16-bit or 32-bit integer column that is not null.
    std::int32_t Integer(const ColumnDefinition& column) const {
        // Integers are fixed columns, between the column count and the null
        // mask, except in some tables of Access's own that keep them among
        // the variable-length ones.
        if (!column.IsFixed()) return VariableInteger(column);
        const std::size_t at = layout_->rowColumnCountSize + column.fixedOffset;
        const Bytes fixed(bytes_.data(), nullMask_);
        switch (column.type) {
        case kByte: return fixed.U8(at);
        case kInt16: return static_cast<std::int16_t>(fixed.U16(at));
        case kInt32: return fixed.I32(at);
        default: Damaged(bytes_.page(), "row: column type is no integer");
        }
    }

    // A variable-length column that is not null.
    Bytes Variable(const ColumnDefinition& column) const;

private:
    std::int32_t VariableInteger(const ColumnDefinition& column) const;

    Bytes bytes_;
    const Layout* layout_ = nullptr;
    std::uint16_t columnCount_ = 0;
    std::size_t nullMask_ = 0;  // offset of the null mask
};

// A scan's run buffer and its helpers' buffers, kept from one scan to the
// next: allocating them afresh for each of many small tables costs more than
// their reading. One scan at a time uses them.
class ScanBuffers {
public:
    // `pool`: where the scans' helpers run; null, or a pool of no workers:
    // the scans go alone.
    explicit ScanBuffers(WorkerPool* pool = nullptr);
    ~ScanBuffers();
    ScanBuffers(const ScanBuffers&) = delete;
    ScanBuffers& operator=(const ScanBuffers&) = delete;

    // Where the scans add the rows of each data page they reach, for a
    // progress display on another thread; null: not counted.
    void CountRowsInto(std::atomic<std::uint64_t>* rows) { rows_ = rows; }
    // Adds `rows` to that count, when there is one.
    void AddRows(std::uint64_t rows) {
        if (rows_ != nullptr) rows_->fetch_add(rows, std::memory_order_relaxed);
    }

private:
    friend class TableScan;
    // The helpers, made at the first scan that takes them; null without workers.
    ReadAhead* Helpers();
    PageMemory batch_;
    std::size_t batchBytes_ = 0;
    std::atomic<std::uint64_t>* rows_ = nullptr;
    WorkerPool* pool_;
    std::unique_ptr<ReadAhead> ahead_;
};

class TableScan {
public:
    // Moved rows waiting for their page: a fixed amount of memory, whatever
    // the number of moved rows (8 bytes each).
    static constexpr std::size_t kMaxTargets = 8192;
    // Runs the maximum's loop reads itself before it hands the reading and
    // the plain pages' maxima to the helpers: a small table is over
    // before threads would pay for themselves.
    static constexpr std::size_t kAheadAfterRuns = 8;

    // `maxTargets`: how many moved rows the maximum's loop queues before
    // reading their pages (a smaller queue shows the reading mid-scan on a
    // small file). `aheadAfterRuns`: when the helpers start (0: at once,
    // SIZE_MAX: never); they only read files stored plain, and only run
    // on the pool of `buffers`. `buffers`: the buffers to reuse, else the
    // scan allocates its own and goes alone.
    TableScan(const PageFile& file, const Layout& layout, const TableDefinition& table,
              std::size_t maxTargets = kMaxTargets, std::size_t aheadAfterRuns = kAheadAfterRuns,
              ScanBuffers* buffers = nullptr);
    ~TableScan();
    TableScan(const TableScan&) = delete;
    TableScan& operator=(const TableScan&) = delete;

    // Moves to the next live row; false after the last one.
    bool Next() {
        // The common row: plain, on the current page.
        if (nextRow_ < rowCount_) {
            const std::uint16_t slot = SlotWord(nextRow_);
            const std::size_t start = slot & DataPage::kOffsetMask;
            if ((slot & (DataPage::kDeleted | DataPage::kMoved)) == 0 && start >= rowsStart_ && start < rowEnd_) {
                row_ = RowView(Bytes(page_ + start, rowEnd_ - start, pageNumber_), layout_);
                rowEnd_ = start;
                ++nextRow_;
                return true;
            }
        }
        return NextSlow();
    }
    const RowView& Row() const { return row_; }
    // The runs from here on are read as pages read once (PageFile::
    // ReadPagesOnce): for a table whose pages lie spread over the file.
    // Where they are not in the system's cache, `pool`'s workers read a few
    // runs ahead, for a file stored plain.
    void ReadRunsOnce(WorkerPool& pool) {
        readOnce_ = true;
        if (pool.Workers() > 0 && file_.IsPlain()) oncePool_ = &pool;
    }

    // The largest non-null value of a byte, 16-bit or 32-bit integer column
    // over the rest of the scan, or none: the maximum query's loop, kept
    // tight because it runs over every row of the table. Rows seen by Next()
    // before are not counted again.
    std::optional<std::int32_t> IntegerMaximum(const ColumnDefinition& column);

private:
    using Target = MovedRow;
    static constexpr std::int64_t kNone = MovedRows::kNone;
    // Above every 32-bit value: a page the helpers left to the scan, and one
    // that is no data page of the table.
    static constexpr std::int64_t kUncounted = ReadAhead::kUncounted;
    static constexpr std::int64_t kForeign = ReadAhead::kForeign;
    static constexpr std::uint32_t kMaxHops = MovedRows::kMaxHops;

    std::uint16_t SlotWord(std::uint16_t row) const {
        return Le16(page_ + layout_.pageRowTable + 2 * std::size_t{row});
    }
    bool NextSlow();
    bool NextPage();
    bool NextPageInBatch();
    // `column`: the maximum's loop, which may hand the runs to helpers.
    bool ReadNextRun(const ColumnDefinition* column = nullptr);
    // The next run of consecutive marked pages not yet counted: false when
    // there is none.
    bool GatherRun(std::uint32_t& first, std::uint32_t& count);
    // ReadNextRun with the helpers: the runs ahead are read, and
    // their plain pages counted, while this one is looked at.
    bool TakeAheadRun();
    // ReadNextRun for pages read once, read ahead by runsAhead_.
    bool TakeFromRunsAhead();
    // The run read into `pages` is the one in hand.
    void UseRun(const std::uint8_t* pages, std::uint32_t first, std::uint32_t count);
    Bytes FollowMoved(Bytes pointerRow);
    // Page `number` among the pages in hand, or null (also when a helper
    // counted the run in hand and handed no pages).
    const std::uint8_t* PageInHand(std::uint32_t number) const {
        if (batch_ == nullptr || number < batchFirst_ || number - batchFirst_ >= batchCount_) return nullptr;
        return batch_ + static_cast<std::size_t>(number - batchFirst_) * layout_.pageSize;
    }

    // The maximum over the rows of the current page from nextRow_ on.
    std::int64_t PageMaximum(const ColumnDefinition& column);
    template <std::size_t CountSize, std::size_t Width>
    std::int64_t PageMaximumOf(const ColumnDefinition& column);
    // Queues the moved row whose pointer is `pointerRow`; what comes back
    // is the maximum over the rows a full queue made it read.
    std::int64_t AddTarget(const ColumnDefinition& column, Bytes pointerRow, std::uint32_t hops);
    std::int64_t ResolveInBatch(const ColumnDefinition& column);
    // The queue flushed on this thread.
    std::int64_t FlushTargets(const ColumnDefinition& column);
    // A full queue: handed to a helper when the scan has them for it, else
    // flushed here.
    std::int64_t FlushFull(const ColumnDefinition& column);

    // Full queues flushed on the helpers while the scan goes on (TableScan.cpp).
    struct FlushJob;
    bool TakeFlushHelpers(const ColumnDefinition& column);
    // On a helper.
    void RunFlushJob(FlushJob& job) const;
    // Takes what the jobs in flight found into flushedMaximum_ and the
    // marks, oldest first: the first `atLeast` of them, waiting for each,
    // then those done. Raises what a job raised.
    void TakeFlushed(std::size_t atLeast);
    // Before the scan gathers `page`: the jobs that may count it are taken.
    void TakeFlushedBefore(std::uint32_t page) {
        if (flushInFlight_ != 0 && page >= flushLowest_) TakeFlushed(flushInFlight_);
    }
    // A row moved again, found by a job: followed here a page at a time.
    std::int64_t FollowChain(const ColumnDefinition& column, Target target);
    // Waits for every job in flight; the first error one of them raised.
    std::exception_ptr WaitForFlushes();
    // The helpers this scan may take: none for a scan that never takes them
    // or that has no pool with workers.
    ReadAhead* Helpers() const { return aheadAfterRuns_ == SIZE_MAX || buffers_ == nullptr ? nullptr : buffers_->Helpers(); }
    // Brings lowestTarget_, highestTarget_ and sorted_ up to the targets
    // queued since: once per batch, away from the row loop. Pointers that
    // arrive in order, as they do from a table that grew row by row, need
    // only a compare each.
    void NoteTargets() {
        const Target* targets = targets_.get();
        std::size_t n = noted_;
        if (n == queued_) return;
        if (sorted_) {
            std::uint32_t last = n == 0 ? 0 : targets[n - 1].pointer;
            // Four at a time, with one branch for them.
            for (; queued_ - n >= 4; n += 4) {
                const std::uint32_t a = targets[n].pointer, b = targets[n + 1].pointer, c = targets[n + 2].pointer,
                                    d = targets[n + 3].pointer;
                if (!((a >= last) & (b >= a) & (c >= b) & (d >= c))) break;
                last = d;
            }
            for (; n < queued_ && targets[n].pointer >= last; ++n) last = targets[n].pointer;
            if (n != noted_) {
                lowestTarget_ = std::min(lowestTarget_, PointerPage(targets[noted_].pointer));
                highestTarget_ = std::max(highestTarget_, PointerPage(last));
            }
            sorted_ = n == queued_;
        }
        for (; n < queued_; ++n) {
            lowestTarget_ = std::min(lowestTarget_, PointerPage(targets[n].pointer));
            highestTarget_ = std::max(highestTarget_, PointerPage(targets[n].pointer));
        }
        noted_ = n;
    }
    void ForgetTargetPages() {
        lowestTarget_ = UINT32_MAX;
        highestTarget_ = 0;
        noted_ = 0;
        sorted_ = true;
    }

    std::size_t maxTargets_;
    const PageFile& file_;
    const Layout& layout_;
    std::uint32_t definitionPage_;
    PageSource source_;
    MovedRows resolver_;
    PageMemory ownBatch_;
    // The pages in hand: ownBatch_ or a helper's, null when a helper
    // counted all of them.
    const std::uint8_t* batch_ = nullptr;
    // Per page of the batch, its maximum when a helper counted it (a data
    // page of the table without moved rows or damage), kForeign when it is
    // no data page of the table, else kUncounted.
    const std::int64_t* counted_ = nullptr;
    const std::uint16_t* countedRows_ = nullptr;  // their rows, per page the helper counted
    const std::size_t aheadAfterRuns_;  // SIZE_MAX: this scan never takes helpers
    std::size_t runsRead_ = 0;
    bool holdsWindow_ = false;  // batch_ is a window of file_, held (PageFile::HoldPages)
    bool readOnce_ = false;
    WorkerPool* oncePool_ = nullptr;  // reads ahead the runs read once; null: none
    std::unique_ptr<RunsAhead> runsAhead_;  // the runs read once, when they are read ahead
    // The data pages the maximum's loop has seen with and without moved
    // rows. The helpers leave a page with moved rows to the scan, which then
    // takes it from another core's cache, line by line: slower than reading
    // it itself. So a table whose pages mostly hold moved rows is read
    // without helpers, and when it turns out so after they started, they
    // stop after the runs they have read.
    static constexpr std::size_t kHelpersLeaveAfter = 32;
    bool MostlyMoved() const { return movedPages_ >= kHelpersLeaveAfter && movedPages_ > plainPages_; }
    std::size_t movedRows_ = 0;  // counted by the row loop
    std::size_t movedPages_ = 0;
    std::size_t plainPages_ = 0;
    ScanBuffers* buffers_;
    // The map's runs, as the helpers take them.
    struct MapRuns final : RunSource {
        explicit MapRuns(TableScan& scan) : scan(scan) {}
        bool NextRun(std::uint32_t& first, std::uint32_t& count) override { return scan.GatherRun(first, count); }
        TableScan& scan;
    } mapRuns_{*this};
    bool askedForHelpers_ = false;
    ReadAhead* ahead_ = nullptr;  // while the helpers read for this scan
    std::uint32_t batchFirst_ = 0;  // page number of the batch's first page
    std::uint32_t batchCount_ = 0;
    std::uint32_t batchNext_ = 0;  // index in the batch of the next page to look at
    // The current data page: its row table was checked to fit when loaded.
    const std::uint8_t* page_ = nullptr;
    std::uint32_t pageNumber_ = kNoPage;
    std::uint16_t rowCount_ = 0;
    std::uint16_t nextRow_ = 0;
    std::size_t rowsStart_ = 0;  // rows lie at or above the end of the row table
    std::size_t rowEnd_ = 0;     // the next row ends where the previous one starts
    std::vector<std::uint8_t> moved_;  // the page a moved row lives on
    RowView row_;

    // Moved rows of the maximum's loop, read in page order once the queue
    // is full or the scan is over. A page read for them that the scan has
    // not reached yet is counted then and there and marked, so that the
    // scan skips it: no page is read twice.
    // maxTargets_ of them, made at the first moved row; a plain array, so
    // that queueing one is a store and an increment.
    std::unique_ptr<Target[]> targets_;
    std::size_t queued_ = 0;
    std::size_t noted_ = 0;  // targets_[0 .. noted_) are in lowest/highest and sorted_
    bool sorted_ = true;     // those are in pointer order
    std::uint32_t lowestTarget_ = UINT32_MAX;  // pages of those targets, none when lowest > highest
    std::uint32_t highestTarget_ = 0;
    std::vector<std::uint8_t> targetPages_;
    std::optional<UsageMap> marks_;         // the table's map, asked page by page

    // Flushes on the helpers, in the order they were handed over. A job may
    // count pages the scan has not read, above the last page it had read
    // and above every page of the jobs before it (so no two count the
    // same page); the scan takes a job's results before it gathers any
    // page at or above the lowest of the jobs' pages, and when it meets an
    // error itself, raises an error of a job handed over before first.
    static constexpr std::size_t kFlushJobs = 6;
    ReadAhead* flushHelpers_ = nullptr;  // while the helpers flush for this scan
    bool triedFlushHelpers_ = false;
    std::int64_t flushedMaximum_ = kNone;  // over the jobs taken
    std::vector<std::unique_ptr<FlushJob>> flushJobs_;
    std::size_t flushOldest_ = 0;    // the oldest job in flight
    std::size_t flushInFlight_ = 0;  // jobs handed over and not taken
    std::uint32_t flushLowest_ = UINT32_MAX;  // the lowest page of the jobs in flight
    std::optional<std::uint32_t> handedHighest_;  // the highest page of the jobs handed over
    bool raisingFlushed_ = false;  // a job's error is on its way out
};

}  // namespace pelmora::jet
