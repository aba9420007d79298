#include "db/jet/RowScan.h"

#include <algorithm>
#include <limits>

namespace pelmora::jet {

std::int32_t RowView::VariableInteger(const ColumnDefinition& column) const {
    const Bytes value = Variable(column);
    switch (column.type) {
    case kByte: Require(value.size() >= 1); return value.U8(0);
    case kInt16: Require(value.size() >= 2); return static_cast<std::int16_t>(value.U16(0));
    case kInt32: Require(value.size() >= 4); return value.I32(0);
    default: Damaged();
    }
}

Bytes RowView::Variable(const ColumnDefinition& column) const {
    const std::size_t index = column.variableIndex;
    if (layout_->variableOffsetSize == 2) {
        Require(nullMask_ >= 2);
        const std::size_t countAt = nullMask_ - 2;
        const std::size_t count = bytes_.U16(countAt);
        Require(index < count);
        // Offsets are stored from the end backwards; after the last one comes
        // the end of the variable data.
        const auto offset = [&](std::size_t n) {
            Require(countAt >= 2 * (n + 1));
            return std::size_t{bytes_.U16(countAt - 2 * (n + 1))};
        };
        const std::size_t start = offset(index);
        const std::size_t end = offset(index + 1);  // entry `count` is the end of the data
        Require(start <= end && end <= countAt);
        return bytes_.Slice(start, end - start);
    }

    // Jet 3 keeps one byte per offset; the jump table says from which entry
    // on 256, 512, ... are to be added.
    Require(nullMask_ >= 1);
    const std::size_t countAt = nullMask_ - 1;
    const std::size_t count = bytes_.U8(countAt);
    Require(index < count);
    const std::size_t rowSize = bytes_.size();
    std::size_t jumps = (rowSize - 1) / 256;
    Require(countAt >= jumps + count + 1);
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
    Require(start <= end && end <= countAt);
    return bytes_.Slice(start, end - start);
}

TableScan::TableScan(const PageFile& file, const Layout& layout, const TableDefinition& table)
    : file_(file),
      layout_(layout),
      definitionPage_(table.page),
      pages_(file, layout, table.usageMap),
      batch_(static_cast<std::size_t>(kBatchPages) * layout.pageSize) {}

bool TableScan::NextPage() {
    for (;;) {
        while (batchNext_ < batchCount_) {
            const Bytes page(batch_.data() + static_cast<std::size_t>(batchNext_++) * layout_.pageSize,
                             layout_.pageSize);
            // The map also marks pages that hold no rows of this table (long
            // values, index pages); only the table's data pages count.
            if (page.U8(0) != Layout::kDataPage || page.U32(Layout::kOwnerPage) != definitionPage_) continue;
            page_ = page.data();
            rowCount_ = DataPage(page, layout_).RowCount();
            rowsStart_ = layout_.pageRowTable + 2 * std::size_t{rowCount_};
            rowEnd_ = layout_.pageSize;
            nextRow_ = 0;
            return true;
        }
        // Gather the next run of consecutive marked pages and read it at once.
        std::uint32_t first;
        if (havePending_) {
            first = pending_;
            havePending_ = false;
        } else if (!pages_.Next(first)) {
            return false;
        }
        std::uint32_t count = 1;
        std::uint32_t page;
        while (count < kBatchPages && pages_.Next(page)) {
            if (page != first + count) {
                pending_ = page;
                havePending_ = true;
                break;
            }
            ++count;
        }
        file_.ReadPages(first, count, batch_.data());
        batchCount_ = count;
        batchNext_ = 0;
    }
}

Bytes TableScan::FollowMoved(Bytes pointerRow) {
    // A row moved more than once leaves a short chain; a long one is damage.
    constexpr int kMaxHops = 8;
    if (moved_.empty()) moved_.resize(layout_.pageSize);
    for (int hop = 0; hop < kMaxHops; ++hop) {
        const std::uint32_t pointer = pointerRow.U32(0);
        file_.ReadPage(PointerPage(pointer), moved_.data());
        const DataPage target(Bytes(moved_.data(), moved_.size()), layout_);
        Require(target.IsDataOf(definitionPage_));
        const std::uint16_t row = PointerRow(pointer);
        const Bytes bytes = target.Row(row);
        if ((target.Slot(row) & DataPage::kMoved) == 0) return bytes;
        pointerRow = bytes;
    }
    Damaged();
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
            Require(start >= rowsStart_ && start < end);
            Bytes bytes(page_ + start, end - start);
            if (slot & DataPage::kMoved) bytes = FollowMoved(bytes);
            row_ = RowView(bytes, layout_);
            return true;
        }
        if (!NextPage()) return false;
    }
}

