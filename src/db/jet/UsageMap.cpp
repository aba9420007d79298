#include "db/jet/UsageMap.h"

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
    const DataPage rows(Bytes(page.data(), page.size()), layout);
    Require(page[0] == Layout::kDataPage);
    const Bytes row = rows.Row(PointerRow(pointer));
    map_.assign(row.data(), row.data() + row.size());

    type_ = map_[0];
    if (type_ == kInlineMap) {
        Require(map_.size() >= kInlineHeader);
        firstPage_ = Bytes(map_.data(), map_.size()).U32(1);
        bits_ = map_.data() + kInlineHeader;
        bitCount_ = (map_.size() - kInlineHeader) * 8;
    } else {
        Require(type_ == kReferenceMap);
        entry_ = 0;
    }
}

bool UsageMap::LoadBitmap(std::size_t entry) {
    const Bytes map(map_.data(), map_.size());
    const std::uint32_t page = map.U32(1 + 4 * entry);
    if (page == 0) return false;
    bitmap_.resize(layout_.pageSize);
    file_.ReadPage(page, bitmap_.data());
    Require(bitmap_[0] == Layout::kUsageMapPage);
    const std::size_t pagesPerBitmap = (layout_.pageSize - kBitmapPageHeader) * 8;
    firstPage_ = static_cast<std::uint64_t>(entry) * pagesPerBitmap;
    bits_ = bitmap_.data() + kBitmapPageHeader;
    bitCount_ = pagesPerBitmap;
    return true;
}

bool UsageMap::Next(std::uint32_t& page) {
    for (;;) {
        while (bit_ < bitCount_) {
            const std::size_t n = bit_++;
            if (n % 8 == 0 && bits_[n / 8] == 0) {
                bit_ = n + 8;  // a whole byte of unused pages
                continue;
            }
            if ((bits_[n / 8] >> (n % 8) & 1) == 0) continue;
            const std::uint64_t marked = firstPage_ + n;
            Require(marked < file_.PageCount());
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
