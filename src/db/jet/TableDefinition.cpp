#include "db/jet/TableDefinition.h"

#include <algorithm>

#include "db/jet/Bytes.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

// A definition is a few pages even for the widest table (255 columns, 32
// indexes); a chain longer than this is damage, and so is one that loops.
constexpr std::size_t kMaxDefinitionPages = 64;

PageBuffer ReadDefinitionPages(const PageFile& file, const Layout& layout, std::uint32_t page) {
    PageBuffer definition(layout.pageSize);
    file.ReadPage(page, definition.data());
    if (definition[0] != Layout::kDefinitionPage)
        Damaged(page, "table definition: page of type " + std::to_string(definition[0]) + ", not a definition");

    std::vector<std::uint32_t> visited{page};
    PageBuffer next;
    std::uint32_t nextPage = Bytes(definition.data(), definition.size(), page).U32(Layout::kNextDefinitionPage);
    while (nextPage != 0) {
        Require(visited.size() < kMaxDefinitionPages, page, "table definition: continues over too many pages");
        if (std::find(visited.begin(), visited.end(), nextPage) != visited.end())
            Damaged(page, "table definition: continues on page " + std::to_string(nextPage) + " a second time");
        visited.push_back(nextPage);
        next.resize(layout.pageSize);
        file.ReadPage(nextPage, next.data());
        if (next[0] != Layout::kDefinitionPage)
            Damaged(nextPage, "table definition " + std::to_string(page) + ": continuation page of type " +
                                  std::to_string(next[0]));
        definition.insert(definition.end(), next.begin() + Layout::kContinuationHeader, next.end());
        nextPage = Bytes(next.data(), next.size(), nextPage).U32(Layout::kNextDefinitionPage);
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
    const PageBuffer buffer = ReadDefinitionPages(file, layout, page);
    const Bytes bytes(buffer.data(), buffer.size(), page);

    TableDefinition table;
    table.page = page;
    table.rowCount = bytes.U32(layout.rowCount);
    table.counter = bytes.I32(layout.counter);
    table.usageMap = bytes.U32(layout.usedPages);
    const std::uint16_t columnCount = bytes.U16(layout.columnCount);
    const std::uint32_t realIndexCount = bytes.U32(layout.realIndexCount);
    // Jet allows 32 indexes per table.
    if (realIndexCount > 1000)
        Damaged(page, "table definition: index count " + std::to_string(realIndexCount) + " is past any table's");

    std::size_t at = layout.firstRealIndex + static_cast<std::size_t>(realIndexCount) * layout.realIndexSize;
    if (at > bytes.size())
        Damaged(page, "table definition: index count " + std::to_string(realIndexCount) + " runs past the definition");
    if (std::size_t{columnCount} * layout.columnSize > bytes.size() - at)
        Damaged(page, "table definition: column count " + std::to_string(columnCount) + " runs past the definition");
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
        if (length > bytes.size() - at)
            Damaged(page, "table definition: column name of " + std::to_string(length) + " bytes runs past the definition");
        column.name = DecodeText(bytes.Slice(at, length), layout.text);
        at += length;
    }
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const ColumnDefinition& a, const ColumnDefinition& b) { return a.number < b.number; });
    return table;
}

std::int32_t ReadCounter(const PageFile& file, const Layout& layout, std::uint32_t page) {
    PageBuffer buffer(layout.pageSize);
    file.ReadPage(page, buffer.data());
    if (buffer[0] != Layout::kDefinitionPage)
        Damaged(page, "table definition: page of type " + std::to_string(buffer[0]) + ", not a definition");
    return Bytes(buffer.data(), buffer.size(), page).I32(layout.counter);
}

}  // namespace pelmora::jet
