/*
 * Creates the connection and the catalog on first use, opens both on one database and lets go of
 * them again. The connection is configured first; ConnectCatalog then opens it and hands the
 * catalog the same shared pointer. Closing goes the other way round, catalog before connection.
 */
#include "run/DatabaseConnection.h"

#include <optional>

#include "core/Error.h"
#include "report/ErrorReport.h"

namespace pelmora {

Connection& DatabaseMembers::DbConnection() { return *DbConnectionPtr(); }

// After EmptyDbConnection the next call makes a new connection, which has to be configured again
// before it is opened.
const std::shared_ptr<Connection>& DatabaseMembers::DbConnectionPtr() {
    if (!connection_) connection_ = std::make_shared<Connection>(platform::SystemFileSystem(), *pool_);
    return connection_;
}

Catalog& DatabaseMembers::DbCatalog() {
    if (!catalog_) catalog_ = std::make_shared<Catalog>();
    return *catalog_;
}

void ConfigureConnection(DatabaseMembers& members, const std::string& fileName, const std::string& databasePassword,
                         std::int32_t mode) {
    ConfigureJet(members.DbConnection(), fileName, databasePassword, mode);
}

void ConnectCatalog(DatabaseMembers& members) {
    // Everything that names the database is in the properties.
    members.DbConnection().Open("", "", "", -1);
    // Bound to the connection object itself, so the catalog works through it.
    members.DbCatalog().SetActiveConnection(members.DbConnectionPtr());
}

void OpenDatabase(DatabaseMembers& members, const std::string& fileName, const std::string& databasePassword,
                  Frontend& frontend) {
    // Outside the try below, so an error raised here passes to the caller.
    ConfigureConnection(members, fileName, databasePassword, adModeUnknown);

    std::optional<Error> failure;
    try {
        ConnectCatalog(members);
    } catch (const Error& error) {
        failure = error;
    }
    if (!failure) return;

    // EndProgram does not return, so a missing file gets this message alone and not the general
    // report below.
    if (failure->Number() == errc::FileNotFound) {
        frontend.messages.ShowMessage(
            "Unable to open " + fileName + ", please ensure you have saved this file in the correct location",
            MessageStyle::Plain);
        frontend.end.EndProgram(1);
    }
    frontend.messages.ShowMessage(ErrorReport(failure->Number(), failure->Description()), MessageStyle::Warning,
                                  "Error");
}

void CloseDatabase(DatabaseMembers& members) {
    members.EmptyDbCatalog();
    // Asking for the state creates a connection when there is none; the next line drops it again.
    if (members.DbConnection().State() == adStateOpen) members.DbConnection().Close();
    members.EmptyDbConnection();
}

}  // namespace pelmora
