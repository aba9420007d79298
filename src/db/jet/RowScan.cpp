#include "db/jet/RowScan.h"

#include <algorithm>

namespace pelmora::jet {

RowView::RowView(Bytes row, const Layout& layout) : bytes_(row), layout_(&layout) {
    columnCount_ = layout.rowColumnCountSize == 1 ? row.U8(0) : row.U16(0);
    const std::size_t maskSize = (std::size_t{columnCount_} + 7) / 8;
    Require(maskSize + layout.rowColumnCountSize <= row.size());
    nullMask_ = row.size() - maskSize;
}

bool RowView::IsNull(const ColumnDefinition& column) const {
    if (column.number >= columnCount_) return true;
    return (bytes_.U8(nullMask_ + column.number / 8) >> (column.number % 8) & 1) == 0;
}

std::int32_t RowView::Integer(const ColumnDefinition& column) const {
    // Integers are normally fixed columns, but some tables of Access's own
    // store them among the variable-length ones.
    Bytes value;
    if (column.IsFixed()) {
        // Fixed values lie between the column count and the null mask.
        const std::size_t at = layout_->rowColumnCountSize + column.fixedOffset;
        Require(at <= nullMask_);
        value = bytes_.Slice(at, std::min<std::size_t>(4, nullMask_ - at));
    } else {
        value = Variable(column);
    }
    switch (column.type) {
    case kByte: Require(value.size() >= 1); return value.U8(0);
    case kInt16: Require(value.size() >= 2); return static_cast<std::int16_t>(value.U16(0));
    case kInt32: Require(value.size() >= 4); return value.I32(0);
    default: Damaged();
    }
}

Bytes RowView::Variable(const ColumnDefinition& column) const {
    const std::size_t index = column.variableIndex;
    if (layout_->version == JetVersion::Jet4) {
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
        const std::size_t end = offset(index + 1 == count ? count : index + 1);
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
            page_ = page;
            rowCount_ = DataPage(page_, layout_).RowCount();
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

bool TableScan::Next() {
    for (;;) {
        if (nextRow_ >= rowCount_) {
            if (!NextPage()) return false;
            continue;
        }
        const DataPage page(page_, layout_);
        const std::uint16_t row = nextRow_++;
        const std::uint16_t slot = page.Slot(row);
        // A deleted slot, and the new home of a moved row, which its pointer
        // slot leads to.
        if (slot & DataPage::kDeleted) continue;
        Bytes bytes = page.Row(row);
        if (slot & DataPage::kMoved) bytes = FollowMoved(bytes);
        row_ = RowView(bytes, layout_);
        return true;
    }
}

}  // namespace pelmora::jet
