// A table definition (TDEF): row count, AutoNumber counter, columns and the
// usage map of the table's data pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"

namespace pelmora::jet {

// Jet column type codes.
enum ColumnType : std::uint8_t {
    kBoolean = 0x01,
    kByte = 0x02,
    kInt16 = 0x03,
    kInt32 = 0x04,
    kCurrency = 0x05,
    kSingle = 0x06,
    kDouble = 0x07,
    kDateTime = 0x08,
    kBinary = 0x09,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
    kGuid = 0x0F,
    kNumeric = 0x10,
    kComplex = 0x12,
    kInt64 = 0x13,
};

struct ColumnDefinition {
    static constexpr std::uint8_t kFixed = 0x01;
    static constexpr std::uint8_t kLongAutoNumber = 0x04;
    static constexpr std::uint8_t kGuidAutoNumber = 0x40;

    std::string name;  // UTF-8
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint16_t number = 0;         // its bit in a row's null mask
    std::uint16_t variableIndex = 0;  // its entry in a row's variable-column table
    std::uint16_t fixedOffset = 0;    // its place among a row's fixed columns
    std::uint16_t length = 0;

    bool IsFixed() const { return flags & kFixed; }
    // A complex column (attachments, multi-valued fields) carries flag 0x04
    // too, for its hidden flat table's key, but hands out no values itself.
    bool IsLongAutoNumber() const { return (flags & kLongAutoNumber) && type != kComplex; }
    bool IsAutoNumber() const { return IsLongAutoNumber() || (flags & kGuidAutoNumber); }
};

struct TableDefinition {
    std::uint32_t page = 0;
    std::uint32_t rowCount = 0;
    std::int32_t counter = 0;
    std::uint32_t usageMap = 0;  // row pointer: page << 8 | row
    std::vector<ColumnDefinition> columns;  // in column-number order

    const ColumnDefinition* Find(const std::string& name) const;
    // The column the seed pass checks: the first AutoNumber one, or null.
    const ColumnDefinition* FirstAutoNumber() const;
};

// Reads the definition starting at `page`, following its continuation pages.
// Raises FormatError for anything that does not hold together.
TableDefinition ReadTableDefinition(const PageFile& file, const Layout& layout, std::uint32_t page);

// The counter alone, read afresh from the definition's first page.
std::int32_t ReadCounter(const PageFile& file, const Layout& layout, std::uint32_t page);

}  // namespace pelmora::jet
