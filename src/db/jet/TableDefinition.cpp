#include "db/jet/TableDefinition.h"

#include <algorithm>

#include "db/jet/Bytes.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

// A definition is a few pages even for the widest table (255 columns, 32
// indexes); a chain longer than this is damage, and so is one that loops.
constexpr std::size_t kMaxDefinitionPages = 64;

std::vector<std::uint8_t> ReadDefinitionPages(const PageFile& file, const Layout& layout, std::uint32_t page) {
    std::vector<std::uint8_t> definition(layout.pageSize);
    file.ReadPage(page, definition.data());
    Require(definition[0] == Layout::kDefinitionPage);

    std::vector<std::uint32_t> visited{page};
    std::vector<std::uint8_t> next(layout.pageSize);
    std::uint32_t nextPage = Bytes(definition.data(), definition.size()).U32(Layout::kNextDefinitionPage);
    while (nextPage != 0) {
        Require(visited.size() < kMaxDefinitionPages);
        Require(std::find(visited.begin(), visited.end(), nextPage) == visited.end());
        visited.push_back(nextPage);
        file.ReadPage(nextPage, next.data());
        Require(next[0] == Layout::kDefinitionPage);
        definition.insert(definition.end(), next.begin() + Layout::kContinuationHeader, next.end());
        nextPage = Bytes(next.data(), next.size()).U32(Layout::kNextDefinitionPage);
    }
    return definition;
}

}  // namespace

const ColumnDefinition* TableDefinition::Find(const std::string& name) const {
    for (const ColumnDefinition& column : columns)
        if (SameName(column.name, name)) return &column;
    return nullptr;
}

TableDefinition ReadTableDefinition(const PageFile& file, const Layout& layout, std::uint32_t page) {
    const std::vector<std::uint8_t> buffer = ReadDefinitionPages(file, layout, page);
    const Bytes bytes(buffer.data(), buffer.size());

    TableDefinition table;
    table.page = page;
    table.rowCount = bytes.U32(layout.rowCount);
    table.counter = bytes.I32(layout.counter);
    table.usageMap = bytes.U32(layout.usedPages);
    const std::uint16_t columnCount = bytes.U16(layout.columnCount);
    const std::uint32_t realIndexCount = bytes.U32(layout.realIndexCount);
    Require(realIndexCount <= 1000);  // Jet allows 32 indexes per table

    std::size_t at = layout.firstRealIndex + static_cast<std::size_t>(realIndexCount) * layout.realIndexSize;
    table.columns.resize(columnCount);
    for (ColumnDefinition& column : table.columns) {
        const Bytes block = bytes.Slice(at, layout.columnSize);
        column.type = block.U8(Layout::kColumnType);
        column.number = block.U16(layout.columnNumber);
        column.variableIndex = block.U16(layout.columnVariableIndex);
        column.flags = block.U8(layout.columnFlags);
        column.fixedOffset = block.U16(layout.columnFixedOffset);
        column.length = block.U16(layout.columnLength);
        at += layout.columnSize;
    }
    for (ColumnDefinition& column : table.columns) {
        const std::size_t length = layout.nameLengthSize == 1 ? bytes.U8(at) : bytes.U16(at);
        at += layout.nameLengthSize;
        column.name = DecodeText(bytes.Slice(at, length), layout.text);
        at += length;
    }
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const ColumnDefinition& a, const ColumnDefinition& b) { return a.number < b.number; });
    return table;
}

std::int32_t ReadCounter(const PageFile& file, const Layout& layout, std::uint32_t page) {
    std::vector<std::uint8_t> buffer(layout.pageSize);
    file.ReadPage(page, buffer.data());
    Require(buffer[0] == Layout::kDefinitionPage);
    return Bytes(buffer.data(), buffer.size()).I32(layout.counter);
}

}  // namespace pelmora::jet
