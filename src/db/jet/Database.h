// An open Jet database: the page file, its layout and its catalog. Every
// entry point turns damage found in the file into Error 3343.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/jet/Header.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/SystemCatalog.h"
#include "db/jet/TableDefinition.h"

namespace pelmora::jet {

// Reads the header of `file`, checks the password and sets the file's page
// size and codec: what opening a database does before its catalog. Raises
// Error 3031, 3161, and FormatError.
Header OpenPages(PageFile& file, const std::string& password);

class Database {
public:
    // Opens the file at `path` (a full path) and reads its catalog. Raises
    // Error 3024, 3051, 3343 (no format known here, or damaged), 3031 (the
    // database has a password and `password` is not it, or does not open its
    // encryption) and 3161 (an encryption not read here).
    static std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly);

    const std::vector<CatalogObject>& Objects() const { return objects_; }
    const Layout& FileLayout() const { return layout_; }
    bool IsReadOnly() const { return file_.IsReadOnly(); }

    TableDefinition Definition(std::uint32_t page) const;
    // The AutoNumber counter of the table, read from the file on every call.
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
    auto Guarded(F&& work) const;

    PageFile file_;
    Layout layout_;
    std::vector<CatalogObject> objects_;
};

}  // namespace pelmora::jet
