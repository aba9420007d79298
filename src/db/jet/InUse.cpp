#include "db/jet/InUse.h"

#include <filesystem>

#include "core/Error.h"
#include "platform/PathText.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

// The whole file, and Jet's extended lock region, where its lock scheme
// places the page and user locks.
constexpr platform::ByteRange kLockRanges[] = {{0, 0}, {0x10000000, 0x6FF80100 - 0x10000000}};

bool RangesLocked(platform::File& file) {
    for (const platform::ByteRange& range : kLockRanges)
        if (file.RangeLockedByOthers(range)) return true;
    return false;
}

// Lock files that may belong to the database: same base name, the format's
// extension, any case (Access on Windows and on a share does not keep case
// apart).
std::vector<std::string> LockFileCandidates(platform::FileSystem& files, const std::string& path,
                                           const std::string& extension) {
    // Split as the system spells paths (a backslash, a drive's root on
    // Windows).
    const std::filesystem::path full = platform::PathFromText(path);
    const std::filesystem::path parent = full.parent_path();
    const std::string folder = parent.empty() ? "." : platform::PathText(parent);
    const auto inFolder = [&parent](const std::string& entry) {
        return platform::PathText(parent / platform::PathFromText(entry));
    };
    const std::string name = platform::PathText(full.filename());
    const std::string::size_type dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string wanted = base + extension;

    std::vector<std::string> candidates;
    try {
        for (const std::string& entry : files.FolderEntries(folder))
            if (SameName(entry, wanted)) candidates.push_back(inFolder(entry));
    } catch (const Error&) {
        // A folder that may be searched but not listed: the usual spellings.
        std::string upper = extension;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        candidates = {inFolder(wanted), inFolder(base + upper)};
    }
    return candidates;
}

}  // namespace

UseCheck CheckUse(platform::FileSystem& files, const std::string& path, platform::File& database,
                  const std::string& lockFileExtension) {
    UseCheck check;
    if (RangesLocked(database) || database.WholeFileLockedByOthers()) check.inUse = true;

    for (const std::string& lockFile : LockFileCandidates(files, path, lockFileExtension)) {
        std::unique_ptr<platform::File> file;
        try {
            file = files.Open(lockFile, platform::Access::Read);
        } catch (const Error& error) {
            if (error.Number() == errc::FileNotFound) continue;  // gone meanwhile, or never there
            // A lock file that cannot be looked at may well be held.
            check.inUse = true;
            continue;
        }
        if (RangesLocked(*file) || file->WholeFileLockedByOthers())
            check.inUse = true;
        else
            check.staleLockFiles.push_back(lockFile);
    }
    return check;
}

}  // namespace pelmora::jet
