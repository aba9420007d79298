// The moved-row resolver: the value of a moved row read where its pointer
// leads, for a queue of them at a time, whose pages are read in page order,
// in runs; a page read for them that the scan has not reached yet may be
// counted then (TakeOverCount), so that the scan skips it.
//
// What it takes from its callers (asserted in debug and sanitizer builds):
// - a queue's targets all carry a hop count of 1 to kMaxHops: a row reached
//   through more pointers than that is damage, raised when the next would
//   be followed;
// - Flush is given a buffer of PageSource::kRunPages pages (the most it
//   reads at once: the scan's runs) and the targets sorted by
//   pointer when `sorted` says so; it leaves the rows moved again at the
//   queue's start (`waiting` of them) for the next flush, and touches no
//   other state than what it is given, so that a helper can run it.
// Every pointer and slot taken from a page is checked before it is used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/Assert.h"
#include "db/jet/Bytes.h"
#include "db/jet/DataPage.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/PageMaximum.h"
#include "db/jet/PageSource.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/UsageMap.h"

namespace pelmora::jet {

// A moved row still to be read where its pointer leads.
struct MovedRow {
    std::uint32_t pointer;
    std::uint32_t hops;  // pointers followed to get here
};

class MovedRows {
public:
    // A row moved more than once leaves a short chain; a long one is damage.
    static constexpr std::uint32_t kMaxHops = 8;
    // The damage of a chain longer than that, met on `page`.
    [[noreturn]] static void ChainTooLong(std::uint32_t page);
    // Below every 32-bit value, so no flag is needed for "none yet".
    static constexpr std::int64_t kNone = INT64_MIN;

    // For the table whose definition is at `definitionPage` and whose map
    // is at `usageMap`.
    MovedRows(const Layout& layout, std::uint32_t definitionPage, std::uint32_t usageMap)
        : layout_(layout), definitionPage_(definitionPage), usageMap_(usageMap) {}

    // The target's row on `page`, or, when it moved again, kNone and the next
    // pointer stored at targets[waiting++].
    std::int64_t Resolve(const ColumnDefinition& column, MovedRow* targets, MovedRow target, const DataPage& page,
                         std::size_t& waiting) const;
    // Resolves targets[at .. stop), which lie on `page`, moving `at` to
    // stop: the flush's loop, kept tight for a million moved rows.
    std::int64_t ResolveOnPage(const ColumnDefinition& column, MovedRow* targets, Bytes bytes, const DataPage& page,
                               std::size_t& at, std::size_t stop, std::size_t& waiting) const;
    // The flush of targets[0 .. queued): their pages are read with `read`
    // in runs and the targets resolved; the rows moved again are left at
    // targets[0 .. waiting). A page the scan has not read yet (mayTake) is
    // counted here when it can be, and named to `taken`.
    template <typename Read, typename MayTake, typename Taken>
    std::int64_t Flush(const ColumnDefinition& column, const PageFile& file, Read&& read, MovedRow* targets,
                       std::size_t queued, bool sorted, std::uint8_t* buffer, std::optional<UsageMap>& marks,
                       MayTake&& mayTake, Taken&& taken, std::size_t& waiting) const;
    // The maximum of a page read for moved rows, counted for the scan, or
    // none when the scan is to read it itself.
    std::optional<std::int64_t> TakeOverCount(const ColumnDefinition& column, Bytes bytes, const DataPage& page,
                                              const PageFile& file, std::optional<UsageMap>& marks) const;

private:
    template <std::size_t CountSize, std::size_t Width>
    std::int64_t ResolveOnPageOf(const ColumnDefinition& column, MovedRow* targets, Bytes bytes, const DataPage& page,
                                 std::size_t& at, std::size_t stop, std::size_t& waiting) const;
    template <std::size_t CountSize, std::size_t Width>
    std::int64_t PageMaximumAlone(const ColumnDefinition& column, Bytes bytes, const DataPage& page) const;

