// The row table of a data page: slot words (offset plus flags) and the
// bytes of each row, which run from its offset to the previous row's one.
#pragma once

#include <cstdint>

#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"

namespace pelmora::jet {

class DataPage {
public:
    static constexpr std::uint16_t kDeleted = 0x8000;
    static constexpr std::uint16_t kMoved = 0x4000;  // the row holds a pointer to its new place
    static constexpr std::uint16_t kOffsetMask = 0x1FFF;

    DataPage(Bytes page, const Layout& layout) : page_(page), layout_(layout) {
        rowCount_ = page_.U16(layout_.pageRowCount);
        // The row table must fit before the rows it describes.
        if (layout_.pageRowTable + 2 * static_cast<std::size_t>(rowCount_) > page_.size())
            Damaged(page_.page(), "data page: row count " + std::to_string(rowCount_) + " does not fit the page");
    }

    // Whether `page` is a data page of the table whose definition is at
    // `definitionPage`: a table's map also marks pages of other kinds.
    static bool IsDataOf(Bytes page, std::uint32_t definitionPage) {
        return page.U8(0) == Layout::kDataPage && page.U32(Layout::kOwnerPage) == definitionPage;
    }
    bool IsDataOf(std::uint32_t definitionPage) const { return IsDataOf(page_, definitionPage); }
    std::uint16_t RowCount() const { return rowCount_; }
    std::uint32_t Number() const { return page_.page(); }
    std::uint16_t Slot(std::uint16_t row) const { return page_.U16(layout_.pageRowTable + 2 * std::size_t{row}); }

    Bytes Row(std::uint16_t row) const {
        if (row >= rowCount_) NoSuchRow(row);
        const std::size_t start = Slot(row) & kOffsetMask;
        const std::size_t end = row == 0 ? page_.size() : Slot(row - 1) & kOffsetMask;
        if (start < layout_.pageRowTable + 2 * std::size_t{rowCount_} || start >= end) BadRowOffset(row, start);
        return page_.Slice(start, end - start);
    }

    [[noreturn, gnu::cold, gnu::noinline]] void NoSuchRow(std::uint16_t row) const {
        Damaged(page_.page(), "data page: row " + std::to_string(row) + " does not exist, the page has " +
                                  std::to_string(rowCount_));
    }
    // The slot of `row` points outside the space its row can take.
    [[noreturn, gnu::cold, gnu::noinline]] void BadRowOffset(std::uint16_t row, std::size_t start) const {
        Damaged(page_.page(), "data page: row " + std::to_string(row) + " starts at offset " + std::to_string(start) +
                                  ", outside the row area");
    }

private:
    Bytes page_;
    const Layout& layout_;
    std::uint16_t rowCount_ = 0;
};

// A row pointer, as the usage map and moved rows store it.
inline std::uint32_t PointerPage(std::uint32_t pointer) { return pointer >> 8; }
inline std::uint16_t PointerRow(std::uint32_t pointer) { return pointer & 0xFF; }

}  // namespace pelmora::jet
