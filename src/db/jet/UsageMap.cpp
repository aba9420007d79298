#include "db/jet/UsageMap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "db/jet/DataPage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora::jet {

namespace {
constexpr std::uint8_t kInlineMap = 0;
constexpr std::uint8_t kReferenceMap = 1;
constexpr std::size_t kInlineHeader = 5;      // type byte, first page
constexpr std::size_t kBitmapPageHeader = 4;  // type byte, 1, two unknown bytes

// Whether the kZeroBlock bytes at `at` are all zero, with no branch
// inside: most of a small table's bitmap page is tested so.
constexpr std::size_t kZeroBlock = 128;
bool ZeroBlock(const std::uint8_t* at) {
#if defined(__SSE2__)
    const auto load = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3))),
                                     _mm_or_si128(_mm_or_si128(load(4), load(5)), _mm_or_si128(load(6), load(7))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kZeroBlock / 8; ++k) {
        std::uint64_t word;
        std::memcpy(&word, at + 8 * k, sizeof word);
        any |= word;
    }
    return any == 0;
#endif
}

bool ZeroWord(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word == 0;
}

}  // namespace

NonZeroSpan FindNonZeroSpan(const std::uint8_t* bytes, std::size_t length) {
    std::size_t from = 0;
    while (from + kZeroBlock <= length && ZeroBlock(bytes + from)) from += kZeroBlock;
    while (from + 8 <= length && ZeroWord(bytes + from)) from += 8;
    while (from < length && bytes[from] == 0) ++from;
    std::size_t to = length;
    while (to >= from + kZeroBlock && ZeroBlock(bytes + to - kZeroBlock)) to -= kZeroBlock;
    while (to >= from + 8 && ZeroWord(bytes + to - 8)) to -= 8;
    while (to > from && bytes[to - 1] == 0) --to;
    return {from, to};
}

UsageMap::UsageMap(const PageFile& file, const Layout& layout, std::uint32_t pointer)
    : file_(file), layout_(layout) {
    // The row is copied out before anything else is read.
    const Bytes page = file.ViewPage(PointerPage(pointer));
    mapPage_ = PointerPage(pointer);
    const std::uint32_t mapPage = PointerPage(pointer);
    const DataPage rows(page, layout);
    Require(page.U8(0) == Layout::kDataPage, mapPage, "usage map: its row is not on a data page");
    const Bytes row = rows.Row(PointerRow(pointer));
    map_.Assign(row.data(), row.size());

    type_ = map_.data()[0];
    if (type_ == kInlineMap) {
        Require(map_.size() >= kInlineHeader, mapPage, "usage map: inline map shorter than its header");
        firstPage_ = Bytes(map_.data(), map_.size(), mapPage).U32(1);
        bits_ = map_.data() + kInlineHeader;
        bitCount_ = (map_.size() - kInlineHeader) * 8;
    } else {
        if (type_ != kReferenceMap) Damaged(mapPage, "usage map: unknown map type " + std::to_string(type_));
        entry_ = 0;
    }
}

bool UsageMap::LoadBitmap(std::size_t entry) {
    const Bytes map(map_.data(), map_.size(), mapPage_);
    const std::uint32_t page = map.U32(1 + 4 * entry);
    if (page == 0) return false;
    const Bytes view = file_.ViewPage(page);
    Require(view.U8(0) == Layout::kUsageMapPage, page, "usage map: bitmap page of the wrong type");
    const std::size_t pagesPerBitmap = (layout_.pageSize - kBitmapPageHeader) * 8;
    // Only the bytes from the first marked page to the last are kept: a
    // small table's bitmap pages are nearly all zeros.
    const std::uint8_t* bits = view.data() + kBitmapPageHeader;
    const NonZeroSpan span = FindNonZeroSpan(bits, view.size() - kBitmapPageHeader);
    bitmap_.Assign(bits + span.first, span.end - span.first);
    firstPage_ = static_cast<std::uint64_t>(entry) * pagesPerBitmap + 8 * span.first;
    bits_ = bitmap_.data();
    bitCount_ = bitmap_.size() * 8;
    return true;
}

bool UsageMap::Marks(std::uint32_t page) {
    if (type_ == kReferenceMap) {
        const std::size_t pagesPerBitmap = (layout_.pageSize - kBitmapPageHeader) * 8;
        const std::size_t entry = page / pagesPerBitmap;
        if (entry != loaded_) {
            bitCount_ = 0;
            loaded_ = entry;
            if (entry >= Entries() || !LoadBitmap(entry)) return false;
        }
    }
    if (page < firstPage_ || page - firstPage_ >= bitCount_) return false;
    const std::size_t n = static_cast<std::size_t>(page - firstPage_);
    return (bits_[n / 8] >> (n % 8) & 1) != 0;
}

bool UsageMap::Next(std::uint32_t& page) {
    for (;;) {
        while (bit_ < bitCount_) {
            // A word of the map at a time: small tables' maps are mostly
            // empty. The bits from bit_ to the end of its word (or of the map).
            if (bit_ % 64 == 0 && std::endian::native == std::endian::little) {
                // Runs of empty words, as in the bitmap page of a small table, at full speed.
                std::size_t word = bit_ / 64;
                const std::size_t fullWords = bitCount_ / 64;
                std::uint64_t value = 0;
                while (word < fullWords && (std::memcpy(&value, bits_ + 8 * word, 8), value == 0)) ++word;
                if (word * 64 != bit_) {
                    bit_ = word * 64;
                    continue;
                }
            }
            const std::size_t n = bit_;
            const std::size_t byte = n / 8;
            const std::size_t bytes = std::min<std::size_t>(8, (bitCount_ + 7) / 8 - byte);
            std::uint64_t word = 0;
            if (bytes == 8 && std::endian::native == std::endian::little) {
                std::memcpy(&word, bits_ + byte, sizeof word);
            } else {
                for (std::size_t k = 0; k < bytes; ++k) word |= std::uint64_t{bits_[byte + k]} << (8 * k);
            }
            word >>= n % 8;
            const std::size_t span = bytes * 8 - n % 8;  // bits in `word` from n on
            if (span < 64) word &= (std::uint64_t{1} << span) - 1;
            if (word == 0) {
                bit_ = n + span;
                continue;
            }
            const std::size_t found = n + static_cast<std::size_t>(std::countr_zero(word));
            if (found >= bitCount_) {
                bit_ = bitCount_;
                continue;
            }
            bit_ = found + 1;
            const std::uint64_t marked = firstPage_ + found;
            if (marked >= file_.PageCount())
                Damaged(mapPage_, "usage map: marks page " + std::to_string(marked) + " past the end of the file");
            page = static_cast<std::uint32_t>(marked);
            return true;
        }
        if (type_ != kReferenceMap) return false;
        // Move on to the next bitmap page the list names.
        bitCount_ = 0;
        bit_ = 0;
        const std::size_t entries = Entries();
        const auto names = [&](std::size_t entry) {
            std::uint32_t listed;  // zero or not in either byte order
            std::memcpy(&listed, map_.data() + 1 + 4 * entry, sizeof listed);
            return listed != 0;
        };
        while (bitCount_ == 0) {
            // Most entries of a small table's list name no page (0): passed
            // over here, without a call each.
            std::size_t entry = entry_;
            while (entry < entries && !names(entry)) ++entry;
            entry_ = entry;
            if (entry_ >= entries) return false;
            LoadBitmap(entry_++);
        }
    }
}

}  // namespace pelmora::jet
