/*
 * Groups the linked tables of the open database by the file they point to, tests whether such a
 * file can be read, and writes one line per group to the log and the panel.
 */
#include "run/LinkedDatabases.h"

#include "db/jet/Database.h"
#include "platform/FileError.h"
#include "platform/PathText.h"
#include "report/RunLog.h"
#include "report/ShowOutput.h"

namespace pelmora {

std::vector<LinkedDatabase> LinkedDatabases(const Connection& connection) {
    // Held for the whole function, because the reference below and the objects walked belong to
    // this database.
    const std::shared_ptr<jet::Database> open = connection.Database();
    const jet::Database& database = *open;
    const std::string folder = platform::PathText(platform::PathFromText(database.Path()).parent_path());
    std::vector<LinkedDatabase> linked;
    // Gathers all objects with a damaged link into one entry, which keeps the first damage found
    // and goes last in the list.
    LinkedDatabase damaged;
    for (const jet::CatalogObject& object : database.Objects()) {
        if (object.linkDamage) {
            if (damaged.tables++ == 0) damaged.damage = object.linkDamage;
            continue;
        }
        if (object.linkedDatabase.empty()) continue;
        LinkedDatabase entry{object.linkedDatabase, platform::StoredPathFrom(folder, object.linkedDatabase), 1, {}};
        bool known = false;
        for (LinkedDatabase& seen : linked) {
            // Two stored texts that lead to the same path share one entry, counted as 2 tables. An
            // entry without a path matches only another without one, by its stored text.
            known = entry.path ? seen.path == entry.path : !seen.path && seen.stored == entry.stored;
            if (known) {
                ++seen.tables;
                break;
            }
        }
        if (!known) linked.push_back(std::move(entry));
    }
    if (damaged.tables > 0) linked.push_back(std::move(damaged));
    return linked;
}

std::optional<Error> Unreachable(const LinkedDatabase& linked, platform::FileSystem& files) {
    if (linked.damage) return linked.damage;
    if (!linked.path)
        return platform::FileNotFoundError(linked.stored, "a drive or network path that this system does not open");
    try {
        // Opened only to see whether that raises an error; the result is dropped.
        files.Open(*linked.path, platform::Access::Read);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

void ShowLinkedTables(DatabaseMembers& members, Frontend& frontend) {
    // HasDbConnection is asked first, since DbConnection would create a connection just to look at
    // its state.
    if (!members.HasDbConnection() || members.DbConnection().State() != adStateOpen) return;
    for (const LinkedDatabase& linked : LinkedDatabases(members.DbConnection())) {
        const std::string line = LinkedTablesLine(linked);
        WriteLog(line);
        ShowOutput(frontend.output, line);
    }
}

}  // namespace pelmora
