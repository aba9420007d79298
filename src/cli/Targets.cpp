/*
 * Turns the command line's operands into targets in the order given: files and folders go to the
 * search, and an operand that cannot be used becomes a target that carries its error, so the
 * others are still handled.
 */
#include "cli/FindDatabases.h"

#include "platform/FileError.h"

namespace pelmora::cli {

Error FolderWithoutRecursiveError(const std::string& folder) {
    return Error(platform::errc::PathFileAccessError, folder + " is a folder; use -r");
}

Error NoDatabaseFoundError(const std::string& folder) {
    return Error(errc::FileNotFound, "No database (*.mdb, *.accdb) found in '" + folder + "'.");
}

void SearchOperands(const std::vector<std::string>& operands, bool recursive, TargetSearch& search,
                    std::vector<Target>& targets) {
    for (const std::string& operand : operands) {
        if (operand == "-") {
            targets.push_back({operand, StandardInputError()});
            continue;
        }
        if (!search.IsFolder(operand)) {
            search.File(operand);
            continue;
        }
        if (!recursive) {
            targets.push_back({operand, FolderWithoutRecursiveError(operand)});
            continue;
        }
        const std::size_t reached = search.Reached();
        const std::size_t reported = targets.size();
        search.Folder(operand);
        // Both must stand still: a folder whose two databases were already found raises Reached by
        // 2 but adds no target, and an unreadable one adds its own error; neither gets this one.
        if (search.Reached() == reached && targets.size() == reported)
            targets.push_back({operand, NoDatabaseFoundError(operand)});
    }
}

Error StandardInputError() {
    return Error(platform::errc::PathFileAccessError,
                 "Standard input cannot be checked: a database is read and written in place; name its file");
}

}  // namespace pelmora::cli
