#include "db/jet/TableScan.h"

#include <algorithm>
#include <limits>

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
                     std::size_t maxTargets)
    : maxTargets_(std::max<std::size_t>(1, maxTargets)),
      file_(file),
      layout_(layout),
      definitionPage_(table.page),
      usageMapPointer_(table.usageMap),
      pages_(file, layout, table.usageMap) {}

bool TableScan::NextPageInBatch() {
    while (batchNext_ < batchCount_) {
        const std::uint32_t number = batchFirst_ + batchNext_;
        const Bytes page(batch_.get() + static_cast<std::size_t>(batchNext_++) * layout_.pageSize, layout_.pageSize,
                         number);
        // The map also marks pages that hold no rows of this table (long
        // values, index pages); only the table's data pages count.
        if (page.U8(0) != Layout::kDataPage || page.U32(Layout::kOwnerPage) != definitionPage_) continue;
        page_ = page.data();
        pageNumber_ = number;
        rowCount_ = DataPage(page, layout_).RowCount();
        rowsStart_ = layout_.pageRowTable + 2 * std::size_t{rowCount_};
        rowEnd_ = layout_.pageSize;
        nextRow_ = 0;
        return true;
    }
    return false;
}

bool TableScan::ReadNextRun() {
    // Gather the next run of consecutive marked pages and read it at once;
    // pages already counted for moved rows are left out.
    const auto nextMarked = [&](std::uint32_t& page) {
        while (pages_.Next(page))
            if (!IsTakenOver(page)) return true;
        return false;
    };
    std::uint32_t first;
    const bool pending = havePending_ && !IsTakenOver(pending_);
    havePending_ = false;
    if (pending) first = pending_;
    else if (!nextMarked(first)) return false;
    std::uint32_t count = 1;
    std::uint32_t page;
    while (count < kBatchPages && nextMarked(page)) {
        if (page != first + count) {
            pending_ = page;
            havePending_ = true;
            break;
        }
        ++count;
    }
    // Not zero-filled: every byte is read into before it is looked at.
    if (!batch_) batch_.reset(new std::uint8_t[static_cast<std::size_t>(kBatchPages) * layout_.pageSize]);
    file_.ReadPages(first, count, batch_.get());
    batchFirst_ = first;
    batchCount_ = count;
    batchNext_ = 0;
    return true;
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
        const std::uint8_t* data = moved_.data();
        if (number >= batchFirst_ && number - batchFirst_ < batchCount_) {
            data = batch_.get() + static_cast<std::size_t>(number - batchFirst_) * layout_.pageSize;
        } else {
            file_.ReadPage(number, moved_.data());
        }
        const DataPage target(Bytes(data, layout_.pageSize, number), layout_);
        Require(target.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
        const std::uint16_t row = PointerRow(pointer);
        const Bytes bytes = target.Row(row);
        if ((target.Slot(row) & DataPage::kMoved) == 0) return bytes;
        pointerRow = bytes;
    }
    Damaged(pointerRow.page(), "moved row: a chain of more than " + std::to_string(kMaxHops) + " pointers");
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

// The value of a fixed integer column in the row at `row` (`size` bytes),
// or kNone when the row has it null or predates it. Reads what RowView
// reads, on plain values, for the row loop; the widths are constants
// there, which leaves registers for the rest.
template <std::size_t CountSize, std::size_t Width>
[[gnu::always_inline]] inline std::int64_t FixedValue(const std::uint8_t* row, std::size_t size, std::size_t valueAt, std::size_t number,
                        std::uint32_t page) {
    Require(size >= CountSize, page, "row: shorter than its column count");
    const std::size_t columns = CountSize == 1 ? row[0] : row[0] | row[1] << 8;
    if (number >= columns) return INT64_MIN;  // the row predates the column
    const std::size_t maskSize = (columns + 7) / 8;
    Require(maskSize + CountSize <= size, page, "row: its column count leaves no room for its null mask");
    const std::size_t mask = size - maskSize;
    if ((row[mask + number / 8] >> (number % 8) & 1) == 0) return INT64_MIN;
    Require(valueAt + Width <= mask, page, "row: the column's value runs into the null mask");
    const std::uint8_t* v = row + valueAt;
    if constexpr (Width == 4)
        return static_cast<std::int32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<std::uint32_t>(v[3]) << 24);
    else if constexpr (Width == 2)
        return static_cast<std::int16_t>(v[0] | v[1] << 8);
    else
        return v[0];
}

