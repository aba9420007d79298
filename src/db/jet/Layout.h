// Where the fields of table definitions, data pages and rows lie in each
// format version. Jet 3 and Jet 4 differ in widths and offsets only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/jet/Header.h"

namespace pelmora::jet {

struct Layout {
    JetVersion version;
    std::uint32_t pageSize;

    // Every page starts with its type byte.
    static constexpr std::uint8_t kDataPage = 0x01;
    static constexpr std::uint8_t kDefinitionPage = 0x02;
    static constexpr std::uint8_t kUsageMapPage = 0x05;

    // Table definition (offsets from the start of the assembled definition).
    static constexpr std::size_t kNextDefinitionPage = 4;
    static constexpr std::size_t kContinuationHeader = 8;  // bytes skipped on continuation pages
    std::size_t rowCount;
    std::size_t counter;  // the AutoNumber counter: the last value handed out
    std::size_t variableColumnCount;
    std::size_t columnCount;
    std::size_t realIndexCount;
    std::size_t usedPages;
    std::size_t firstRealIndex;
    std::size_t realIndexSize;

    // One column block.
    std::size_t columnSize;
    static constexpr std::size_t kColumnType = 0;
    std::size_t columnNumber;
    std::size_t columnVariableIndex;
    std::size_t columnFlags;
    std::size_t columnFixedOffset;
    std::size_t columnLength;
    std::size_t nameLengthSize;  // 1 or 2 bytes before each column name

    // Data page.
    static constexpr std::size_t kOwnerPage = 4;
    std::size_t pageRowCount;
    std::size_t pageRowTable;

    // Row: the column count, then the fixed columns.
    std::size_t rowColumnCountSize;

    static const Layout& For(JetVersion version);
};

}  // namespace pelmora::jet
