// The page-maximum kernels: the loops that find the largest value of one
// fixed integer column over the rows of one data page, kept apart from the
// scan so that they hold no state of their own. They are pure: each reads
// only the bytes it is given and writes only its results.
//
// What every kernel takes from its caller (checked by assertions in debug
// and sanitizer builds):
// - CountSize is 1 or 2 (bytes of a row's column count) and Width is 1, 2
//   or 4 (the value's bytes); WithWidths is the one place that picks them.
// - `page` holds `pageSize` bytes, and a page's row table (2 bytes a row
//   from `rowTable`) lies inside them: rowTable + 2 * rowCount <= pageSize.
// Everything taken from the bytes themselves is checked before it is used:
// a row outside the row area, a column count or null mask that does not
// fit, a value running into the mask raise FormatError (Require), except
// in the quiet kernels (QuietPageMaximum, CountPlainPage), which instead
// leave such a page to the scan to raise in page order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Assert.h"
#include "db/jet/Bytes.h"
#include "db/jet/DataPage.h"
#include "db/jet/Layout.h"
#include "db/jet/TableDefinition.h"

namespace pelmora::jet {

// A stored byte, 16-bit or 32-bit integer of `Width` bytes at `at`, as
// Jet keeps them: the byte unsigned, the others signed.
template <std::size_t Width>
[[gnu::always_inline]] inline std::int64_t IntegerAt(const std::uint8_t* at) {
    if constexpr (Width == 4)
        return static_cast<std::int32_t>(Le32(at));
    else if constexpr (Width == 2)
        return static_cast<std::int16_t>(Le16(at));
    else
        return at[0];
}

// Where a row of `columns` columns keeps the null-mask bit of column
// `number`: `maskBack` bytes before the row's end, and the smallest such
// row that holds the mask and the value at `valueAt`. Meant only for a
// column below `columns`: older rows do not hold it.
struct MaskPlace {
    std::size_t minSize;
    std::size_t maskBack;
    std::uint8_t bit;
};
template <std::size_t CountSize, std::size_t Width>
[[gnu::always_inline]] inline MaskPlace MaskPlaceOf(std::size_t columns, std::size_t number, std::size_t valueAt) {
    const std::size_t maskSize = (columns + 7) / 8;
    return {maskSize + std::max(CountSize, valueAt + Width), maskSize - number / 8,
            static_cast<std::uint8_t>(1u << (number % 8))};
}

// The stride of a page whose `rows` rows (at least one) all have one size,
// taken from the first row's start `first` (it ends at the page's end),
// when every one of them lies in the row area from `rowsStart` on and
// holds `minSize` bytes; else 0. The slots are the caller's to compare.
[[gnu::always_inline]] inline std::size_t EvenStride(std::size_t first, std::size_t pageSize, std::size_t rowsStart,
                                                     std::size_t rows, std::size_t minSize) {
    if (first >= pageSize || first < rowsStart) return 0;
    const std::size_t stride = pageSize - first;
    if (stride < minSize || (first - rowsStart) / stride < rows - 1) return 0;
    return stride;
}

// Four 16-bit slots read as one little-endian word (LoadLittleEndian),
// where their rows start when each lies `stride` below the one before,
// the first at `top`. Every lane must be at or above zero, so that none
// borrows from the next; a word four rows on is this less 4 * stride *
// kSlotLanes.
inline constexpr std::uint64_t kSlotLanes = 0x0001000100010001;
[[gnu::always_inline]] inline std::uint64_t FourStartsDown(std::size_t top, std::size_t stride) {
    return top * kSlotLanes - stride * 0x0003000200010000;
}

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
    return IntegerAt<Width>(row + valueAt);
}

// FixedValue for the rows of one loop: nearly every row of a table has the
// same column count, so where its null mask lies and how long a row must
// be to hold it and the value are worked out again only when the count
// changes. Any row the quick test does not pass goes through FixedValue,
// which raises what is wrong with it.
template <std::size_t CountSize, std::size_t Width>
struct FixedReader {
    std::size_t valueAt;
    std::size_t number;
    std::size_t columns = SIZE_MAX;  // the count the fields below are for
    // The smallest row that holds the mask and the value; SIZE_MAX when
    // the rows predate the column, so that the quick test fails.
    std::size_t minSize = 0;
    std::size_t maskBack = 0;  // the column's mask byte lies this far before the row's end
    std::uint8_t bit = 0;      // and this is its bit
    bool predates = false;

