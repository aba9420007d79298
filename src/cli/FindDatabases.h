// The files a run checks: the operands as given, and with --recursive the
// databases found under those that are folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"

namespace pelmora::cli {

// A file to check, or a folder that could not be searched.
struct Target {
    std::string path;
    std::optional<Error> searchError;
};

// Each operand in turn; with recursive, an operand that is a folder (or a
// link to one) is replaced by every *.mdb and *.accdb below it, the name's
// case ignored, depth first with each folder's entries sorted by name.
// Never entries: "." and "..". Skipped: names beginning with a dot (and all
// below them), links to folders, anything but regular files (a pipe named
// x.mdb would block the run), and a folder already seen (a bind mount that
// loops back). A file reached twice (through a link, or by two operands) is
// checked once, where it is first reached. Lock files never match the two
// extensions. A folder searched that holds no database at all is a target
// that failed (NoDatabaseFoundError): an empty or unmounted share must be
// noticed. Without recursive, a folder is a target that failed
// (FolderWithoutRecursiveError); so is "-" (StandardInputError).
std::vector<Target> FindTargets(const std::vector<std::string>& operands, bool recursive);

// For each system's search: what FindTargets asks of it, and the one loop
// over the operands that does so (Targets.cpp).
class TargetSearch {
public:
    // A folder, or a link to one.
    virtual bool IsFolder(const std::string& operand) = 0;
    // Every database below the folder, into the targets. Asked only right
    // after IsFolder said yes to the same operand.
    virtual void Folder(const std::string& operand) = 0;
    // A file named on the command line: a target as given, once.
    virtual void File(const std::string& operand) = 0;
    // Databases that the walks have come upon, each time: a walk that adds
    // none found nothing to check.
    virtual std::size_t Reached() const = 0;

protected:
    ~TargetSearch() = default;
};
void SearchOperands(const std::vector<std::string>& operands, bool recursive, TargetSearch& search,
                    std::vector<Target>& targets);

// Error 3024: "No database (*.mdb, *.accdb) found in '<folder>'."
Error NoDatabaseFoundError(const std::string& folder);
// Error 75: "<folder> is a folder; use -r".
Error FolderWithoutRecursiveError(const std::string& folder);
// Error 75 for "-": a database is read and written where it lies, so a
// stream cannot stand for one.
Error StandardInputError();

}  // namespace pelmora::cli
