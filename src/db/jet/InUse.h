// Whether another program has a database open, judged from the locks it
// leaves: Access keeps a lock file beside the database (x.ldb, x.laccdb for
// the ACE formats) and holds byte-range locks on it, and Jet clients, also
// through a share that maps their locks to POSIX locks, lock bytes of the
// database itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileIo.h"

namespace pelmora::jet {

// Jet's user locks, which Pelmora also takes while it may write.
inline constexpr platform::ByteRange kUserLockRange{0x10000001, 0xFF};

struct UseCheck {
    bool inUse = false;
    // Lock files beside the database that no one holds a lock on (left
    // behind by a program that ended without removing them).
    std::vector<std::string> staleLockFiles;
};

// `database` is the open database file at `path` (a full path); its
// format's lock file ends in `lockFileExtension`. Raises Error when a lock
// test fails.
UseCheck CheckUse(platform::FileSystem& files, const std::string& path, platform::File& database,
                  const std::string& lockFileExtension);

}  // namespace pelmora::jet