struct FixedInteger {
    std::size_t countSize;  // bytes of the row's column count
    std::size_t valueAt;    // the value's offset in the row
    std::size_t width;      // 1, 2 or 4 bytes
    std::size_t number;     // the column's bit in the null mask

    std::int64_t Value(const std::uint8_t* row, std::size_t size, std::uint32_t page) const {
        const bool one = countSize == 1;
        switch (width) {
        case 4: return one ? FixedValue<1, 4>(row, size, valueAt, number, page) : FixedValue<2, 4>(row, size, valueAt, number, page);
        case 2: return one ? FixedValue<1, 2>(row, size, valueAt, number, page) : FixedValue<2, 2>(row, size, valueAt, number, page);
        default: return one ? FixedValue<1, 1>(row, size, valueAt, number, page) : FixedValue<2, 1>(row, size, valueAt, number, page);
        }
    }
};

FixedInteger FixedOf(const ColumnDefinition& column, const Layout& layout) {
    return {layout.rowColumnCountSize, layout.rowColumnCountSize + column.fixedOffset,
            std::size_t{column.type == kInt32 ? 4u : column.type == kInt16 ? 2u : 1u}, column.number};
}

bool IsFixedInteger(const ColumnDefinition& column) {
    return column.IsFixed() && (column.type == kByte || column.type == kInt16 || column.type == kInt32);
}

std::int64_t ValueOf(const RowView& row, const ColumnDefinition& column) {
    return row.IsNull(column) ? INT64_MIN : std::int64_t{row.Integer(column)};
}

}  // namespace

std::int64_t TableScan::PageMaximum(const ColumnDefinition& column) {
    const FixedInteger fixed = FixedOf(column, layout_);
    const bool one = fixed.countSize == 1;
    switch (fixed.width) {
    case 4: return one ? PageMaximumOf<1, 4>(column) : PageMaximumOf<2, 4>(column);
    case 2: return one ? PageMaximumOf<1, 2>(column) : PageMaximumOf<2, 2>(column);
    default: return one ? PageMaximumOf<1, 1>(column) : PageMaximumOf<2, 1>(column);
    }
}

template <std::size_t CountSize, std::size_t Width>
std::int64_t TableScan::PageMaximumOf(const ColumnDefinition& column) {
    // What is the same for every row, taken into locals: the loop keeps
    // them, and the maximum, in registers.
    const std::size_t valueAt = CountSize + column.fixedOffset;
    const std::size_t columnNumber = column.number;
    const std::size_t pageSize = layout_.pageSize;
    const std::uint8_t* page = page_;
    const std::uint32_t number = pageNumber_;
    const std::uint8_t* slots = page + layout_.pageRowTable;
    const std::size_t rowsStart = rowsStart_;
    const std::size_t rowCount = rowCount_;
    std::size_t end = rowEnd_;
    std::int64_t maximum = kNone;
    for (std::size_t n = nextRow_; n < rowCount; ++n) {
        const std::uint16_t slot = static_cast<std::uint16_t>(slots[2 * n] | slots[2 * n + 1] << 8);
        const std::size_t start = slot & DataPage::kOffsetMask;
        const std::size_t rowEnd = end;
        end = std::min(start, pageSize);
        if (slot & DataPage::kDeleted) continue;
        Require(start >= rowsStart && start < rowEnd, number, "data page: row outside the row area");
        if (slot & DataPage::kMoved) [[unlikely]] {
            // Queued while there is room; a full queue is read first.
            if (rowEnd - start >= 4 && targets_.size() < std::min(maxTargets_, targets_.capacity())) {
                const std::uint8_t* p = page + start;
                const std::uint32_t pointer = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                targets_.push_back({pointer, 1});
                NoteTarget(pointer);
            } else {
                maximum = std::max(maximum, AddTarget(column, Bytes(page + start, rowEnd - start, number), 0));
            }
            continue;
        }
        maximum = std::max(maximum,
                           FixedValue<CountSize, Width>(page + start, rowEnd - start, valueAt, columnNumber, number));
    }
    nextRow_ = rowCount_;
    rowEnd_ = end;
    return maximum;
}

