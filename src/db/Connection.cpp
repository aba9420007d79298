/*
 * Holds one connection's state, with database_ as the single sign of open or closed: Open sets it,
 * Close clears it, and the other calls test it first. Provider, mode and properties are only
 * collected beforehand; Open reads them once, so a property changed later counts at the next Open.
 * Questions about the opened database go through Database(), which raises when there is none.
 * OpenJet runs the whole sequence for callers that need nothing in between.
 */
#include "db/Connection.h"

#include <filesystem>

#include "core/Error.h"
#include "db/jet/Database.h"
#include "platform/FileError.h"
#include "platform/PathText.h"

namespace pelmora {

namespace {

constexpr std::int32_t kInvalidArgument = 3001;
constexpr std::int32_t kOptionUnspecified = -1;

[[noreturn]] void Closed() { throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed."); }
[[noreturn]] void AlreadyOpen() { throw Error(errc::ObjectOpen, "Operation is not allowed when the object is open."); }

// "Data Source" is resolved against the current folder, as a plain open would.
std::string FullPath(const std::string& dataSource) {
    std::error_code ec;
    // Builds the path without requiring the file to exist, so a missing file is left for the
    // engine's open to meet.
    std::filesystem::path full = std::filesystem::absolute(platform::PathFromText(dataSource), ec);
    if (ec) throw platform::FileNotFoundError(dataSource);
    return platform::PathText(full);
}

}  // namespace

// Both properties exist from the start, since Item raises for an unknown name. The file system and
// pool are held by reference and must outlive the connection.
Connection::Connection(platform::FileSystem& files, WorkerPool& pool) : files_(files), pool_(pool) {
    properties_.Add(Property(kDataSourceProperty, Variant::FromText("")));
    properties_.Add(Property(kDatabasePasswordProperty, Variant::FromText("")));
}

// Closes explicitly because others, such as a catalog's tables, may still share the database
// object.
Connection::~Connection() {
    if (database_) database_->Close();
}

void Connection::SetProvider(const std::string& provider) {
    if (database_) AlreadyOpen();
    provider_ = provider;
}

void Connection::SetMode(std::int32_t mode) {
    if (database_) AlreadyOpen();
    // Mode 2, for example, is refused and mode_ keeps its former value.
    if (mode != adModeUnknown && mode != adModeRead && mode != adModeReadWrite) {
        throw Error(kInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are in "
                                      "conflict with one another.");
    }
    mode_ = mode;
}

void Connection::Open(const std::string& connectionString, const std::string& userId, const std::string& password,
                      std::int32_t options) {
    if (database_) AlreadyOpen();
    if (!connectionString.empty() || !userId.empty() || !password.empty() || options != kOptionUnspecified) {
        throw Error(kInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are in "
                                      "conflict with one another.");
    }
    // An unset provider is empty and ends here too.
    if (provider_ != kJetProvider)
        throw Error(errc::ProviderNotFound, "Provider cannot be found. It may not be properly installed.");

    const std::string path = FullPath(properties_.Item(kDataSourceProperty).Value().ToText());
    const std::string databasePassword = properties_.Item(kDatabasePasswordProperty).Value().ToText();
    // If this throws, database_ stays null, so the connection is still closed and Open may be
    // tried again.
    database_ = jet::Database::Open(path, databasePassword, mode_ == adModeRead, files_, pool_);
}

void Connection::Close() {
    if (!database_) Closed();
    database_->Close();
    // Gives up this connection's share only; holders of a pointer from Database() keep the closed
    // object.
    database_.reset();
}

std::shared_ptr<jet::Database> Connection::Database() const {
    if (!database_) Closed();
    return database_;
}

bool Connection::WasInUse() const { return Database()->WasInUse(); }

// Don't use the returned reference after Close.
const std::vector<std::string>& Connection::StaleLockFiles() const { return Database()->StaleLockFiles(); }

bool Connection::IsReadOnly() const { return Database()->IsReadOnly(); }

void Connection::CountRowsInto(std::atomic<std::uint64_t>* rows) const { Database()->CountRowsInto(rows); }

// On an open connection SetProvider raises first, before any property has changed.
void ConfigureJet(Connection& connection, const std::string& dataSource, const std::string& password,
                  std::int32_t mode) {
    // The provider first: the two properties belong to it.
    connection.SetProvider(kJetProvider);
    connection.Properties().Item(kDataSourceProperty).SetValue(Variant::FromText(dataSource));
    connection.Properties().Item(kDatabasePasswordProperty).SetValue(Variant::FromText(password));
    connection.SetMode(mode);
}

std::shared_ptr<Connection> OpenJet(const std::string& dataSource, const std::string& password, std::int32_t mode,
                                    platform::FileSystem& files, WorkerPool& pool) {
    // When a later step throws, this pointer frees the connection and the caller receives none.
    auto connection = std::make_shared<Connection>(files, pool);
    ConfigureJet(*connection, dataSource, password, mode);
    // Everything that names the database is in the properties.
    connection->Open("", "", "", -1);
    return connection;
}

}  // namespace pelmora