    // The value, or false where the quick test does not pass. Few values
    // live in the loop (the row loops keep theirs in registers).
    [[gnu::always_inline]] bool Quick(const std::uint8_t* row, std::size_t size, std::int64_t& value) {
        if (size >= CountSize) [[likely]] {
            const std::size_t count = CountSize == 1 ? row[0] : Le16(row);
            if (count != columns) [[unlikely]] {
                columns = count;
                const MaskPlace place = MaskPlaceOf<CountSize, Width>(count, number, valueAt);
                predates = number >= count;
                minSize = predates ? SIZE_MAX : place.minSize;
                maskBack = place.maskBack;
                bit = place.bit;
            }
            if (size >= minSize) [[likely]] {
                value = (row[size - maskBack] & bit) == 0 ? INT64_MIN : IntegerAt<Width>(row + valueAt);
                return true;
            }
            if (predates) {
                value = INT64_MIN;
                return true;
            }
        }
        return false;
    }

    [[gnu::always_inline]] std::int64_t Value(const std::uint8_t* row, std::size_t size, std::uint32_t page) {
        std::int64_t value;
        if (Quick(row, size, value)) [[likely]] return value;
        return FixedValue<CountSize, Width>(row, size, valueAt, number, page);
    }
};

// A fixed byte, 16-bit or 32-bit integer column as the kernels read it.
struct FixedInteger {
    std::size_t countSize;  // bytes of the row's column count
    std::size_t valueAt;    // the value's offset in the row
    std::size_t width;      // 1, 2 or 4 bytes
    std::size_t number;     // the column's bit in the null mask

    // FixedValue with this column's widths.
    std::int64_t Value(const std::uint8_t* row, std::size_t size, std::uint32_t page) const;
};

inline FixedInteger FixedOf(const ColumnDefinition& column, const Layout& layout) {
    return {layout.rowColumnCountSize, layout.rowColumnCountSize + column.fixedOffset,
            std::size_t{column.type == kInt32 ? 4u : column.type == kInt16 ? 2u : 1u}, column.number};
}

inline bool IsFixedInteger(const ColumnDefinition& column) {
    return column.IsFixed() && (column.type == kByte || column.type == kInt16 || column.type == kInt32);
}

// Calls kernel.template operator()<CountSize, Width>() with the widths of
// `fixed` as constants: the one place where a row loop is picked for a
// column, so that every loop has its widths in registers.
template <typename Kernel>
[[gnu::always_inline]] inline decltype(auto) WithWidths(const FixedInteger& fixed, Kernel&& kernel) {
    PELMORA_ASSERT(fixed.countSize == 1 || fixed.countSize == 2);
    PELMORA_ASSERT(fixed.width == 1 || fixed.width == 2 || fixed.width == 4);
    const bool one = fixed.countSize == 1;
    switch (fixed.width) {
    case 4: return one ? kernel.template operator()<1, 4>() : kernel.template operator()<2, 4>();
    case 2: return one ? kernel.template operator()<1, 2>() : kernel.template operator()<2, 2>();
    default: return one ? kernel.template operator()<1, 1>() : kernel.template operator()<2, 1>();
    }
}

inline std::int64_t FixedInteger::Value(const std::uint8_t* row, std::size_t size, std::uint32_t page) const {
    return WithWidths(*this, [&]<std::size_t CountSize, std::size_t Width>() {
        return FixedValue<CountSize, Width>(row, size, valueAt, number, page);
    });
}

