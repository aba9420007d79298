#include "cli/FindDatabases.h"

#include "platform/FileError.h"

namespace pelmora::cli {

Error FolderWithoutRecursiveError(const std::string& folder) {
    return Error(platform::errc::PathFileAccessError, folder + " is a folder; use -r");
}

Error NoDatabaseFoundError(const std::string& folder) {
    return Error(errc::FileNotFound, "No database (*.mdb, *.accdb) found in '" + folder + "'.");
}

Error StandardInputError() {
    return Error(platform::errc::PathFileAccessError,
                 "Standard input cannot be checked: a database is read and written in place; name its file");
}

}  // namespace pelmora::cli
