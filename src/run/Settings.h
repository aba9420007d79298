// The one setting, DatabasePassword, read from Pelmora.ini beside the program
// or in the user's configuration folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora {

inline constexpr const char* kSettingsFileName = "Pelmora.ini";

// The settings file: the one beside the program when it exists, as for the
// tool copied beside the databases; else, as for an installed program,
// UserConfigFolder()/pelmora/Pelmora.ini. Raises Error when no home folder
// is known.
std::filesystem::path SettingsFile();

// The settings file of pelmora-check: given when set, else SettingsFile().
// Raises Error when the file given does not exist. Whichever it is, it is
// read by ReadDatabasePassword with the same checks.
std::filesystem::path CommandLineSettingsFile(const std::optional<std::filesystem::path>& given);

// The value of the line "DatabasePassword=<value>" (everything after the
// "=", a trailing CR removed; a UTF-8 byte-order mark at the file's start is
// skipped); the empty text when the file or the line is missing. Raises
// Error 75 when the file cannot be read or is a link or not a regular file,
// and Error 70 when it belongs to neither the user running Pelmora nor root,
// or when group or others have any access to it: a password must not lie
// open to them.
std::string ReadDatabasePassword(const std::filesystem::path& settingsFile = SettingsFile());

}  // namespace pelmora
