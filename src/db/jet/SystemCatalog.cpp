/*
 * Turns the rows of the catalog table into a list of CatalogObject values. ReadCatalog reads the
 * table's definition, picks out the five columns it needs, walks the rows with a TableScan and
 * collects candidates, then keeps those whose parent is the "Tables" container. The filter has to
 * wait for the end of the scan, because the container's row may come after the rows of its
 * objects. TypeText works later, from an object's stored type and flags alone.
 */
#include "db/jet/SystemCatalog.h"

#include <algorithm>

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

std::vector<CatalogObject> ReadCatalog(const PageFile& file, const Layout& layout) {
    const TableDefinition catalog = ReadTableDefinition(file, layout, kCatalogDefinitionPage);
    const ColumnDefinition& id = Needed(catalog, "Id", true);
    const ColumnDefinition& parentId = Needed(catalog, "ParentId", true);
    const ColumnDefinition& name = Needed(catalog, "Name", false);
    const ColumnDefinition& type = Needed(catalog, "Type", true);
    const ColumnDefinition& flags = Needed(catalog, "Flags", true);

    // Parents beside the objects, and those outside the Tables container
    // dropped at the end in place: one vector of objects, reserved once,
    // not grown and copied.
    std::vector<CatalogObject> objects;
    std::vector<std::int32_t> parents;
    const std::size_t expected = std::min(catalog.rowCount, kMaxReservedRows);
    objects.reserve(expected);
    parents.reserve(expected);
    bool haveTables = false;
    std::int32_t tablesId = 0;
    TableScan scan(file, layout, catalog);
    while (scan.Next()) {
        const RowView& view = scan.Row();
        // Integer and Variable require non-null columns, so this test comes first. Null flags do
        // not drop the row; they count as 0 below.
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
            // The first container of this exact name wins. Containers only supply the id and are
            // never listed themselves.
            if (!haveTables && object.name == "Tables") {
                haveTables = true;
                tablesId = rowId;
            }
            continue;
        }
        if (object.type == CatalogObject::kLocalTable) {
            // The top byte of the Id is dropped: 0x0100002A gives page 0x2A, that is 42.
            object.definitionPage = static_cast<std::uint32_t>(rowId) & kPageMask;
            if (object.definitionPage == 0 || object.definitionPage >= file.PageCount())
                Damaged(kCatalogDefinitionPage, "catalog: table " + object.name + " has its definition on page " +
                                                    std::to_string(object.definitionPage) + ", outside the file");
        }
        objects.push_back(std::move(object));
        parents.push_back(rowParent);
    }
    // Without this, tablesId would still be 0 and the filter would match parents against an id no
    // row supplied.
    Require(haveTables, kCatalogDefinitionPage, "catalog: no Tables container");

    // Survivors move down in order: with parents {T, X, T}, where T is tablesId, object 2 moves to
    // slot 1, kept ends at 2 and the last slot is erased. The kept != n test avoids moving an
    // object onto itself.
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
