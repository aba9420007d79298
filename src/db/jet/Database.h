// An open Jet database: the page file, its layout and its catalog. Every
// entry point turns damage found in the file into Error 3343.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/SystemCatalog.h"
#include "db/jet/TableDefinition.h"

namespace pelmora::jet {

class Database {
public:
    // Opens the file at `path` (a full path) and reads its catalog. Raises
    // Error 3024, 3051, 3343 (not Jet 3 or Jet 4, or damaged) and 3031 (the
    // database has a password and `password` is not it).
    static std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly);

    const std::vector<CatalogObject>& Objects() const { return objects_; }
    const Layout& FileLayout() const { return layout_; }
    bool IsReadOnly() const { return file_.IsReadOnly(); }

    // The table's definition. The last few asked for are kept: a pass asks
    // for one table's columns, seed and maximum in a row.
    std::shared_ptr<const TableDefinition> Definition(std::uint32_t page) const;
    // The AutoNumber counter of the table, read through the page file on
    // every call, not taken from the kept definition.
    std::int32_t Counter(std::uint32_t definitionPage) const;
    // Stores the counter at once; only those 4 bytes of the file change.
    void SetCounter(std::uint32_t definitionPage, std::int32_t value);

    // Runs the maximum query: Error 3078 for an unknown table, 3265 for an
    // unknown column, 13 for a column that is not an integer.
    std::optional<std::int32_t> ColumnMax(const std::string& table, const std::string& column) const;

    // Releases the file; later calls raise Error 3704.
    void Close() { file_.Close(); }
    bool IsOpen() const { return file_.IsOpen(); }

    Database(const std::string& path, bool readOnly);

private:
    template <typename F>
    decltype(auto) Guarded(F&& work) const;

    PageFile file_;
    Layout layout_;
    std::vector<CatalogObject> objects_;
    // Local tables by folded name, the first of a name as the catalog lists them.
    std::unordered_map<std::string, std::size_t> tablesByName_;
    static constexpr std::size_t kKeptDefinitions = 8;
    mutable std::vector<std::shared_ptr<const TableDefinition>> kept_;  // the most recent last
};

}  // namespace pelmora::jet
