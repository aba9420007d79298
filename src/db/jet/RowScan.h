// Walks the live rows of a table over the data pages its usage map marks,
// reading a run of consecutive pages with one read. Deleted rows are
// skipped; a moved row is read where its pointer leads, so that every row
// is seen exactly once. Nothing is allocated per row.
#pragma once

#include <cstdint>
#include <vector>

#include "db/jet/Bytes.h"
#include "db/jet/DataPage.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/UsageMap.h"

namespace pelmora::jet {

// One row's bytes, with its column count and null mask.
class RowView {
public:
    RowView() = default;
    RowView(Bytes row, const Layout& layout);

    // A column the row predates (added later) is null in it.
    bool IsNull(const ColumnDefinition& column) const;
    // A fixed byte, 16-bit or 32-bit integer column that is not null.
    std::int32_t Integer(const ColumnDefinition& column) const;
    // A variable-length column that is not null.
    Bytes Variable(const ColumnDefinition& column) const;

private:
    Bytes bytes_;
    const Layout* layout_ = nullptr;
    std::uint16_t columnCount_ = 0;
    std::size_t nullMask_ = 0;  // offset of the null mask
};

class TableScan {
public:
    TableScan(const PageFile& file, const Layout& layout, const TableDefinition& table);

    // Moves to the next live row; false after the last one.
    bool Next();
    const RowView& Row() const { return row_; }

private:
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
    Bytes page_;
    std::uint16_t rowCount_ = 0;
    std::uint16_t nextRow_ = 0;
    std::vector<std::uint8_t> moved_;  // the page a moved row lives on
    RowView row_;
};

}  // namespace pelmora::jet