std::int64_t TableScan::AddTarget(const ColumnDefinition& column, Bytes pointerRow, std::uint32_t hops) {
    if (hops >= kMaxHops)
        Damaged(pointerRow.page(), "moved row: a chain of more than " + std::to_string(kMaxHops) + " pointers");
    const std::uint32_t pointer = pointerRow.U32(0);
    if (targets_.capacity() < maxTargets_) targets_.reserve(maxTargets_);
    std::int64_t maximum = kNone;
    // A flush may leave chains behind, at most as many as it took.
    while (targets_.size() >= maxTargets_) maximum = std::max(maximum, FlushTargets(column));
    targets_.push_back({pointer, hops + 1});
    NoteTarget(pointer);
    return maximum;
}

std::int64_t TableScan::Resolve(const ColumnDefinition& column, Target target, const DataPage& page,
                                std::size_t& waiting) {
    const std::uint16_t row = PointerRow(target.pointer);
    const Bytes bytes = page.Row(row);
    if (page.Slot(row) & DataPage::kMoved) {
        // Moved again: the next pointer waits in the queue, in a place
        // already read.
        if (target.hops >= kMaxHops)
            Damaged(page.Number(), "moved row: a chain of more than " + std::to_string(kMaxHops) + " pointers");
        targets_[waiting++] = {bytes.U32(0), target.hops + 1};
        NoteTarget(bytes.U32(0));
        return kNone;
    }
    return FixedOf(column, layout_).Value(bytes.data(), bytes.size(), page.Number());
}

