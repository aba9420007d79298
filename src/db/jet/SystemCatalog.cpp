#include "db/jet/SystemCatalog.h"

#include "db/jet/TableScan.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

constexpr std::uint32_t kCatalogDefinitionPage = 2;
constexpr std::int32_t kContainer = 3;
constexpr std::uint32_t kPageMask = 0x00FFFFFF;  // the Id of a local table names its definition page

const ColumnDefinition& Needed(const TableDefinition& table, const char* name, bool integer) {
    const ColumnDefinition* column = table.Find(name);
    if (column == nullptr) Damaged(table.page, std::string("catalog: no column ") + name);
    const bool fits = integer ? column->type == kInt16 || column->type == kInt32
                              : !column->IsFixed() && column->type == kText;
    if (!fits) Damaged(table.page, std::string("catalog: column ") + name + " of type " + std::to_string(column->type));
    return *column;
}

struct Row {
    std::int32_t id;
    std::int32_t parentId;
    CatalogObject object;
};

}  // namespace

std::string CatalogObject::TypeText() const {
    switch (type) {
    case kLinkedTable: return "LINK";
    case kLinkedOdbcTable: return "PASS-THROUGH";
    case kQuery: return "VIEW";
    default: break;
    }
    if (flags & kEngineObject) return "SYSTEM TABLE";
    if (flags & kAccessObject) return "ACCESS TABLE";
    return "TABLE";
}

std::vector<CatalogObject> ReadCatalog(const PageFile& file, const Layout& layout) {
    const TableDefinition catalog = ReadTableDefinition(file, layout, kCatalogDefinitionPage);
    const ColumnDefinition& id = Needed(catalog, "Id", true);
    const ColumnDefinition& parentId = Needed(catalog, "ParentId", true);
    const ColumnDefinition& name = Needed(catalog, "Name", false);
    const ColumnDefinition& type = Needed(catalog, "Type", true);
    const ColumnDefinition& flags = Needed(catalog, "Flags", true);

    std::vector<Row> rows;
    bool haveTables = false;
    std::int32_t tablesId = 0;
    TableScan scan(file, layout, catalog);
    while (scan.Next()) {
        const RowView& view = scan.Row();
        if (view.IsNull(id) || view.IsNull(parentId) || view.IsNull(type) || view.IsNull(name)) continue;
        Row row{view.Integer(id), view.Integer(parentId), {}};
        row.object.type = view.Integer(type);
        row.object.flags = view.IsNull(flags) ? 0 : static_cast<std::uint32_t>(view.Integer(flags));
        const bool tableLike = row.object.type == CatalogObject::kLocalTable ||
                               row.object.type == CatalogObject::kLinkedTable ||
                               row.object.type == CatalogObject::kLinkedOdbcTable ||
                               row.object.type == CatalogObject::kQuery;
        const bool container = row.object.type == kContainer;
        if (!tableLike && !container) continue;
        row.object.name = DecodeText(view.Variable(name), layout.text);
        if (container) {
            if (!haveTables && row.object.name == "Tables") {
                haveTables = true;
                tablesId = row.id;
            }
            continue;
        }
        if (row.object.type == CatalogObject::kLocalTable) {
            row.object.definitionPage = static_cast<std::uint32_t>(row.id) & kPageMask;
            if (row.object.definitionPage == 0 || row.object.definitionPage >= file.PageCount())
                Damaged(kCatalogDefinitionPage, "catalog: table " + row.object.name + " has its definition on page " +
                                                    std::to_string(row.object.definitionPage) + ", outside the file");
        }
        rows.push_back(std::move(row));
    }
    Require(haveTables, kCatalogDefinitionPage, "catalog: no Tables container");

    std::vector<CatalogObject> objects;
    for (Row& row : rows)
        if (row.parentId == tablesId) objects.push_back(std::move(row.object));
    return objects;
}

}  // namespace pelmora::jet