    const Layout& layout_;
    std::uint32_t definitionPage_;
    std::uint32_t usageMap_;
};

// Queues the pointers of the moved rows from row `from` of a page on, up
// to row `last` at most, at `next`; stops at the first row that is not
// moved (a plain or deleted one), or lies outside the row area (from
// `rowsStart` to `end`, where the row before starts), or is too short for
// a pointer. The row it stopped at comes back, and `end` becomes where the
// last row queued starts. The loop of a page of a table whose rows all
// grew, kept apart from the row loop so that it keeps little in hand.
inline std::size_t QueueLeadingMoved(const std::uint8_t* page, const std::uint8_t* slots, std::size_t rowsStart,
                                     std::size_t from, std::size_t last, std::size_t& end, MovedRow*& next) {
    // The slot with its offset and the moved flag, the deleted one too: a
    // moved row's lies in [low, high - 4], where `low` is the row area's
    // start and `high` the row before's, and neither a plain nor a deleted
    // one's does.
    constexpr std::uint16_t kFlagged = DataPage::kDeleted | DataPage::kMoved | DataPage::kOffsetMask;
    const std::size_t low = std::size_t{DataPage::kMoved} + rowsStart;
    std::size_t high = std::size_t{DataPage::kMoved} + end;
    MovedRow* to = next;
    std::size_t previous = 0;  // the size of the row before
    for (; from < last; ++from) {
        const std::size_t flagged = Le16(slots + 2 * from) & kFlagged;
        if (flagged < low || flagged + 4 > high) break;
        *to++ = {Le32(page + (flagged - DataPage::kMoved)), 1};
        const std::size_t stride = high - flagged;
        high = flagged;
        // After two rows of one size, the rows that follow are taken to be
        // of that size too, as the pointers of rows of a fixed size are:
        // four slots at a time are compared with where such rows start, as
        // lanes of a word (each at or above `low`, so none borrows from the
        // next), and then each row lies in the row area and holds a pointer.
        if (stride == previous) {
            constexpr std::uint64_t kFlaggedLanes = kSlotLanes * kFlagged;
            while (last - from > 4 && high >= low + 4 * stride &&
                   (LoadLittleEndian<std::uint64_t>(slots + 2 * (from + 1)) & kFlaggedLanes) ==
                       FourStartsDown(high - stride, stride)) {
                const std::uint8_t* row = page + (high - DataPage::kMoved);
                to[0] = {Le32(row - stride), 1};
                to[1] = {Le32(row - 2 * stride), 1};
                to[2] = {Le32(row - 3 * stride), 1};
                to[3] = {Le32(row - 4 * stride), 1};
                to += 4;
                from += 4;
                high -= 4 * stride;
            }
        }
        previous = stride;
    }
    next = to;
    end = high - DataPage::kMoved;
    return from;
}

// The index past the targets on the page of targets[n], which are sorted
// from n to `end`: some thirty to a page, found in a few probes. The
// homes of rows that grew alike hold as many each, so `likely` of them,
// as the page before held, are tried first: two loads that do not wait
// for each other, where each probe of the search waits for the one before.
inline std::size_t PastPage(const MovedRow* targets, std::size_t n, std::size_t end, std::size_t likely = 0) {
    const std::uint32_t page = PointerPage(targets[n].pointer);
    const auto on = [&](std::size_t k) { return PointerPage(targets[k].pointer) == page; };
    if (likely != 0 && likely <= end - n && on(n + likely - 1) && (likely == end - n || !on(n + likely)))
        return n + likely;
    std::size_t lo = n, step = 1;  // lo is on the page
    while (lo + step < end && on(lo + step)) {
        lo += step;
        step *= 2;
    }
    std::size_t hi = std::min(lo + step, end);  // past the page, or the end
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (on(mid) ? lo : hi) = mid;
    }
    return hi;
}

// The targets on a page of rows of one size, as the new homes of rows that
// all grew alike are, every one of them a target: row n starts `stride`
// bytes below row n - 1, the first ending at the page's end. Once the slots
// up to the last target's row are seen to say so, and the first row's
// count shows where mask and value lie in a row of that size, a target
// costs a compare of its row, its slot's moved flag and its count. It reads
// a target as ResolveOnPage's row by row test would, and stops at any
// target that is not so, which that test then takes (and raises what is
// wrong with it).
template <std::size_t CountSize, std::size_t Width>
class EvenHomes {
public:
    // For targets[at .. stop) on `page`, sorted (any other order only
    // leaves more to the row by row test); the page's row table fits it.
    // None is taken when the page is not so, or when the targets are too
    // few for the slots this reads.
    EvenHomes(const std::uint8_t* page, std::size_t pageSize, std::size_t rowTable, std::size_t rowCount,
              std::size_t valueAt, std::size_t columnNumber, const MovedRow* targets, std::size_t at,
              std::size_t stop)
        : page_(page), slots_(page + rowTable), valueAt_(valueAt) {
        const std::size_t rowsStart = rowTable + 2 * rowCount;
        PELMORA_ASSERT(rowsStart <= pageSize && at <= stop);
        if (at == stop) return;
        const std::size_t lastRow = PointerRow(targets[stop - 1].pointer);
        const std::size_t extent = std::min(rowCount, lastRow + 1);
        // A slot read per target at least, or the row by row test is cheaper.
        if (extent == 0 || stop - at < extent / 2) return;
        const std::size_t first = Le16(slots_) & DataPage::kOffsetMask;
        // The first row's count, which tells how large every row must be.
        if (first >= pageSize || first < rowsStart || pageSize - first < CountSize) return;
        columns_ = CountSize == 1 ? page[first] : Le16(page + first);
        if (columnNumber >= columns_) return;  // rows that predate the column
        const MaskPlace place = MaskPlaceOf<CountSize, Width>(columns_, columnNumber, valueAt);
        // Every row up to the extent's lies inside the row area.
        const std::size_t stride = EvenStride(first, pageSize, rowsStart, extent, place.minSize);
        if (stride == 0) return;
        // The slots four at a time: every lane's start lies in the row area.
        constexpr std::uint64_t kOffsets = kSlotLanes * DataPage::kOffsetMask;
        std::size_t rows = 0;
        for (std::uint64_t starts = FourStartsDown(first, stride); rows + 4 <= extent;
             rows += 4, starts -= 4 * stride * kSlotLanes)
            if ((LoadLittleEndian<std::uint64_t>(slots_ + 2 * rows) & kOffsets) != starts) break;
        for (std::size_t start = first - rows * stride; rows < extent; ++rows, start -= stride)
            if ((Le16(slots_ + 2 * rows) & DataPage::kOffsetMask) != start) break;
        rows_ = rows;
        maskAt_ = stride - place.maskBack;
        bit_ = place.bit;
    }

