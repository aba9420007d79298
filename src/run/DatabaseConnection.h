// Opening and closing the selected database: the two members through which
// the Check run reaches it, each created on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/WorkerPool.h"
#include "db/Catalog.h"
#include "db/Connection.h"
#include "report/Frontend.h"
#include "seeds/PassDatabase.h"

namespace pelmora {

class DatabaseMembers final : public PassDatabase {
public:
    // The connection made on first use runs the engine's helpers on `pool`.
    explicit DatabaseMembers(WorkerPool& pool = WorkerPool::None()) : pool_(&pool) {}

    // Creates the object on first use, with the component's defaults.
    pelmora::Connection& DbConnection() override;
    pelmora::Catalog& DbCatalog() override;
    const std::shared_ptr<pelmora::Connection>& DbConnectionPtr();

    bool HasDbConnection() const { return connection_ != nullptr; }
    bool HasDbCatalog() const { return catalog_ != nullptr; }
    void EmptyDbConnection() { connection_.reset(); }
    void EmptyDbCatalog() override { catalog_.reset(); }

private:
    WorkerPool* pool_;
    std::shared_ptr<pelmora::Connection> connection_;
    std::shared_ptr<pelmora::Catalog> catalog_;
};

// The two halves of opening, for callers that handle errors themselves:
// provider, "Data Source", password and mode (raises Error) ...
void ConfigureConnection(DatabaseMembers& members, const std::string& fileName, const std::string& databasePassword,
                         std::int32_t mode);
// ... then Open and bind the catalog to the open connection (raises Error).
void ConnectCatalog(DatabaseMembers& members);

// Opens fileName (a bare name, resolved against the current folder) with the
// configured password and binds the catalog to it. A missing file ends the
// program after a message; any other failure is reported and the call
// returns as after a success.
void OpenDatabase(DatabaseMembers& members, const std::string& fileName, const std::string& databasePassword,
                  Frontend& frontend);

// Empties the catalog, closes the connection when it is open, empties it.
void CloseDatabase(DatabaseMembers& members);

}  // namespace pelmora
