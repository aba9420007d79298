#include "db/jet/TableScan.h"

#include "db/jet/PageMaximum.h"

#include <algorithm>
#include <atomic>

namespace pelmora::jet {

std::int32_t RowView::VariableInteger(const ColumnDefinition& column) const {
    const Bytes value = Variable(column);
    switch (column.type) {
    case kByte: return value.U8(0);
    case kInt16: return static_cast<std::int16_t>(value.U16(0));
    case kInt32: return value.I32(0);
    default: Damaged(bytes_.page(), "row: column type is no integer");
    }
}

Bytes RowView::Variable(const ColumnDefinition& column) const {
    const std::size_t index = column.variableIndex;
    if (layout_->variableOffsetSize == 2) {
        const std::uint32_t page = bytes_.page();
        Require(nullMask_ >= 2, page, "row: no room for its variable column count");
        const std::size_t countAt = nullMask_ - 2;
        const std::size_t count = bytes_.U16(countAt);
        Require(index < count, page, "row: fewer variable columns than the column's index");
        // Offsets are stored from the end backwards; after the last one comes
        // the end of the variable data.
        const auto offset = [&](std::size_t n) {
            Require(countAt >= 2 * (n + 1), page, "row: variable column offsets run past the row");
            return std::size_t{bytes_.U16(countAt - 2 * (n + 1))};
        };
        const std::size_t start = offset(index);
        const std::size_t end = offset(index + 1);  // entry `count` is the end of the data
        Require(start <= end && end <= countAt, page, "row: variable column offsets out of order");
        return bytes_.Slice(start, end - start);
    }

    // Jet 3 keeps one byte per offset; the jump table says from which entry
    // on 256, 512, ... are to be added.
    const std::uint32_t page = bytes_.page();
    Require(nullMask_ >= 1, page, "row: no room for its variable column count");
    const std::size_t countAt = nullMask_ - 1;
    const std::size_t count = bytes_.U8(countAt);
    Require(index < count, page, "row: fewer variable columns than the column's index");
    const std::size_t rowSize = bytes_.size();
    std::size_t jumps = (rowSize - 1) / 256;
    Require(countAt >= jumps + count + 1, page, "row: variable column offsets run past the row");
    const std::size_t tableEnd = countAt - jumps;  // the offsets lie below this
    // The count follows from the row size; the last entry may be a filler
    // when the offsets themselves end below that boundary.
    if ((tableEnd - 1 - count) / 256 < jumps) --jumps;
    const auto offset = [&](std::size_t n) {
        std::size_t high = 0;
        for (std::size_t j = 0; j < jumps; ++j)
            if (bytes_.U8(countAt - 1 - j) <= n) ++high;
        return bytes_.U8(tableEnd - 1 - n) + 256 * high;
    };
    const std::size_t start = offset(index);
    const std::size_t end = offset(index + 1);
    Require(start <= end && end <= countAt, page, "row: variable column offsets out of order");
    return bytes_.Slice(start, end - start);
}

TableScan::TableScan(const PageFile& file, const Layout& layout, const TableDefinition& table,
                     std::size_t maxTargets, std::size_t aheadAfterRuns, ScanBuffers* buffers)
    : maxTargets_(std::max<std::size_t>(1, maxTargets)),
      file_(file),
      layout_(layout),
      definitionPage_(table.page),
      source_(file, layout, table.usageMap),
      resolver_(layout, table.page, table.usageMap),
      aheadAfterRuns_(aheadAfterRuns),
      buffers_(buffers) {}

bool TableScan::NextPageInBatch() {
    while (batchNext_ < batchCount_) {
        const std::uint32_t number = batchFirst_ + batchNext_;
        const Bytes page(batch_ + static_cast<std::size_t>(batchNext_++) * layout_.pageSize, layout_.pageSize,
                         number);
        // The map also marks pages that hold no rows of this table (long
        // values, index pages); only the table's data pages count. A page
        // read ahead may have been counted for moved rows since.
        if (!DataPage::IsDataOf(page, definitionPage_)) continue;
        if (ahead_ && source_.IsTakenOver(number)) continue;
        page_ = page.data();
        pageNumber_ = number;
        rowCount_ = DataPage(page, layout_).RowCount();
        rowsStart_ = layout_.pageRowTable + 2 * std::size_t{rowCount_};
        rowEnd_ = layout_.pageSize;
        nextRow_ = 0;
        if (buffers_ != nullptr) buffers_->AddRows(rowCount_);
        return true;
    }
    return false;
}

bool TableScan::GatherRun(std::uint32_t& first, std::uint32_t& count) {
    return source_.NextRun(first, count, [&](std::uint32_t page) { TakeFlushedBefore(page); });
}

bool TableScan::NextPage() {
    for (;;) {
        if (NextPageInBatch()) return true;
        if (!ReadNextRun()) return false;
    }
}

Bytes TableScan::FollowMoved(Bytes pointerRow) {
    if (moved_.empty()) moved_.resize(layout_.pageSize);
    for (std::uint32_t hop = 0; hop < kMaxHops; ++hop) {
        const std::uint32_t pointer = pointerRow.U32(0);
        const std::uint32_t number = PointerPage(pointer);
        // A row moved within the pages in hand needs no read.
        const std::uint8_t* data = PageInHand(number);
        if (data == nullptr) {
            file_.ReadPage(number, moved_.data());
            data = moved_.data();
        }
        const DataPage target(Bytes(data, layout_.pageSize, number), layout_);
        Require(target.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
        const std::uint16_t row = PointerRow(pointer);
        const Bytes bytes = target.Row(row);
        if ((target.Slot(row) & DataPage::kMoved) == 0) return bytes;
        pointerRow = bytes;
    }
    MovedRows::ChainTooLong(pointerRow.page());
}

bool TableScan::NextSlow() {
    for (;;) {
        while (nextRow_ < rowCount_) {
            const std::uint16_t row = nextRow_++;
            const std::uint16_t slot = SlotWord(row);
            const std::size_t start = slot & DataPage::kOffsetMask;
            const std::size_t end = rowEnd_;
            rowEnd_ = std::min<std::size_t>(start, layout_.pageSize);
            // A deleted slot, and the new home of a moved row, which its
            // pointer slot leads to.
            if (slot & DataPage::kDeleted) continue;
            Require(start >= rowsStart_ && start < end, pageNumber_, "data page: row outside the row area");
            Bytes bytes(page_ + start, end - start, pageNumber_);
            if (slot & DataPage::kMoved) bytes = FollowMoved(bytes);
            row_ = RowView(bytes, layout_);
            return true;
        }
        if (!NextPage()) return false;
    }
}

namespace {

std::int64_t ValueOf(const RowView& row, const ColumnDefinition& column) {
    return row.IsNull(column) ? INT64_MIN : std::int64_t{row.Integer(column)};
}

}  // namespace

std::int64_t TableScan::PageMaximum(const ColumnDefinition& column) {
    return WithWidths(FixedOf(column, layout_), [&]<std::size_t CountSize, std::size_t Width>() {
        return PageMaximumOf<CountSize, Width>(column);
    });
}

// A full queue of moved rows on a helper: the targets, the helper's own
// reader of the file and of the table's map, and what the flush found.
struct TableScan::FlushJob final : WorkerPool::Task {
    void Run() override { scan->RunFlushJob(*this); }
    const TableScan* scan = nullptr;
    const ColumnDefinition* column = nullptr;
    std::unique_ptr<Target[]> targets;  // maxTargets_ of them
    std::size_t queued = 0;
    bool sorted = true;
    std::uint32_t lowest = UINT32_MAX;  // the lowest page of the targets
    // The pages it may count for the scan: those above `floor`, all when unset.
    std::optional<std::uint32_t> floor;
    std::unique_ptr<PageFile> reader;
    std::optional<UsageMap> marks;
    std::vector<std::uint8_t> pages;
    std::int64_t maximum = kNone;
    std::size_t chains = 0;  // targets[0 .. chains): rows moved again
    std::vector<std::uint32_t> takenOver;
    std::exception_ptr error;
};

ScanBuffers::ScanBuffers(WorkerPool* pool) : pool_(pool) {}

ScanBuffers::~ScanBuffers() = default;

ReadAhead* ScanBuffers::Helpers() {
    if (pool_ == nullptr || pool_->Workers() == 0) return nullptr;
    if (!ahead_) ahead_ = std::make_unique<ReadAhead>(*pool_);
    return ahead_.get();
}

TableScan::~TableScan() {
    // No helper may still work on this scan's jobs when they go.
    if (flushHelpers_) flushHelpers_->End();
    if (ahead_) ahead_->End();
    runsAhead_.reset();
    if (holdsWindow_) file_.Unhold();
}

bool TableScan::TakeAheadRun() {
    std::uint32_t first, count;
    const std::uint8_t* pages;
    const std::int64_t* counted;
    const std::uint16_t* rows;
    if (!ahead_->Take(first, count, pages, counted, rows)) return false;
    batch_ = pages;
    counted_ = counted;
    countedRows_ = rows;
    batchFirst_ = first;
    batchCount_ = count;
    batchNext_ = 0;
    return true;
}

bool TableScan::ReadNextRun(const ColumnDefinition* column) {
    // The run in hand is done with: its window may go.
    if (holdsWindow_) {
        file_.Unhold();
        holdsWindow_ = false;
    }
    // A scan of pages read once has its own reading ahead (RunsAhead).
    if (column != nullptr && !askedForHelpers_ && runsRead_ >= aheadAfterRuns_ && file_.IsPlain() && !MostlyMoved() &&
        !readOnce_) {
        askedForHelpers_ = true;
        ahead_ = Helpers();
        if (ahead_) {
            ahead_->Begin(file_, layout_, definitionPage_, FixedOf(*column, layout_), mapRuns_);
            ahead_->Refill();
        }
    }
    if (ahead_) {
        if (TakeAheadRun()) return true;
        if (!ahead_->Drained()) return false;
        // The rest of the table is the scan's alone, and the helpers free.
        ahead_->End();
        ahead_ = nullptr;
    }
    // Flushes done on the helpers free their jobs for the next full queue.
    if (flushInFlight_ != 0) TakeFlushed(0);
    if (runsAhead_) return TakeFromRunsAhead();
    // The next run of consecutive marked pages, read at once.
    std::uint32_t first, count;
    if (!GatherRun(first, count)) return false;
    // Pages read once that are not in the system's cache wait on the disk
    // one by one: with workers, a few such reads are under way at once from
    // the first run that is not in it on.
    if (oncePool_ != nullptr && !file_.PagesInCache(first, count)) {
        runsAhead_ = std::make_unique<RunsAhead>(*oncePool_, file_, mapRuns_, first, count);
        return TakeFromRunsAhead();
    }
    // A small table's first pages mostly came in with its definition: the
    // maximum's loop looks at them in place, and no read replaces them
    // until its next run. Only that loop: the rows Next() hands out stay
    // the caller's while it reads other pages.
    const std::uint8_t* pages = nullptr;
    if (column != nullptr && runsRead_ == 0 && !readOnce_) {
        pages = file_.HoldPages(first, count);
        holdsWindow_ = pages != nullptr;
    }
    if (pages == nullptr) {
        // Not zero-filled: every byte is read into before it is looked at.
        const std::size_t bytes = static_cast<std::size_t>(PageSource::kRunPages) * layout_.pageSize;
        PageMemory& buffer = buffers_ != nullptr ? buffers_->batch_ : ownBatch_;
        if (!buffer || (buffers_ != nullptr && buffers_->batchBytes_ != bytes)) {
            buffer = NewPageMemory(bytes);
            if (buffers_ != nullptr) buffers_->batchBytes_ = bytes;
        }
        if (oncePool_ != nullptr)
            file_.ReadPagesConcurrently(first, count, buffer.get());  // in the cache: the usual read
        else if (readOnce_)
            file_.ReadPagesOnce(first, count, buffer.get());
        else
            file_.ReadPages(first, count, buffer.get());
        pages = buffer.get();
    }
    UseRun(pages, first, count);
    return true;
}

bool TableScan::TakeFromRunsAhead() {
    std::uint32_t first, count;
    const std::uint8_t* pages;
    if (!runsAhead_->Take(first, count, pages)) return false;
    UseRun(pages, first, count);
    return true;
}

void TableScan::UseRun(const std::uint8_t* pages, std::uint32_t first, std::uint32_t count) {
    batch_ = pages;
    counted_ = nullptr;
    countedRows_ = nullptr;
    ++runsRead_;
    batchFirst_ = first;
    batchCount_ = count;
    batchNext_ = 0;
}

template <std::size_t CountSize, std::size_t Width>
std::int64_t TableScan::PageMaximumOf(const ColumnDefinition& column) {
    // A whole page without moved rows or damage, as nearly all are, takes
    // the quiet loop; any other the loop below, from its first row.
    if (nextRow_ == 0) {
        std::int64_t quiet;
        if (QuietPageMaximum<CountSize, Width>(page_, layout_.pageSize, layout_.pageRowTable, rowCount_,
                                               CountSize + column.fixedOffset, column.number, quiet)) {
            nextRow_ = rowCount_;
            return quiet;
        }
    }
    // What is the same for every row, taken into locals: the loop keeps
    // them, and the maximum, in registers.
    const std::uint8_t* page = page_;
    const std::uint32_t number = pageNumber_;
    std::size_t end = rowEnd_;
    std::int64_t maximum = kNone;
    // The queue in locals too, as a cursor and its end (the members are
    // brought up to date around AddTarget, and at the end): a moved row
    // then costs a load, a store and an increment, and is counted from
    // how far the cursor went. A page that raises leaves them behind, with
    // the scan.
    const std::uint8_t* slots = page + layout_.pageRowTable;
    // The queue is made at the first moved row: most tables have none.
    if (!targets_ && nextRow_ < rowCount_ &&
        (Le16(slots + 2 * std::size_t{nextRow_}) & (DataPage::kDeleted | DataPage::kMoved)) == DataPage::kMoved)
        targets_.reset(new Target[maxTargets_]);
    Target* const queue = targets_.get();
    Target* next = queue + queued_;
    Target* counted = next;  // moved rows before it are in `moved`
    Target* full = queue != nullptr ? queue + maxTargets_ : next;
    std::size_t moved = 0;
    // The leading moved rows, as on a page of a table whose rows all grew,
    // are queued by a loop of their own that keeps little in hand; it
    // stops at anything else, a full queue too, and the row loop goes on
    // from there.
    std::size_t from = nextRow_;
    if (from < rowCount_) {
        const std::size_t last = from + std::min<std::size_t>(rowCount_ - from, static_cast<std::size_t>(full - next));
        from = QueueLeadingMoved(page, slots, rowsStart_, from, last, end, next);
    }
    RowsMaximum<CountSize, Width>(
        page, layout_.pageSize, layout_.pageRowTable, rowsStart_, from, rowCount_, end,
        CountSize + column.fixedOffset, column.number, number, maximum,
        [&](std::size_t start, std::size_t rowEnd, std::int64_t& best) {
            // Queued while there is room; a full queue is read first.
            if (rowEnd - start >= 4 && next < full) [[likely]] {
                *next++ = {Le32(page + start), 1};
            } else {
                moved += static_cast<std::size_t>(next - counted) + 1;
                queued_ = static_cast<std::size_t>(next - targets_.get());
                best = std::max(best, AddTarget(column, Bytes(page + start, rowEnd - start, number), 0));
                next = counted = targets_.get() + queued_;
                full = targets_.get() + maxTargets_;
            }
            return true;
        });
    moved += static_cast<std::size_t>(next - counted);
    if (moved != 0) {
        queued_ = static_cast<std::size_t>(next - targets_.get());
        movedRows_ += moved;
    }
    nextRow_ = rowCount_;
    rowEnd_ = end;
    return maximum;
}

std::int64_t TableScan::AddTarget(const ColumnDefinition& column, Bytes pointerRow, std::uint32_t hops) {
    if (hops >= kMaxHops) MovedRows::ChainTooLong(pointerRow.page());
    const std::uint32_t pointer = pointerRow.U32(0);
    if (!targets_) targets_.reset(new Target[maxTargets_]);
    std::int64_t maximum = kNone;
    // A flush may leave chains behind, at most as many as it took.
    while (queued_ >= maxTargets_) maximum = std::max(maximum, FlushFull(column));
    targets_[queued_++] = {pointer, hops + 1};
    return maximum;
}

std::int64_t TableScan::ResolveInBatch(const ColumnDefinition& column) {
    // Targets on the pages in hand are read from them; the others wait.
    std::int64_t maximum = kNone;
    for (bool again = true; again;) {
        again = false;
        // Most batches hold none of the pages waited for.
        NoteTargets();
        if (queued_ == 0 || batchCount_ == 0 || batch_ == nullptr || highestTarget_ < batchFirst_ ||
            lowestTarget_ > batchFirst_ + (batchCount_ - 1))
            break;
        const std::size_t queued = queued_;
        std::size_t waiting = 0;
        ForgetTargetPages();
        for (std::size_t n = 0; n < queued; ++n) {
            const Target target = targets_[n];
            const std::uint32_t number = PointerPage(target.pointer);
            const std::uint8_t* inHand = PageInHand(number);
            if (inHand == nullptr) {
                targets_[waiting++] = target;
                continue;
            }
            const Bytes bytes(inHand, layout_.pageSize, number);
            const DataPage page(bytes, layout_);
            Require(page.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
            const std::size_t before = waiting;
            maximum = std::max(maximum, resolver_.Resolve(column, targets_.get(), target, page, waiting));
            again = again || waiting != before;  // a chain that may go on in these pages
        }
        queued_ = waiting;
    }
    return maximum;
}

std::int64_t TableScan::FlushTargets(const ColumnDefinition& column) {
    NoteTargets();
    const bool sorted = sorted_;
    ForgetTargetPages();  // the chains left behind are noted again
    if (targetPages_.empty()) targetPages_.resize(static_cast<std::size_t>(PageSource::kRunPages) * layout_.pageSize);
    // The last page the scan has read: later ones it will read itself
    // unless counted here.
    const bool scanStarted = batchCount_ != 0;
    const std::uint32_t scanned = scanStarted ? batchFirst_ + batchCount_ - 1 : 0;
    std::size_t waiting = 0;
    const std::int64_t maximum = resolver_.Flush(
        column, file_,
        [&](std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) { file_.ReadPages(first, count, buffer); },
        targets_.get(), queued_, sorted, targetPages_.data(), marks_,
        [&](std::uint32_t page) { return (!scanStarted || page > scanned) && !source_.IsTakenOver(page); },
        [&](std::uint32_t page) { source_.MarkTakenOver(page); }, waiting);
    queued_ = waiting;
    return maximum;
}

bool TableScan::TakeFlushHelpers(const ColumnDefinition& column) {
    if (flushHelpers_) return true;
    if (triedFlushHelpers_) return false;
    triedFlushHelpers_ = true;
    // As for reading ahead: a file stored plain, with a pool of workers,
    // and not while the helpers read ahead for this one.
    if (!file_.IsPlain() || ahead_ != nullptr) return false;
    flushHelpers_ = Helpers();
    if (flushHelpers_ == nullptr) return false;
    askedForHelpers_ = true;  // the helpers flush; they do not read ahead as well
    flushHelpers_->Begin(file_, layout_, definitionPage_, FixedOf(column, layout_), mapRuns_);
    flushJobs_.resize(kFlushJobs);
    return true;
}

std::int64_t TableScan::FlushFull(const ColumnDefinition& column) {
    if (!TakeFlushHelpers(column)) return FlushTargets(column);
    if (flushInFlight_ == kFlushJobs) TakeFlushed(1);
    std::unique_ptr<FlushJob>& slot = flushJobs_[(flushOldest_ + flushInFlight_) % kFlushJobs];
    if (!slot) {
        slot = std::make_unique<FlushJob>();
        slot->reader = file_.ConcurrentReader();
        slot->takenOver.reserve(maxTargets_);
    }
    FlushJob& job = *slot;
    NoteTargets();
    job.queued = queued_;
    job.sorted = sorted_;
    job.lowest = lowestTarget_;
    // The scan goes on with the job's former array.
    std::swap(job.targets, targets_);
    if (!targets_) targets_.reset(new Target[maxTargets_]);
    // Pages the scan has read, and those an earlier job may count, are not
    // this job's to count.
    std::optional<std::uint32_t> floor = handedHighest_;
    if (batchCount_ != 0) floor = std::max(floor.value_or(0), batchFirst_ + batchCount_ - 1);
    job.floor = floor;
    handedHighest_ = std::max(handedHighest_.value_or(0), highestTarget_);
    queued_ = 0;
    ForgetTargetPages();
    job.maximum = kNone;
    job.chains = 0;
    job.takenOver.clear();
    job.error = nullptr;
    job.scan = this;
    job.column = &column;
    ++flushInFlight_;
    flushLowest_ = std::min(flushLowest_, job.lowest);
    flushHelpers_->Hand(job);
    return kNone;
}

void TableScan::RunFlushJob(FlushJob& job) const {
    const ColumnDefinition& column = *job.column;
    try {
        if (job.pages.empty()) job.pages.resize(static_cast<std::size_t>(PageSource::kRunPages) * layout_.pageSize);
        const PageFile& reader = *job.reader;
        job.maximum = resolver_.Flush(
            column, reader,
            [&](std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
                reader.ReadPagesConcurrently(first, count, buffer);
            },
            job.targets.get(), job.queued, job.sorted, job.pages.data(), job.marks,
            [&](std::uint32_t page) { return !job.floor || page > *job.floor; },
            [&](std::uint32_t page) { job.takenOver.push_back(page); }, job.chains);
    } catch (...) {
        job.error = std::current_exception();
    }
}

void TableScan::TakeFlushed(std::size_t atLeast) {
    for (std::size_t taken = 0; flushInFlight_ != 0; ++taken) {
        FlushJob& job = *flushJobs_[flushOldest_];
        if (taken >= atLeast && !job.Finished()) break;
        flushHelpers_->WaitFor(job);
        flushOldest_ = (flushOldest_ + 1) % kFlushJobs;
        --flushInFlight_;
        flushLowest_ = UINT32_MAX;
        for (std::size_t n = 0; n < flushInFlight_; ++n)
            flushLowest_ = std::min(flushLowest_, flushJobs_[(flushOldest_ + n) % kFlushJobs]->lowest);
        // Every job before it is taken: what it raised comes first.
        raisingFlushed_ = true;
        if (job.error) std::rethrow_exception(job.error);
        flushedMaximum_ = std::max(flushedMaximum_, job.maximum);
        for (const std::uint32_t page : job.takenOver) source_.MarkTakenOver(page);
        for (std::size_t n = 0; n < job.chains; ++n)
            flushedMaximum_ = std::max(flushedMaximum_, FollowChain(*job.column, job.targets[n]));
        raisingFlushed_ = false;
    }
}

std::int64_t TableScan::FollowChain(const ColumnDefinition& column, Target target) {
    if (moved_.empty()) moved_.resize(layout_.pageSize);
    for (;;) {
        const std::uint32_t number = PointerPage(target.pointer);
        file_.ReadPage(number, moved_.data());
        const DataPage page(Bytes(moved_.data(), layout_.pageSize, number), layout_);
        Require(page.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
        Target next;
        std::size_t waiting = 0;
        const std::int64_t value = resolver_.Resolve(column, &next, target, page, waiting);
        if (waiting == 0) return value;
        target = next;
    }
}

std::exception_ptr TableScan::WaitForFlushes() {
    std::exception_ptr first;
    for (; flushInFlight_ != 0; --flushInFlight_) {
        FlushJob& job = *flushJobs_[flushOldest_];
        flushHelpers_->WaitFor(job);
        if (!first) first = job.error;
        flushOldest_ = (flushOldest_ + 1) % kFlushJobs;
    }
    flushLowest_ = UINT32_MAX;
    return first;
}

std::optional<std::int32_t> TableScan::IntegerMaximum(const ColumnDefinition& column) {
    std::int64_t maximum = kNone;
    if (!IsFixedInteger(column)) {
        while (Next()) maximum = std::max(maximum, ValueOf(row_, column));
    } else {
        try {
            for (;;) {
                if (nextRow_ < rowCount_) maximum = std::max(maximum, PageMaximum(column));
                // Pages a helper counted, and those it found to be no data
                // page of the table, are taken from its counts alone: only
                // a run with a page left to the scan comes with its pages.
                if (counted_ != nullptr) {
                    for (; batchNext_ < batchCount_ && counted_[batchNext_] != kUncounted; ++batchNext_) {
                        if (counted_[batchNext_] == kForeign || source_.IsTakenOver(batchFirst_ + batchNext_)) continue;
                        maximum = std::max(maximum, counted_[batchNext_]);
                        ++plainPages_;
                        if (buffers_ != nullptr) buffers_->AddRows(countedRows_[batchNext_]);
                    }
                }
                if (NextPageInBatch()) {
                    const std::size_t moved = movedRows_;
                    maximum = std::max(maximum, PageMaximum(column));
                    if (movedRows_ == moved) {
                        ++plainPages_;
                    } else {
                        ++movedPages_;
                        if (ahead_ && MostlyMoved()) ahead_->Drain();
                    }
                    continue;
                }
                if (queued_ != 0) maximum = std::max(maximum, ResolveInBatch(column));
                if (!ReadNextRun(&column)) break;
            }
            if (flushInFlight_ != 0) TakeFlushed(flushInFlight_);
            while (queued_ != 0) maximum = std::max(maximum, FlushTargets(column));
        } catch (...) {
            // A flush handed over before comes first in the scan's order.
            if (!raisingFlushed_ && flushInFlight_ != 0)
                if (const std::exception_ptr first = WaitForFlushes()) std::rethrow_exception(first);
            throw;
        }
        maximum = std::max(maximum, flushedMaximum_);
    }
    if (maximum == kNone) return std::nullopt;
    return static_cast<std::int32_t>(maximum);
}

}  // namespace pelmora::jet
