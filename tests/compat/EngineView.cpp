/*
 * Gathers the engine's side of a comparison with mdbtools, by two routes. Catalog listings,
 * maximums and seeds go through the data-access objects on the caller's connection, while row
 * counts open the file a second time by path and read its pages directly. No state is kept between
 * calls: each builds its own catalog, recordset or page file and returns its results by value.
 */
#include "EngineView.h"

#include <stdexcept>

#include "db/Catalog.h"
#include "db/Recordset.h"
#include "db/jet/Protection.h"
#include "db/jet/Header.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableScan.h"
#include "db/jet/SystemCatalog.h"
#include "db/jet/TableDefinition.h"

namespace pelmora::compat {

namespace {

// Names must match exactly, case included. The result refers into the given catalog, so use it
// only while that catalog lives.
Column& FindColumn(Catalog& catalog, const std::string& table, const std::string& column) {
    for (auto& t : catalog.Tables()) {
        if (t->Name() != table) continue;
        for (auto& c : t->Columns()) {
            if (c.Name() == column) return c;
        }
    }
    throw std::runtime_error("engine lists no column " + table + "." + column);
}

}  // namespace

std::vector<EngineTable> ReadCatalog(const std::shared_ptr<Connection>& connection) {
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<EngineTable> tables;
    for (auto& t : catalog.Tables()) {
        EngineTable table{t->Name(), t->Type(), {}};
        if (table.type == "TABLE") {
            for (auto& c : t->Columns()) {
                table.columns.push_back({c.Name(), c.Type(), c.Properties().Item("Autoincrement").Value().ToBoolean()});
            }
        }
        // Entries of other types are kept too, with no columns, so callers wanting tables alone
        // filter on the type.
        tables.push_back(std::move(table));
    }
    return tables;
}

Variant EngineMax(Connection& connection, const std::string& table, const std::string& column) {
    Recordset rs;
    rs.Open("Select max(" + pelmora::BracketName(column) + ") as sIDMax from " + pelmora::BracketName(table), connection, -1, -1, -1);
    // An aggregate without grouping gives one record of one field, so no cursor move is needed.
    return rs.Fields().Item(0).Value();
}

std::map<std::string, EngineRowCount> EngineRowCounts(const std::filesystem::path& file) {
    jet::PageFile pages(platform::SystemFileSystem(), file.string(), true);
    // mdbtools checks no password, so neither does this view; the files it
    // reads carry no encryption that needs one.
    std::uint8_t page0[jet::kHeaderBytes];
    // The page size is known only from the header, so these bytes are read raw before a layout is
    // set; the catalog read below depends on that layout.
    pages.ReadRaw(0, page0, sizeof page0);
    const jet::Header header = jet::ParseHeader(jet::Bytes(page0, sizeof page0));
    pages.SetLayout(header.layout->pageSize, jet::MakePageCodec(header, ""));
    const jet::Layout layout = jet::FileLayout(header);

    std::map<std::string, EngineRowCount> counts;
    for (const jet::CatalogObject& object : jet::ReadCatalog(pages, layout)) {
        if (object.type != jet::CatalogObject::kLocalTable) continue;
        const jet::TableDefinition definition = jet::ReadTableDefinition(pages, layout, object.definitionPage);
        // Creates the entry zeroed, so a table without rows is still listed, with scanned 0.
        EngineRowCount& count = counts[object.name];
        count.stored = definition.rowCount;
        // Counted independently of the stored figure: a definition holding 3 over 2 live rows
        // gives stored 3, scanned 2.
        jet::TableScan scan(pages, layout, definition);
        while (scan.Next()) ++count.scanned;
    }
    return counts;
}

Variant ReadSeed(const std::shared_ptr<Connection>& connection, const std::string& table, const std::string& column) {
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    return FindColumn(catalog, table, column).Properties().Item("Seed").Value();
}

void WriteSeed(const std::shared_ptr<Connection>& connection, const std::string& table, const std::string& column,
               std::int32_t seed) {
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    FindColumn(catalog, table, column).Properties().Item("Seed").SetValue(Variant::FromInt32(seed));
}

}  // namespace pelmora::compat