// The row loop over rows `from` .. `rowCount` - 1 of a page, the maximum
// kept in `maximum`; a moved row goes to `moved(start, rowEnd)`, which
// returns false to stop the loop there (then false comes back). `end` is
// where the next row ends, as it was and as the loop leaves it.
template <std::size_t CountSize, std::size_t Width, typename Moved>
[[gnu::always_inline]] inline bool RowsMaximum(const std::uint8_t* page, std::size_t pageSize, std::size_t rowTable,
                                               std::size_t rowsStart, std::size_t from, std::size_t rowCount,
                                               std::size_t& end, std::size_t valueAt, std::size_t columnNumber,
                                               std::uint32_t number, std::int64_t& maximum, Moved&& moved) {
    PELMORA_ASSERT(rowTable + 2 * rowCount == rowsStart && rowsStart <= pageSize);
    PELMORA_ASSERT(from <= rowCount && end <= pageSize);
    const std::uint8_t* slots = page + rowTable;
    std::size_t rowsEnd = end;
    std::int64_t best = maximum;
    bool whole = true;
    FixedReader<CountSize, Width> reader{valueAt, columnNumber};
    for (std::size_t n = from; n < rowCount; ++n) {
        const std::uint16_t slot = Le16(slots + 2 * n);
        const std::size_t start = slot & DataPage::kOffsetMask;
        const std::size_t rowEnd = rowsEnd;
        rowsEnd = std::min(start, pageSize);
        if (slot & DataPage::kDeleted) continue;
        Require(start >= rowsStart && start < rowEnd, number, "data page: row outside the row area");
        if (slot & DataPage::kMoved) [[unlikely]] {
            if (!moved(start, rowEnd, best)) {
                whole = false;
                break;
            }
            continue;
        }
        best = std::max(best, reader.Value(page + start, rowEnd - start, number));
    }
    end = rowsEnd;
    maximum = best;
    return whole;
}

// QuietPageMaximum for a page whose rows all have one size, as in a table
// of fixed-size rows (nearly every page of the large files): row n starts
// `stride` bytes below row n - 1, the first ending at the page's end, so
// each slot need only be compared with where its row must start, and the
// rows' places and sizes hold once the first and the last do. False, with
// `maximum` untouched, at the first row that is not so (the caller then
// takes the row by row loop); `columns` and the rest as there.
template <std::size_t CountSize, std::size_t Width>
[[gnu::always_inline]] inline bool EvenRowsMaximum(const std::uint8_t* page, std::size_t pageSize, const std::uint8_t* slots,
                                                   std::size_t rowCount, std::size_t rowsStart, std::size_t columns,
                                                   std::size_t minSize, std::size_t maskBack, std::size_t valueAt,
                                                   std::uint8_t bit, std::int64_t& maximum) {
    PELMORA_ASSERT(rowCount != 0);  // QuietPageMaximum has a live row
    const std::size_t first = Le16(slots);
    const std::size_t stride = EvenStride(first, pageSize, rowsStart, rowCount, minSize);
    if (stride == 0) return false;
    std::int64_t best = INT64_MIN;
    std::size_t start = first;
    for (std::size_t n = 0; n < rowCount; ++n, start -= stride) {
        if (Le16(slots + 2 * n) != start) return false;
        const std::uint8_t* row = page + start;
        if ((CountSize == 1 ? row[0] : Le16(row)) != columns) return false;
        if (row[stride - maskBack] & bit) best = std::max(best, IntegerAt<Width>(row + valueAt));
    }
    maximum = best;
    return true;
}

// Moves `slot` past the deleted slots from it on, four at a time while
// four are left and all four are deleted; `end` becomes where the last of
// them puts the next row's end, as the row loops would leave it. The homes
// of moved rows hold long runs of them.
[[gnu::always_inline]] inline void PassDeletedFours(const std::uint8_t*& slot, const std::uint8_t* slotsEnd,
                                                    std::size_t pageSize, std::size_t& end) {
    for (; slotsEnd - slot >= 8; slot += 8) {
        const std::uint16_t last = Le16(slot + 6);
        if ((Le16(slot) & Le16(slot + 2) & Le16(slot + 4) & last & DataPage::kDeleted) == 0) break;
        end = std::min<std::size_t>(last & DataPage::kOffsetMask, pageSize);
    }
}

