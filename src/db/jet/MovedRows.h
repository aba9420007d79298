// The moved-row resolver: the value of a moved row read where its pointer
// leads, for a queue of them at a time, whose pages are read in page order,
// in runs; a page read for them that the scan has not reached yet may be
// counted then (TakeOverCount), so that the scan skips it.
//
// What it takes from its callers (asserted in debug and sanitizer builds):
// - a queue's targets all carry a hop count of 1 to kMaxHops: a row reached
//   through more pointers than that is damage, raised when the next would
//   be followed;
// - Flush is given a buffer of kRunPages pages and the targets sorted by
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
    static constexpr std::uint32_t kRunPages = PageSource::kRunPages;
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

// The index past the targets on the page of targets[n], which are sorted
// from n to `end`: some thirty to a page, found in a few probes.
inline std::size_t PastPage(const MovedRow* targets, std::size_t n, std::size_t end) {
    const std::uint32_t page = PointerPage(targets[n].pointer);
    const auto on = [&](std::size_t k) { return PointerPage(targets[k].pointer) == page; };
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
    while (at < queued) {
        // A run of consecutive target pages, read at once; past[k]: the
        // end of the targets on page first + k.
        const std::uint32_t first = PointerPage(targets[at].pointer);
        std::size_t past[kRunPages];
        std::uint32_t count = 0;
        for (std::size_t n = at; count < kRunPages && n < queued && PointerPage(targets[n].pointer) == first + count;)
            past[count++] = n = PastPage(targets, n, queued);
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
