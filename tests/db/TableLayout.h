// The user table whose definition is page 29 in the Jet 4 fixtures that
// tests damage, or move rows of, by hand (scenarios/clean-v2000.mdb,
// real/no-password-v2000.mdb): where it keeps its parts, found in the
// file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::test {

inline constexpr std::uint32_t kTablePage = 29;

struct TableLayout {
    std::size_t definition;   // file offset of its definition page
    std::size_t usageMapRow;  // file offset of its usage map's row
    std::size_t dataPage;     // file offset of its one data page
};

inline TableLayout Locate(const std::vector<unsigned char>& bytes) {
    constexpr std::size_t kPage = 4096;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    TableLayout parts{};
    parts.definition = kTablePage * kPage;
    EXPECT_EQ(bytes[parts.definition], 0x02);
    const std::uint32_t map = u32(parts.definition + 55);
    const std::size_t mapPage = (map >> 8) * kPage;
    parts.usageMapRow = mapPage + (u16(mapPage + 14 + 2 * (map & 0xFF)) & 0x1FFF);
    for (std::size_t page = 0; page < bytes.size(); page += kPage)
        if (bytes[page] == 0x01 && u32(page + 4) == kTablePage) parts.dataPage = page;
    EXPECT_NE(parts.dataPage, 0u);
    return parts;
}

}  // namespace pelmora::test
