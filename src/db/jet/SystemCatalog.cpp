#include "db/jet/SystemCatalog.h"

#include <algorithm>
#include <cctype>

#include "db/jet/DataPage.h"
#include "db/jet/TableScan.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

constexpr std::uint32_t kCatalogDefinitionPage = 2;
constexpr std::int32_t kContainer = 3;
constexpr std::uint32_t kPageMask = 0x00FFFFFF;  // the Id of a local table names its definition page

// The result points into table.columns, so the table must outlive it unchanged. A text column must
// also be variable-length, since ReadCatalog reads it through RowView::Variable; an integer may be
// either, as RowView::Integer handles both.
const ColumnDefinition& Needed(const TableDefinition& table, const char* name, bool integer) {
    const ColumnDefinition* column = table.Find(name);
    if (column == nullptr) Damaged(table.page, std::string("catalog: no column ") + name);
    const bool fits = integer ? column->type == kInt16 || column->type == kInt32
                              : !column->IsFixed() && column->type == kText;
    if (!fits) Damaged(table.page, std::string("catalog: column ") + name + " of type " + std::to_string(column->type));
    return *column;
}

// The catalog's stored row count, a hint only: no more than this is
// reserved for it.
constexpr std::uint32_t kMaxReservedRows = 1u << 16;

// A memo field: a 12-byte header (length in the low 24 bits, then a kind
// byte; a pointer to the first long-value row), then the bytes themselves
// when they are kept in the row.
constexpr std::size_t kLongValueHeader = 12;
constexpr std::uint8_t kInRow = 0x80;
constexpr std::uint8_t kOneRow = 0x40;  // one long-value row holds them all
constexpr std::uint8_t kRowChain = 0x00;  // each row starts with the pointer to the next
constexpr std::uint32_t kLongValueMark = 0x4C41564C;  // "LVAL" where data pages name their table
// No path a system opens is longer (32,767 UTF-16 units), nor any connect
// text worth reading: a longer value is damage.
constexpr std::size_t kMaxLinkBytes = 65536;
constexpr std::size_t kMaxChainRows = 64;

// The fields of a linked table's row that name its database, copied during
// the scan: their long-value pages are read once it is done.
struct LinkFields {
    std::size_t object;
    std::uint32_t page;  // where the row is, for the errors
    std::vector<std::uint8_t> database;
    std::vector<std::uint8_t> connect;
};

std::vector<std::uint8_t> Copied(const RowView& view, const ColumnDefinition* column) {
    if (column == nullptr || view.IsNull(*column)) return {};
    const Bytes field = view.Variable(*column);
    return {field.data(), field.data() + field.size()};
}

// The row `pointer` names on a long-value page, in `buffer`.
Bytes LongValueRow(const PageFile& file, const Layout& layout, std::uint32_t pointer, std::uint32_t from,
                   PageBuffer& buffer) {
    const std::uint32_t page = PointerPage(pointer);
    if (page == 0 || page >= file.PageCount())
        Damaged(from, "catalog: a long value on page " + std::to_string(page) + ", outside the file");
    buffer.resize(file.PageSize());
    file.ReadPage(page, buffer.data());
    const Bytes bytes(buffer.data(), buffer.size(), page);
    Require(DataPage::IsDataOf(bytes, kLongValueMark), page,
            "catalog: a long value points to a page that holds none");
    const DataPage data(bytes, layout);
    const Bytes row = data.Row(PointerRow(pointer));
    Require((data.Slot(PointerRow(pointer)) & (DataPage::kDeleted | DataPage::kMoved)) == 0, page,
            "catalog: a long value points to a deleted row");
    return row;
}

// The bytes of a memo field, wherever they are kept.
std::vector<std::uint8_t> LongValue(const PageFile& file, const Layout& layout, const std::vector<std::uint8_t>& stored,
                                    std::uint32_t from) {
    if (stored.empty()) return {};
    const Bytes field(stored.data(), stored.size(), from);
    const std::size_t length = field.U32(0) & 0x00FFFFFF;
    const std::uint8_t kind = field.U8(3);
    if (length > kMaxLinkBytes)
        Damaged(from, "catalog: a linked table's memo value of " + std::to_string(length) + " bytes");
    if (kind == kInRow) {
        const Bytes value = field.Slice(kLongValueHeader, length);
        return {value.data(), value.data() + value.size()};
    }
    std::uint32_t pointer = field.U32(4);
    PageBuffer buffer;
    if (kind == kOneRow) {
        const Bytes row = LongValueRow(file, layout, pointer, from, buffer);
        const Bytes value = row.Slice(0, length);
        return {value.data(), value.data() + value.size()};
    }
    Require(kind == kRowChain, from, "catalog: a memo value of an unknown kind");
    std::vector<std::uint8_t> value;
    value.reserve(length);
    for (std::size_t rows = 0; value.size() < length; ++rows) {
        Require(rows < kMaxChainRows && pointer != 0, from, "catalog: a long value's chain ends before its length");
        const Bytes row = LongValueRow(file, layout, pointer, from, buffer);
        Require(row.size() > 4, row.page(), "catalog: a long value row holds nothing after its pointer");
        const std::size_t take = std::min(row.size() - 4, length - value.size());
        const Bytes part = row.Slice(4, take);
        value.insert(value.end(), part.data(), part.data() + part.size());
        pointer = row.U32(0);
    }
    return value;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t n = 0; n < prefix.size(); ++n) {
        if (std::tolower(static_cast<unsigned char>(text[n])) != std::tolower(static_cast<unsigned char>(prefix[n])))
            return false;
    }
    return true;
}

