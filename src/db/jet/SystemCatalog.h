// The objects MSysObjects (the definition on page 2) lists under the Tables
// container: local, linked and system tables, and queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/WorkerPool.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"

namespace pelmora::jet {

struct CatalogObject {
    static constexpr std::int32_t kLocalTable = 1;
    static constexpr std::int32_t kLinkedOdbcTable = 4;
    static constexpr std::int32_t kQuery = 5;
    static constexpr std::int32_t kLinkedTable = 6;
    static constexpr std::uint32_t kEngineObject = 0x80000000;
    static constexpr std::uint32_t kAccessObject = 0x00000002;

    std::string name;
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t definitionPage = 0;  // local tables only; 0 for the others
    // A table linked to another Access database: that database's path as
    // stored (`Database`), which may be relative, a drive or a UNC path.
    // Empty for every other object, and for links to other kinds of file
    // (Excel, text, dBASE: their `Connect` names the kind).
    std::string linkedDatabase;
    // A linked table whose `Database` or `Connect` value is damaged: why it
    // could not be read. The rest of the catalog does not need it, so the
    // database still opens and its own tables are still checked.
    std::optional<Error> linkDamage;

    // "TABLE", "SYSTEM TABLE", "ACCESS TABLE", "LINK", "PASS-THROUGH", "VIEW":
    // one text of each for the whole process, so a catalog refers to it.
    const std::string& TypeText() const;
};

// The objects in the order of their MSysObjects rows as stored. Where its
// pages are not in the system's cache, `pool`'s workers read them.
std::vector<CatalogObject> ReadCatalog(const PageFile& file, const Layout& layout,
                                       WorkerPool& pool = WorkerPool::None());

}  // namespace pelmora::jet
