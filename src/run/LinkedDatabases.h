// The back-ends of a split database: the other Access databases that its
// tables are linked to, as its catalog names them.
#pragma once

#include <optional>
#include <vector>

#include "core/Error.h"
#include "db/Connection.h"
#include "platform/FileIo.h"
#include "report/Frontend.h"
#include "report/Results.h"
#include "run/DatabaseConnection.h"

namespace pelmora {

// One entry per database of the open connection (3704 when not open), in the order of the first table linked to it;
// relative paths are taken against the database's own folder. Entries are
// told apart by the file they name from here, else by the path as stored.
std::vector<LinkedDatabase> LinkedDatabases(const Connection& connection);

// Why `linked` cannot be read from here, or none when it opens for reading:
// the open's own error, or 3024 for a path this system cannot name.
std::optional<Error> Unreachable(const LinkedDatabase& linked,
                                 platform::FileSystem& files = platform::SystemFileSystem());

// The window's lines for the open database, after its summary line: one
// per linked database, each to the run log and then to the panel. None when
// the database links no tables or did not open.
void ShowLinkedTables(DatabaseMembers& members, Frontend& frontend);

}  // namespace pelmora