    // Takes targets[n ..) into `maximum` up to the first it cannot take,
    // whose index comes back (`stop` when it took them all).
    [[gnu::always_inline]] std::size_t Take(const MovedRow* targets, std::size_t n, std::size_t stop,
                                            std::int64_t& maximum) const {
        std::int64_t best = maximum;
        for (; n < stop; ++n) {
            const std::size_t row = PointerRow(targets[n].pointer);
            if (row >= rows_) break;
            const std::uint16_t slot = Le16(slots_ + 2 * row);
            if (slot & DataPage::kMoved) break;
            const std::uint8_t* at = page_ + (slot & DataPage::kOffsetMask);
            if ((CountSize == 1 ? at[0] : Le16(at)) != columns_) break;
            if (at[maskAt_] & bit_) best = std::max(best, IntegerAt<Width>(at + valueAt_));
        }
        maximum = best;
        return n;
    }

private:
    const std::uint8_t* page_;
    const std::uint8_t* slots_;
    std::size_t valueAt_;
    std::size_t rows_ = 0;  // targets on rows below it may be taken
    std::size_t columns_ = 0;
    std::size_t maskAt_ = 0;  // the column's mask byte, from a row's start
    std::uint8_t bit_ = 0;
};

template <typename Read, typename MayTake, typename Taken>
std::int64_t MovedRows::Flush(const ColumnDefinition& column, const PageFile& file, Read&& read,
                                   MovedRow* targets, std::size_t queued, bool sorted, std::uint8_t* buffer,
                                   std::optional<UsageMap>& marks, MayTake&& mayTake, Taken&& taken,
                                   std::size_t& waiting) const {
    // Rows moved in order, as a table that grew row by row has them, need no sorting.
    const auto byPointer = [](const MovedRow& a, const MovedRow& b) { return a.pointer < b.pointer; };
    PELMORA_ASSERT(!sorted || std::is_sorted(targets, targets + queued, byPointer));
    if (!sorted) std::sort(targets, targets + queued, byPointer);
    std::int64_t maximum = kNone;
    waiting = 0;  // chains found on the way, for the next flush
    std::size_t at = 0;
    std::size_t onPage = 0;  // targets on the page before
    while (at < queued) {
        // A run of consecutive target pages, read at once; past[k]: the
        // end of the targets on page first + k.
        const std::uint32_t first = PointerPage(targets[at].pointer);
        std::size_t past[PageSource::kRunPages];
        std::uint32_t count = 0;
        for (std::size_t n = at; count < PageSource::kRunPages && n < queued && PointerPage(targets[n].pointer) == first + count;) {
            const std::size_t from = n;
            past[count++] = n = PastPage(targets, n, queued, onPage);
            onPage = n - from;
        }
        read(first, count, buffer);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t number = first + k;
            const Bytes bytes(buffer + static_cast<std::size_t>(k) * layout_.pageSize, layout_.pageSize, number);
            const DataPage page(bytes, layout_);
            Require(page.IsDataOf(definitionPage_), number, "moved row: its new place is no data page of the table");
            maximum = std::max(maximum, ResolveOnPage(column, targets, bytes, page, at, past[k], waiting));
            if (mayTake(number)) {
                if (const auto counted = TakeOverCount(column, bytes, page, file, marks)) {
                    taken(number);
                    maximum = std::max(maximum, *counted);
                }
            }
        }
    }
    return maximum;
}

}  // namespace pelmora::jet
