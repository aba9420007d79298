// The pages a table owns, as its usage map marks them: an inline bitmap
// (type 0) or a list of bitmap pages (type 1). Pages come in ascending order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"

namespace pelmora::jet {

// The bytes of bytes[0, length) from the first that is not zero to the
// last: [first, end), empty (first == end) when all are zero.
struct NonZeroSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};
NonZeroSpan FindNonZeroSpan(const std::uint8_t* bytes, std::size_t length);

class UsageMap {
public:
    // `pointer` is the definition's used-pages row pointer.
    UsageMap(const PageFile& file, const Layout& layout, std::uint32_t pointer);
    // Not copied: what Next() reads points into the map's own bytes.
    UsageMap(const UsageMap&) = delete;
    UsageMap& operator=(const UsageMap&) = delete;

    // The next page marked; false after the last one.
    bool Next(std::uint32_t& page);

    // Whether the map marks `page`, for a map kept for such questions only
    // (it shares its state with Next()).
    bool Marks(std::uint32_t page);

private:
    // Bytes copied out of a page: in place up to kInPlace of them, as a
    // small table's map and the marked span of its bitmap page are (an
    // allocation for each of thousands of tables cost more than the
    // copy), on the heap beyond.
    class Copy {
    public:
        void Assign(const std::uint8_t* first, std::size_t size) {
            if (size <= kInPlace) {
                heap_.clear();
                std::copy(first, first + size, local_);
            } else {
                heap_.assign(first, first + size);
            }
            size_ = size;
        }
        const std::uint8_t* data() const { return heap_.empty() ? local_ : heap_.data(); }
        std::size_t size() const { return size_; }

    private:
        static constexpr std::size_t kInPlace = 128;
        std::uint8_t local_[kInPlace];
        PageBuffer heap_;
        std::size_t size_ = 0;
    };

    bool LoadBitmap(std::size_t entry);
    // The bitmap pages a reference map's list names, 4 bytes each after its
    // type byte.
    std::size_t Entries() const { return map_.size() < 1 ? 0 : (map_.size() - 1) / 4; }

    const PageFile& file_;
    const Layout& layout_;
    Copy map_;     // the map's row, copied out of its page
    Copy bitmap_;  // type 1: the marked span of the current entry's bitmap page
    std::uint32_t mapPage_ = 0;  // the page holding the map's row
    std::uint8_t type_ = 0;
    std::uint64_t firstPage_ = 0;      // page of bit 0 of the current bitmap
    const std::uint8_t* bits_ = nullptr;
    std::size_t bitCount_ = 0;
    std::size_t bit_ = 0;
    std::size_t entry_ = 0;  // type 1: the entry after the current one
    std::size_t loaded_ = SIZE_MAX;  // type 1, Marks(): the entry whose bitmap is loaded
};

}  // namespace pelmora::jet
