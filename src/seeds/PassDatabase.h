// What the seed pass needs of the open database: the catalog it walks and
// the connection whose engine gives each table's maximum. The Check run's
// two members provide them.
#pragma once

#include "db/Catalog.h"
#include "db/Connection.h"

namespace pelmora {

class PassDatabase {
public:
    virtual ~PassDatabase() = default;
    // Each is created on first use, with the component's defaults.
    virtual Connection& DbConnection() = 0;
    virtual Catalog& DbCatalog() = 0;
    // The pass lets go of the catalog once it has walked it.
    virtual void EmptyDbCatalog() = 0;
};

}  // namespace pelmora
