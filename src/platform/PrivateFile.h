// A file that holds a secret (the settings file with the database password)
// must not lie open to other users; what "open" means is each system's own.
#pragma once

#include <filesystem>

namespace pelmora::platform {

// False when there is no such file. True when it is a regular file that
// only its owner (and the system's own administrators) may read. Raises
// Error 75 when it is not a regular file or cannot be examined, Error 70
// when others may read or write it, with the system's way to fix that.
bool PrivateFileExists(const std::filesystem::path& file);

}  // namespace pelmora::platform