// The maximum over the rows of a page, in `maximum`, when none of them is
// moved, all have the column count of the first, and none would make
// RowsMaximum raise; else false, and the caller takes the full loop. The
// loop of every plain page, so it keeps to what fits in registers (no call
// in it): a row costs one compare each for its place, its size and its
// count, and where its mask byte lies follows from its end alone. Runs of
// deleted slots are passed four at a time.
template <std::size_t CountSize, std::size_t Width>
inline bool QuietPageMaximum(const std::uint8_t* page, std::size_t pageSize, std::size_t rowTable, std::size_t rowCount,
                      std::size_t valueAt, std::size_t columnNumber, std::int64_t& maximum) {
    PELMORA_ASSERT(rowTable + 2 * rowCount <= pageSize);
    const std::uint8_t* slot = page + rowTable;
    const std::uint8_t* const slotsEnd = slot + 2 * rowCount;
    const std::size_t rowsStart = rowTable + 2 * rowCount;
    // The fields of the first live row's count, as offsets from the page:
    // a row [start, end) passes when start >= rowsStart and start + minSize
    // <= end, its count is at start, its mask byte at end - maskBack, its
    // value at start + valueAt.
    std::size_t columns = 0, minSize = 0, maskBack = 0;
    std::uint8_t bit = 0;
    {
        std::size_t end = pageSize;
        const std::uint8_t* at = slot;
        PassDeletedFours(at, slotsEnd, pageSize, end);
        for (; at != slotsEnd && (Le16(at) & DataPage::kDeleted) != 0; at += 2)
            end = std::min<std::size_t>(Le16(at) & DataPage::kOffsetMask, pageSize);
        if (at == slotsEnd) {
            maximum = INT64_MIN;
            return true;
        }
        const std::size_t start = Le16(at) & DataPage::kOffsetMask;
        if ((Le16(at) & DataPage::kMoved) != 0 || start < rowsStart || start + CountSize > end) return false;
        columns = CountSize == 1 ? page[start] : Le16(page + start);
        if (columnNumber >= columns) return false;  // rows that predate the column
        const MaskPlace place = MaskPlaceOf<CountSize, Width>(columns, columnNumber, valueAt);
        minSize = place.minSize;
        maskBack = place.maskBack;
        bit = place.bit;
    }
    if (EvenRowsMaximum<CountSize, Width>(page, pageSize, slot, rowCount, rowsStart, columns, minSize, maskBack, valueAt,
                                          bit, maximum))
        return true;
    // The two bases as addresses: as pointers they may lie outside the page,
    // which only an address may; a row that passes has its bytes inside.
    const std::uintptr_t masks = reinterpret_cast<std::uintptr_t>(page) - maskBack;
    const std::uintptr_t values = reinterpret_cast<std::uintptr_t>(page) + valueAt;
    std::size_t rowsEnd = pageSize;
    std::int64_t best = INT64_MIN;
    while (slot != slotsEnd) {
        const std::size_t word = Le16(slot);
        slot += 2;
        const std::size_t start = word & DataPage::kOffsetMask;
        const std::size_t rowEnd = rowsEnd;
        rowsEnd = std::min(start, pageSize);
        if (word >= DataPage::kMoved) [[unlikely]] {
            if ((word & DataPage::kDeleted) == 0) return false;
            PassDeletedFours(slot, slotsEnd, pageSize, rowsEnd);
            continue;
        }
        if (start < rowsStart || start + minSize > rowEnd) return false;
        const std::size_t count = CountSize == 1 ? page[start] : Le16(page + start);
        if (count != columns) return false;
        if (*reinterpret_cast<const std::uint8_t*>(masks + rowEnd) & bit)
            best = std::max(best, IntegerAt<Width>(reinterpret_cast<const std::uint8_t*>(values + start)));
    }
    maximum = best;
    return true;
}

// What a helper counts of a data page of the table read ahead (its caller
// has checked the page's type and owner, and read its `rowCount`): the
// maximum over its rows when none is moved and nothing is damaged, else
// kUncounted, and the scan looks at it itself (and raises what is wrong
// there, in page order).
template <std::size_t CountSize, std::size_t Width>
inline std::int64_t CountPlainPage(const std::uint8_t* data, const Layout& layout, std::size_t rowCount,
                                   std::size_t valueAt, std::size_t columnNumber, std::uint32_t number,
                                   std::int64_t uncounted) {
    const std::size_t rowsStart = layout.pageRowTable + 2 * rowCount;
    if (rowsStart > layout.pageSize) return uncounted;
    std::int64_t maximum = INT64_MIN;
    if (QuietPageMaximum<CountSize, Width>(data, layout.pageSize, layout.pageRowTable, rowCount, valueAt,
                                           columnNumber, maximum))
        return maximum;
    try {
        std::size_t end = layout.pageSize;
        const bool whole = RowsMaximum<CountSize, Width>(data, layout.pageSize, layout.pageRowTable, rowsStart, 0,
                                                         rowCount, end, valueAt, columnNumber, number, maximum,
                                                         [](std::size_t, std::size_t, std::int64_t&) { return false; });
        return whole ? maximum : uncounted;
    } catch (...) {
        return uncounted;
    }
}

}  // namespace pelmora::jet