std::optional<std::int32_t> TableScan::IntegerMaximum(const ColumnDefinition& column) {
    // Below every 32-bit value, so no flag is needed for "none yet".
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t maximum = kNone;
    const auto result = [&]() -> std::optional<std::int32_t> {
        if (maximum == kNone) return std::nullopt;
        return static_cast<std::int32_t>(maximum);
    };
    if (!column.IsFixed() || (column.type != kByte && column.type != kInt16 && column.type != kInt32)) {
        while (Next())
            if (!row_.IsNull(column)) maximum = std::max<std::int64_t>(maximum, row_.Integer(column));
        return result();
    }

    // What is the same for every row, taken out of the loop.
    const std::size_t countSize = layout_.rowColumnCountSize;
    const std::size_t valueAt = countSize + column.fixedOffset;
    const std::size_t width = column.type == kInt32 ? 4 : column.type == kInt16 ? 2 : 1;
    const std::size_t number = column.number;
    const std::size_t pageSize = layout_.pageSize;

    while (nextRow_ < rowCount_ || NextPage()) {
        const std::uint8_t* page = page_;
        const std::uint8_t* slots = page + layout_.pageRowTable;
        const std::size_t rowsStart = rowsStart_;
        const std::size_t rowCount = rowCount_;
        std::size_t end = rowEnd_;
        for (std::size_t n = nextRow_; n < rowCount; ++n) {
            const std::uint16_t slot = static_cast<std::uint16_t>(slots[2 * n] | slots[2 * n + 1] << 8);
            const std::size_t start = slot & DataPage::kOffsetMask;
            const std::size_t rowEnd = end;
            end = std::min(start, pageSize);
            if (slot & DataPage::kDeleted) continue;
            Require(start >= rowsStart && start < rowEnd);
            if (slot & DataPage::kMoved) {
                const RowView moved(FollowMoved(Bytes(page + start, rowEnd - start)), layout_);
                if (!moved.IsNull(column)) maximum = std::max<std::int64_t>(maximum, moved.Integer(column));
                continue;
            }
            // The same reads as RowView's, on locals.
            const std::uint8_t* row = page + start;
            const std::size_t size = rowEnd - start;
            Require(size >= countSize);
            const std::size_t columns = countSize == 1 ? row[0] : row[0] | row[1] << 8;
            if (number >= columns) continue;  // the row predates the column
            const std::size_t maskSize = (columns + 7) / 8;
            Require(maskSize + countSize <= size);
            const std::size_t mask = size - maskSize;
            if ((row[mask + number / 8] >> (number % 8) & 1) == 0) continue;
            Require(valueAt + width <= mask);
            const std::uint8_t* v = row + valueAt;
            std::int32_t value;
            if (width == 4) {
                value = static_cast<std::int32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<std::uint32_t>(v[3]) << 24);
            } else if (width == 2) {
                value = static_cast<std::int16_t>(v[0] | v[1] << 8);
            } else {
                value = v[0];
            }
            maximum = std::max<std::int64_t>(maximum, value);
        }
        nextRow_ = rowCount_;
    }
    return result();
}

}  // namespace pelmora::jet
