/*
 * Reads a table's definition: its row count, counter, usage map pointer and columns. The first
 * page is checked for its type, and pages chained to it are joined into one buffer, so parsing
 * sees a single run of bytes either way. Parsing then moves one offset forward through index
 * entries, column blocks and column names, each sized by the file's layout. A separate path
 * fetches the counter alone from the start of the page. Damage is raised with the page it
 * concerns.
 */
#include "db/jet/TableDefinition.h"

#include <algorithm>

#include "db/jet/Bytes.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

// A definition is a few pages even for the widest table (255 columns, 32
// indexes); a chain longer than this is damage, and so is one that loops.
constexpr std::size_t kMaxDefinitionPages = 64;

// The definition's pages after the first, appended to a copy of `first`.
PageBuffer ReadDefinitionPages(const PageFile& file, const Layout& layout, std::uint32_t page, Bytes first) {
    PageBuffer definition(first.data(), first.data() + first.size());
    // The first page counts as visited, so a chain leading back to it is caught, and the limit of
    // 64 pages includes it.
    std::vector<std::uint32_t> visited{page};
    PageBuffer next;
    std::uint32_t nextPage = first.U32(Layout::kNextDefinitionPage);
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
        // Each continuation page loses its own header here, so a column block or name cut by a
        // page's end runs on without a gap. Offsets in the parser therefore count from the start
        // of the joined bytes, not of a page.
        definition.insert(definition.end(), next.begin() + Layout::kContinuationHeader, next.end());
        nextPage = Bytes(next.data(), next.size(), nextPage).U32(Layout::kNextDefinitionPage);
    }
    return definition;
}

}  // namespace

// Returns the first match in column number order, or null. The pointer leads into `columns`, so it
// holds only while that vector lives and is not resized.
const ColumnDefinition* TableDefinition::Find(const std::string& name) const {
    for (const ColumnDefinition& column : columns)
        if (SameName(column.name, name)) return &column;
    return nullptr;
}

const ColumnDefinition* TableDefinition::FirstAutoNumber() const {
    for (const ColumnDefinition& column : columns)
        if (column.IsAutoNumber()) return &column;
    return nullptr;
}

namespace {

TableDefinition ParseTableDefinition(const Layout& layout, std::uint32_t page, const Bytes bytes) {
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

    // The index entries are stepped over, not read; the columns start right behind them.
    std::size_t at = layout.firstRealIndex + static_cast<std::size_t>(realIndexCount) * layout.realIndexSize;
    if (at > bytes.size())
        Damaged(page, "table definition: index count " + std::to_string(realIndexCount) + " runs past the definition");
    // The check above keeps `at` within the bytes, so this subtraction cannot wrap. With 96 bytes
    // left and blocks of 25, three columns (75) pass and four (100) are refused, before anything
    // is allocated for them.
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
    // The names follow all the blocks, in the order of the blocks, so they must be matched up
    // before the columns are sorted. Each length is in bytes, not characters.
    for (ColumnDefinition& column : table.columns) {
        const std::size_t length = layout.nameLengthSize == 1 ? bytes.U8(at) : bytes.U16(at);
        at += layout.nameLengthSize;
        if (length > bytes.size() - at)
            Damaged(page, "table definition: column name of " + std::to_string(length) + " bytes runs past the definition");
        column.name = DecodeText(bytes.Slice(at, length), layout.text);
        at += length;
    }
    // The sort is stable: columns that share a number keep their stored order.
    const auto byNumber = [](const ColumnDefinition& a, const ColumnDefinition& b) { return a.number < b.number; };
    // Mostly stored in order already: then no sort, whose buffer is an
    // allocation per table.
    if (!std::is_sorted(table.columns.begin(), table.columns.end(), byNumber))
        std::stable_sort(table.columns.begin(), table.columns.end(), byNumber);
    return table;
}

}  // namespace

TableDefinition ReadTableDefinition(const PageFile& file, const Layout& layout, std::uint32_t page) {
    const Bytes first = file.ViewPage(page);
    if (first.U8(0) != Layout::kDefinitionPage)
        Damaged(page, "table definition: page of type " + std::to_string(first.U8(0)) + ", not a definition");
    // Most definitions fit their page: parsed in place, before the file is
    // asked for anything else.
    if (first.U32(Layout::kNextDefinitionPage) == 0) return ParseTableDefinition(layout, page, first);
    const PageBuffer buffer = ReadDefinitionPages(file, layout, page, first);
    // Errors name the definition's first page, even when the damaged bytes came from a
    // continuation page.
    return ParseTableDefinition(layout, page, Bytes(buffer.data(), buffer.size(), page));
}

// Gets the counter without parsing the definition or following its chain, so it must lie wholly
// within the first page.
std::int32_t ReadCounter(const PageFile& file, const Layout& layout, std::uint32_t page) {
    // Only the page's start, up to the counter: the type byte and the 4 bytes.
    const std::size_t length = layout.counter + 4;
    if (length > layout.pageSize) Damaged(page, "table definition: counter lies past the page");
    std::uint8_t start[64];
    std::vector<std::uint8_t> longer;
    std::uint8_t* buffer = start;
    // A counter at offset 60 needs 64 bytes and still fits the stack buffer; at 61 it needs 65 and
    // goes to the vector, which is declared outside this block so that `buffer` stays valid.
    if (length > sizeof start) {
        longer.resize(length);
        buffer = longer.data();
    }
    file.ReadPageStart(page, length, buffer);
    if (buffer[0] != Layout::kDefinitionPage)
        Damaged(page, "table definition: page of type " + std::to_string(buffer[0]) + ", not a definition");
    return Bytes(buffer, length, page).I32(layout.counter);
}

}  // namespace pelmora::jet
