// The one setting, DatabasePassword, read from Pelmora.ini beside the program.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora {

inline constexpr const char* kSettingsFileName = "Pelmora.ini";

// The settings file in the program's folder.
std::filesystem::path SettingsFile();

// The value of the line "DatabasePassword=<value>" (everything after the
// "=", a trailing CR removed; a UTF-8 byte-order mark at the file's start is
// skipped); the empty text when the file or the line is missing. Raises
// Error 75 when the file cannot be read or is a link or not a regular file,
// and Error 70 when it belongs to neither the user running Pelmora nor root,
// or when group or others have any access to it: a password must not lie
// open to them.
std::string ReadDatabasePassword(const std::filesystem::path& settingsFile = SettingsFile());

}  // namespace pelmora