std::int64_t TableScan::ResolveInBatch(const ColumnDefinition& column) {
    // Targets on the pages in hand are read from them; the others wait.
    std::int64_t maximum = kNone;
    for (bool again = true; again;) {
        again = false;
        // Most batches hold none of the pages waited for.
        if (targets_.empty() || batchCount_ == 0 || highestTarget_ < batchFirst_ ||
            lowestTarget_ > batchFirst_ + (batchCount_ - 1))
            break;
        const std::size_t queued = targets_.size();
        std::size_t waiting = 0;
        lowestTarget_ = UINT32_MAX;
        highestTarget_ = 0;
        for (std::size_t n = 0; n < queued; ++n) {
            const Target target = targets_[n];
            const std::uint32_t number = PointerPage(target.pointer);
            if (number < batchFirst_ || number - batchFirst_ >= batchCount_) {
                targets_[waiting++] = target;
                NoteTarget(target.pointer);
                continue;
            }
            const Bytes bytes(batch_.get() + static_cast<std::size_t>(number - batchFirst_) * layout_.pageSize,
                              layout_.pageSize, number);
            const DataPage page(bytes, layout_);
            Require(page.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
            const std::size_t before = waiting;
            maximum = std::max(maximum, Resolve(column, target, page, waiting));
            again = again || waiting != before;  // a chain that may go on in these pages
        }
        targets_.resize(waiting);
    }
    return maximum;
}

std::int64_t TableScan::FlushTargets(const ColumnDefinition& column) {
    // Rows moved in order, as a table that grew row by row has them, need no sorting.
    const auto byPointer = [](const Target& a, const Target& b) { return a.pointer < b.pointer; };
    if (!std::is_sorted(targets_.begin(), targets_.end(), byPointer))
        std::sort(targets_.begin(), targets_.end(), byPointer);
    lowestTarget_ = UINT32_MAX;  // the chains left behind set them again
    highestTarget_ = 0;
    if (targetPages_.empty()) targetPages_.resize(static_cast<std::size_t>(kBatchPages) * layout_.pageSize);
    // The last page the scan has read: later ones it will read itself
    // unless counted here.
    const bool scanStarted = batchCount_ != 0;
    const std::uint32_t scanned = scanStarted ? batchFirst_ + batchCount_ - 1 : 0;

    std::int64_t maximum = kNone;
    std::size_t waiting = 0;  // chains found on the way, for the next flush
    std::size_t at = 0;
    const std::size_t queued = targets_.size();
    while (at < queued) {
        // A run of consecutive target pages, read at once.
        const std::uint32_t first = PointerPage(targets_[at].pointer);
        std::uint32_t count = 1;
        for (std::size_t n = at; n < queued && count < kBatchPages; ++n) {
            const std::uint32_t number = PointerPage(targets_[n].pointer);
            if (number == first + count) ++count;
            else if (number > first + count) break;
        }
        file_.ReadPages(first, count, targetPages_.data());
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t number = first + k;
            const Bytes bytes(targetPages_.data() + static_cast<std::size_t>(k) * layout_.pageSize, layout_.pageSize,
                              number);
            const DataPage page(bytes, layout_);
            Require(page.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
            for (; at < queued && PointerPage(targets_[at].pointer) == number; ++at)
                maximum = std::max(maximum, Resolve(column, targets_[at], page, waiting));
            if ((!scanStarted || number > scanned) && !IsTakenOver(number))
                maximum = std::max(maximum, TakeOver(column, bytes));
        }
    }
    targets_.resize(waiting);
    return maximum;
}

std::int64_t TableScan::TakeOver(const ColumnDefinition& column, Bytes bytes) {
    // Only a page the scan would read anyway, and one without moved rows
    // of its own (those would need room in the full queue); any other page
    // is left to the scan and read again there.
    const DataPage page(bytes, layout_);
    for (std::uint16_t row = 0; row < page.RowCount(); ++row)
        if ((page.Slot(row) & (DataPage::kDeleted | DataPage::kMoved)) == DataPage::kMoved) return kNone;
    if (!marks_) marks_.emplace(file_, layout_, usageMapPointer_);
    if (!marks_->Marks(bytes.page())) return kNone;

    if (takenOver_.empty()) takenOver_.resize(file_.PageCount() / 64 + 1);
    takenOver_[bytes.page() / 64] |= std::uint64_t{1} << (bytes.page() % 64);
    // The scan's own loop over this page, with the scan's state set aside.
    const std::uint8_t* savedPage = page_;
    const std::uint32_t savedNumber = pageNumber_;
    const std::uint16_t savedCount = rowCount_, savedNext = nextRow_;
    const std::size_t savedStart = rowsStart_, savedEnd = rowEnd_;
    page_ = bytes.data();
    pageNumber_ = bytes.page();
    rowCount_ = page.RowCount();
    nextRow_ = 0;
    rowsStart_ = layout_.pageRowTable + 2 * std::size_t{rowCount_};
    rowEnd_ = layout_.pageSize;
    const std::int64_t maximum = PageMaximum(column);
    page_ = savedPage;
    pageNumber_ = savedNumber;
    rowCount_ = savedCount;
    nextRow_ = savedNext;
    rowsStart_ = savedStart;
    rowEnd_ = savedEnd;
    return maximum;
}

std::optional<std::int32_t> TableScan::IntegerMaximum(const ColumnDefinition& column) {
    std::int64_t maximum = kNone;
    if (!IsFixedInteger(column)) {
        while (Next()) maximum = std::max(maximum, ValueOf(row_, column));
    } else {
        for (;;) {
            if (nextRow_ < rowCount_) maximum = std::max(maximum, PageMaximum(column));
            if (NextPageInBatch()) continue;
            if (!targets_.empty()) maximum = std::max(maximum, ResolveInBatch(column));
            if (!ReadNextRun()) break;
        }
        while (!targets_.empty()) maximum = std::max(maximum, FlushTargets(column));
    }
    if (maximum == kNone) return std::nullopt;
    return static_cast<std::int32_t>(maximum);
}

}  // namespace pelmora::jet
