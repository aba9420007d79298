// The one setting, DatabasePassword, read from Pelmora.ini beside the program.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora {

inline constexpr const char* kSettingsFileName = "Pelmora.ini";

// The settings file in the program's folder.
std::filesystem::path SettingsFile();

// The value of the line "DatabasePassword=<value>" (everything after the
// "=", a trailing CR removed); the empty text when the file or the line is
// missing. Raises Error when the file cannot be read, or when users other
// than its owner may read it: a password must not lie open to them.
std::string ReadDatabasePassword(const std::filesystem::path& settingsFile = SettingsFile());

}  // namespace pelmora