// Links to Access databases keep `Connect` empty, or give options only
// (";DATABASE=...", "MS Access;PWD=..."); the others name their kind
// first ("Excel 8.0;...", "Text;..."). The text may hold a password: it is
// looked at here and not kept.
bool NamesAccessDatabase(const std::string& connect) {
    return connect.empty() || connect[0] == ';' || StartsWithNoCase(connect, "MS Access;");
}

void ReadLink(const PageFile& file, const Layout& layout, const LinkFields& fields, CatalogObject& object) {
    const std::vector<std::uint8_t> connect = LongValue(file, layout, fields.connect, fields.page);
    if (!NamesAccessDatabase(DecodeText(Bytes(connect.data(), connect.size(), fields.page), layout.text))) return;
    const std::vector<std::uint8_t> database = LongValue(file, layout, fields.database, fields.page);
    object.linkedDatabase = DecodeText(Bytes(database.data(), database.size(), fields.page), layout.text);
}

// The catalog's memo columns that name a link's database; older catalogs
// may lack them.
const ColumnDefinition* LinkColumn(const TableDefinition& table, const char* name) {
    const ColumnDefinition* column = table.Find(name);
    if (column == nullptr) return nullptr;
    if (column->IsFixed() || column->type != kMemo)
        Damaged(table.page, std::string("catalog: column ") + name + " of type " + std::to_string(column->type));
    return column;
}

}  // namespace

const std::string& CatalogObject::TypeText() const {
    // One guard for all six: asked twice for every object at open.
    static const std::string kTexts[] = {"LINK", "PASS-THROUGH", "VIEW", "SYSTEM TABLE", "ACCESS TABLE", "TABLE"};
    switch (type) {
    case kLinkedTable: return kTexts[0];
    case kLinkedOdbcTable: return kTexts[1];
    case kQuery: return kTexts[2];
    default: break;
    }
    // Reached only by types not matched above, so a linked table with the engine bit is still
    // "LINK". With both bits set the engine one wins.
    if (flags & kEngineObject) return kTexts[3];
    if (flags & kAccessObject) return kTexts[4];
    return kTexts[5];
}

std::vector<CatalogObject> ReadCatalog(const PageFile& file, const Layout& layout, WorkerPool& pool) {
    const TableDefinition catalog = ReadTableDefinition(file, layout, kCatalogDefinitionPage);
    const ColumnDefinition& id = Needed(catalog, "Id", true);
    const ColumnDefinition& parentId = Needed(catalog, "ParentId", true);
    const ColumnDefinition& name = Needed(catalog, "Name", false);
    const ColumnDefinition& type = Needed(catalog, "Type", true);
    const ColumnDefinition& flags = Needed(catalog, "Flags", true);
    const ColumnDefinition* database = LinkColumn(catalog, "Database");
    const ColumnDefinition* connect = LinkColumn(catalog, "Connect");

    // Parents beside the objects, and those outside the Tables container
    // dropped at the end in place: one vector of objects, reserved once,
    // not grown and copied.
    std::vector<CatalogObject> objects;
    std::vector<std::int32_t> parents;
    std::vector<LinkFields> links;
    const std::size_t expected = std::min(catalog.rowCount, kMaxReservedRows);
    objects.reserve(expected);
    parents.reserve(expected);
    bool haveTables = false;
    std::int32_t tablesId = 0;
    TableScan scan(file, layout, catalog);
    // The catalog grows with the tables, so its pages lie spread among
    // theirs: read into the cache one by one, they would keep the reading
    // of the tables that follows from being read ahead in large blocks.
    scan.ReadRunsOnce(pool);
    while (scan.Next()) {
        const RowView& view = scan.Row();
        if (view.IsNull(id) || view.IsNull(parentId) || view.IsNull(type) || view.IsNull(name)) continue;
        const std::int32_t rowId = view.Integer(id);
        const std::int32_t rowParent = view.Integer(parentId);
        CatalogObject object;
        object.type = view.Integer(type);
        object.flags = view.IsNull(flags) ? 0 : static_cast<std::uint32_t>(view.Integer(flags));
        const bool tableLike = object.type == CatalogObject::kLocalTable || object.type == CatalogObject::kLinkedTable ||
                               object.type == CatalogObject::kLinkedOdbcTable || object.type == CatalogObject::kQuery;
        const bool container = object.type == kContainer;
        if (!tableLike && !container) continue;
        object.name = DecodeText(view.Variable(name), layout.text);
        if (container) {
            if (!haveTables && object.name == "Tables") {
                haveTables = true;
                tablesId = rowId;
            }
            continue;
        }
        if (object.type == CatalogObject::kLocalTable) {
            object.definitionPage = static_cast<std::uint32_t>(rowId) & kPageMask;
            if (object.definitionPage == 0 || object.definitionPage >= file.PageCount())
                Damaged(kCatalogDefinitionPage, "catalog: table " + object.name + " has its definition on page " +
                                                    std::to_string(object.definitionPage) + ", outside the file");
        }
        if (object.type == CatalogObject::kLinkedTable && database != nullptr)
            links.push_back(LinkFields{objects.size(), view.Variable(name).page(), Copied(view, database),
                                       Copied(view, connect)});
        objects.push_back(std::move(object));
        parents.push_back(rowParent);
    }
    Require(haveTables, kCatalogDefinitionPage, "catalog: no Tables container");
    for (const LinkFields& fields : links) {
        if (parents[fields.object] != tablesId) continue;
        try {
            ReadLink(file, layout, fields, objects[fields.object]);
        } catch (const FormatError& damage) {
            objects[fields.object].linkDamage = damage;
        }
    }

    std::size_t kept = 0;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        if (parents[n] != tablesId) continue;
        if (kept != n) objects[kept] = std::move(objects[n]);
        ++kept;
    }
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(kept), objects.end());
    return objects;
}

}  // namespace pelmora::jet
