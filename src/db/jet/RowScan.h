// Walks the live rows of a table over the data pages its usage map marks,
// reading a run of consecutive pages with one read. Deleted rows are
// skipped; a moved row is read where its pointer leads, so that every row
// is seen exactly once. Nothing is allocated per row.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/jet/Bytes.h"
#include "db/jet/DataPage.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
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
        Require(maskSize + layout.rowColumnCountSize <= row.size());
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
        default: Damaged();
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

class TableScan {
public:
    TableScan(const PageFile& file, const Layout& layout, const TableDefinition& table);

    // Moves to the next live row; false after the last one.
    bool Next() {
        // The common row: plain, on the current page.
        if (nextRow_ < rowCount_) {
            const std::uint16_t slot = SlotWord(nextRow_);
            const std::size_t start = slot & DataPage::kOffsetMask;
            if ((slot & (DataPage::kDeleted | DataPage::kMoved)) == 0 && start >= rowsStart_ && start < rowEnd_) {
                row_ = RowView(Bytes(page_ + start, rowEnd_ - start), layout_);
                rowEnd_ = start;
                ++nextRow_;
                return true;
            }
        }
        return NextSlow();
    }
    const RowView& Row() const { return row_; }

    // The largest non-null value of a byte, 16-bit or 32-bit integer column
    // over the rest of the scan, or none: the maximum query's loop, kept
    // tight because it runs over every row of the table.
    std::optional<std::int32_t> IntegerMaximum(const ColumnDefinition& column);

private:
    std::uint16_t SlotWord(std::uint16_t row) const {
        const std::uint8_t* at = page_ + layout_.pageRowTable + 2 * std::size_t{row};
        return static_cast<std::uint16_t>(at[0] | at[1] << 8);
    }
    bool NextSlow();
    bool NextPage();
    Bytes FollowMoved(Bytes pointerRow);

    static constexpr std::uint32_t kBatchPages = 16;

    const PageFile& file_;
    const Layout& layout_;
    std::uint32_t definitionPage_;
    UsageMap pages_;
    std::vector<std::uint8_t> batch_;
    std::uint32_t batchCount_ = 0;
    std::uint32_t batchNext_ = 0;  // index in the batch of the next page to look at
    bool havePending_ = false;
    std::uint32_t pending_ = 0;  // page taken from the map but not yet read
    // The current data page: its row table was checked to fit when loaded.
    const std::uint8_t* page_ = nullptr;
    std::uint16_t rowCount_ = 0;
    std::uint16_t nextRow_ = 0;
    std::size_t rowsStart_ = 0;  // rows lie at or above the end of the row table
    std::size_t rowEnd_ = 0;     // the next row ends where the previous one starts
    std::vector<std::uint8_t> moved_;  // the page a moved row lives on
    RowView row_;
};

}  // namespace pelmora::jet
