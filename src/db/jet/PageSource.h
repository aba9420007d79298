// The page source of a scan: the pages the table's usage map marks, in map
// order, gathered into runs of consecutive pages that one read takes, and
// without the pages already counted for moved rows (taken over).
//
// What holds, and is asserted in debug and sanitizer builds: a run is 1 to
// kRunPages consecutive marked pages, none of them taken over when it was
// gathered, and each marked page is handed out at most once. `before(page)`
// is called for every page before it may join a run, so that whoever may
// still count it for moved rows (a flush in flight) does so first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Assert.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/UsageMap.h"
#include "platform/FileIo.h"

namespace pelmora::jet {

// Where a reader ahead of a scan takes the runs from: the table's map, in
// page order. False when there is none left; raises what is wrong with the
// map.
class RunSource {
public:
    virtual bool NextRun(std::uint32_t& first, std::uint32_t& count) = 0;

protected:
    ~RunSource() = default;
};

class PageSource {
public:
    // The most pages a run holds, read at once: the scan's, the helpers'
    // and the moved rows' buffers are all of this many pages. 128 KB reads,
    // as a copy makes: fewer system calls and page look-ups than smaller
    // ones, and still in a core's cache.
    static constexpr std::uint32_t kRunPages = 32;
    static_assert(kRunPages * 4096 <= platform::kReadOnceMaxBytes, "a run of 4 KB pages is read once at once");

    // The pages of the map at `usageMap` (a row pointer) in `file`; raises
    // FormatError for a map that does not hold together.
    PageSource(const PageFile& file, const Layout& layout, std::uint32_t usageMap)
        : pages_(file, layout, usageMap), pageCount_(file.PageCount()) {}

    // The next run: false when the map has no page left.
    template <typename Before>
    bool NextRun(std::uint32_t& first, std::uint32_t& count, Before&& before) {
        const auto nextMarked = [&](std::uint32_t& page) {
            while (pages_.Next(page)) {
                before(page);
                if (!IsTakenOver(page)) return true;
            }
            return false;
        };
        if (havePending_) before(pending_);
        const bool pending = havePending_ && !IsTakenOver(pending_);
        havePending_ = false;
        if (pending) first = pending_;
        else if (!nextMarked(first)) return false;
        count = 1;
        std::uint32_t page;
        while (count < kRunPages && nextMarked(page)) {
            if (page != first + count) {
                pending_ = page;
                havePending_ = true;
                break;
            }
            ++count;
        }
        PELMORA_ASSERT(count >= 1 && count <= kRunPages && first + (count - 1) >= first);
        return true;
    }

    // The page was counted for moved rows: it is left out of the runs after.
    void MarkTakenOver(std::uint32_t page) {
        PELMORA_ASSERT(page < pageCount_);
        if (takenOver_.empty()) takenOver_.resize(pageCount_ / 64 + 1);
        takenOver_[page / 64] |= std::uint64_t{1} << (page % 64);
    }
    bool IsTakenOver(std::uint32_t page) const {
        return !takenOver_.empty() && (takenOver_[page / 64] >> (page % 64) & 1) != 0;
    }

private:
    UsageMap pages_;
    std::uint32_t pageCount_;
    bool havePending_ = false;
    std::uint32_t pending_ = 0;  // taken from the map, not yet in a run
    std::vector<std::uint64_t> takenOver_;  // one bit per page of the file
};

}  // namespace pelmora::jet
