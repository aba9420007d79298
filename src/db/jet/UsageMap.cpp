#include "db/jet/UsageMap.h"

#include <cstring>

#include "db/jet/DataPage.h"

namespace pelmora::jet {

namespace {
constexpr std::uint8_t kInlineMap = 0;
constexpr std::uint8_t kReferenceMap = 1;
constexpr std::size_t kInlineHeader = 5;      // type byte, first page
constexpr std::size_t kBitmapPageHeader = 4;  // type byte, 1, two unknown bytes
}  // namespace

UsageMap::UsageMap(const PageFile& file, const Layout& layout, std::uint32_t pointer)
    : file_(file), layout_(layout) {
    std::vector<std::uint8_t> page(layout.pageSize);
    file.ReadPage(PointerPage(pointer), page.data());
    mapPage_ = PointerPage(pointer);
    const std::uint32_t mapPage = PointerPage(pointer);
    const DataPage rows(Bytes(page.data(), page.size(), mapPage), layout);
    Require(page[0] == Layout::kDataPage, mapPage, "usage map: its row is not on a data page");
    const Bytes row = rows.Row(PointerRow(pointer));
    map_.assign(row.data(), row.data() + row.size());

    type_ = map_[0];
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
    bitmap_.resize(layout_.pageSize);
    file_.ReadPage(page, bitmap_.data());
    Require(bitmap_[0] == Layout::kUsageMapPage, page, "usage map: bitmap page of the wrong type");
    const std::size_t pagesPerBitmap = (layout_.pageSize - kBitmapPageHeader) * 8;
    firstPage_ = static_cast<std::uint64_t>(entry) * pagesPerBitmap;
    bits_ = bitmap_.data() + kBitmapPageHeader;
    bitCount_ = pagesPerBitmap;
    return true;
}

bool UsageMap::Marks(std::uint32_t page) {
    if (type_ == kReferenceMap) {
        const std::size_t pagesPerBitmap = (layout_.pageSize - kBitmapPageHeader) * 8;
        const std::size_t entry = page / pagesPerBitmap;
        if (entry != loaded_) {
            bitCount_ = 0;
            loaded_ = entry;
            if (1 + 4 * (entry + 1) > map_.size() || !LoadBitmap(entry)) return false;
        }
    }
    if (page < firstPage_ || page - firstPage_ >= bitCount_) return false;
    const std::size_t n = static_cast<std::size_t>(page - firstPage_);
    return (bits_[n / 8] >> (n % 8) & 1) != 0;
}

bool UsageMap::Next(std::uint32_t& page) {
    for (;;) {
        while (bit_ < bitCount_) {
            const std::size_t n = bit_++;
            if (n % 64 == 0 && n + 64 <= bitCount_) {
                // Eight bytes of unused pages at once: small tables' maps
                // are mostly empty.
                std::uint64_t word;
                std::memcpy(&word, bits_ + n / 8, sizeof word);
                if (word == 0) {
                    bit_ = n + 64;
                    continue;
                }
            }
            if (n % 8 == 0 && bits_[n / 8] == 0) {
                bit_ = n + 8;  // a whole byte of unused pages
                continue;
            }
            if ((bits_[n / 8] >> (n % 8) & 1) == 0) continue;
            const std::uint64_t marked = firstPage_ + n;
            if (marked >= file_.PageCount())
                Damaged(mapPage_, "usage map: marks page " + std::to_string(marked) + " past the end of the file");
            page = static_cast<std::uint32_t>(marked);
            return true;
        }
        if (type_ != kReferenceMap) return false;
        // Move on to the next bitmap page the list names.
        bitCount_ = 0;
        bit_ = 0;
        while (bitCount_ == 0) {
            if (1 + 4 * (entry_ + 1) > map_.size()) return false;
            LoadBitmap(entry_++);
        }
    }
}

}  // namespace pelmora::jet
