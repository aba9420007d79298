// The settings file holds the database password, so it is read only when it
// is the user's own and lies open to nobody else; what that means is each
// system's own. The file is opened once and every check is made on what was
// opened, so it cannot be swapped between the check and the read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora::platform {

// The file's bytes; nullopt when there is no such file. A link is not
// followed. Raises Error 75 when it is not a regular file or cannot be read,
// Error 70 when it belongs to another user or others may access it, with
// the system's way to fix that.
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file);

// Whether anything has that name, a link counted as itself. With mustExist
// a missing name raises the system's error for it (Error 76), as any other
// failure does; without, any failure counts as no such name.
bool NameExists(const std::filesystem::path& name, bool mustExist);

}  // namespace pelmora::platform
