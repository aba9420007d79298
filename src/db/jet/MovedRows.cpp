#include "db/jet/MovedRows.h"

#include <string>

#include "db/jet/PageMaximum.h"

namespace pelmora::jet {

void MovedRows::ChainTooLong(std::uint32_t page) {
    Damaged(page, "moved row: a chain of more than " + std::to_string(kMaxHops) + " pointers");
}

std::int64_t MovedRows::Resolve(const ColumnDefinition& column, MovedRow* targets, MovedRow target,
                                const DataPage& page, std::size_t& waiting) const {
    PELMORA_ASSERT(target.hops >= 1 && target.hops <= kMaxHops);
    const std::uint16_t row = PointerRow(target.pointer);
    const Bytes bytes = page.Row(row);
    if (page.Slot(row) & DataPage::kMoved) {
        // Moved again: the next pointer waits in the queue, in a place
        // already read.
        if (target.hops >= kMaxHops) ChainTooLong(page.Number());
        targets[waiting++] = {bytes.U32(0), target.hops + 1};
        return kNone;
    }
    return FixedOf(column, layout_).Value(bytes.data(), bytes.size(), page.Number());
}

template <std::size_t CountSize, std::size_t Width>
std::int64_t MovedRows::ResolveOnPageOf(const ColumnDefinition& column, MovedRow* targets, Bytes bytes,
                                        const DataPage& page, std::size_t& at, std::size_t stop,
                                        std::size_t& waiting) const {
    // What is the same for every target on the page, in locals; the row
    // table fits the page (DataPage checked it), so a slot is read as is.
    const std::uint32_t number = bytes.page();
    const std::uint8_t* data = bytes.data();
    const std::size_t pageSize = bytes.size();
    const std::size_t rowCount = page.RowCount();
    const std::size_t rowsStart = layout_.pageRowTable + 2 * rowCount;
    const std::uint8_t* slots = data + layout_.pageRowTable;
    FixedReader<CountSize, Width> reader{CountSize + column.fixedOffset, column.number};
    std::int64_t maximum = kNone;
    // Resolve writes at n or below, read already.
    std::size_t n = at;
    // Offsets from the row area's start: a row lies inside it when
    // start < end <= span, and a moved row's flag, kept in its start, puts
    // it past the span.
    const std::size_t span = pageSize - rowsStart;
    const EvenHomes<CountSize, Width> even(data, pageSize, layout_.pageRowTable, rowCount,
                                           CountSize + column.fixedOffset, column.number, targets, at, stop);
    for (; (n = even.Take(targets, n, stop, maximum)) < stop; ++n) {
        // A plain row inside the row area is read here; any other (moved
        // again, or out of place) goes to Resolve, which raises what is
        // wrong with it.
        const std::size_t row = PointerRow(targets[n].pointer);
        if (row < rowCount) [[likely]] {
            const std::size_t start = (Le16(slots + 2 * row) & (DataPage::kMoved | DataPage::kOffsetMask)) - rowsStart;
            const std::size_t end =
                (row == 0 ? pageSize : Le16(slots + 2 * row - 2) & DataPage::kOffsetMask) - rowsStart;
            if (start < end && end <= span) [[likely]] {
                maximum = std::max(maximum, reader.Value(data + rowsStart + start, end - start, number));
                continue;
            }
        }
        maximum = std::max(maximum, Resolve(column, targets, targets[n], page, waiting));
    }
    at = n;
    return maximum;
}

std::int64_t MovedRows::ResolveOnPage(const ColumnDefinition& column, MovedRow* targets, Bytes bytes,
                                      const DataPage& page, std::size_t& at, std::size_t stop,
                                      std::size_t& waiting) const {
    return WithWidths(FixedOf(column, layout_), [&]<std::size_t CountSize, std::size_t Width>() {
        return ResolveOnPageOf<CountSize, Width>(column, targets, bytes, page, at, stop, waiting);
    });
}

template <std::size_t CountSize, std::size_t Width>
std::int64_t MovedRows::PageMaximumAlone(const ColumnDefinition& column, Bytes bytes, const DataPage& page) const {
    const std::size_t rowCount = page.RowCount();
    std::size_t end = layout_.pageSize;
    std::int64_t maximum = kNone;
    RowsMaximum<CountSize, Width>(bytes.data(), layout_.pageSize, layout_.pageRowTable,
                                  layout_.pageRowTable + 2 * rowCount, 0, rowCount, end,
                                  CountSize + column.fixedOffset, column.number, bytes.page(), maximum,
                                  // A page with moved rows is never taken over.
                                  [](std::size_t, std::size_t, std::int64_t&) { return true; });
    return maximum;
}

std::optional<std::int64_t> MovedRows::TakeOverCount(const ColumnDefinition& column, Bytes bytes,
                                                     const DataPage& page, const PageFile& file,
                                                     std::optional<UsageMap>& marks) const {
    // Only a page the scan would read anyway, and one without moved rows
    // of its own (those would need room in the full queue); any other page
    // is left to the scan and read again there. The usual page, with
    // neither moved rows nor damage, is counted in one pass over its slots;
    // any other takes the scan's own loop, which raises as it would there.
    const FixedInteger fixed = FixedOf(column, layout_);
    std::int64_t quiet = kNone;
    const auto quietly = [&]<std::size_t CountSize, std::size_t Width>() {
        return QuietPageMaximum<CountSize, Width>(bytes.data(), bytes.size(), layout_.pageRowTable, page.RowCount(),
                                                  fixed.valueAt, fixed.number, quiet);
    };
    const bool counted = WithWidths(fixed, quietly);
    if (!counted) {
        for (std::uint16_t row = 0; row < page.RowCount(); ++row)
            if ((page.Slot(row) & (DataPage::kDeleted | DataPage::kMoved)) == DataPage::kMoved) return std::nullopt;
    }
    if (!marks) marks.emplace(file, layout_, usageMap_);
    if (!marks->Marks(bytes.page())) return std::nullopt;
    if (counted) return quiet;
    return WithWidths(fixed, [&]<std::size_t CountSize, std::size_t Width>() {
        return PageMaximumAlone<CountSize, Width>(column, bytes, page);
    });
}

}  // namespace pelmora::jet
