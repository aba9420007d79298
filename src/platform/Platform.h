// The one place where the clock, the program's folder, the current folder
// and the user's own folders are read, so that tests can set them. Safe to
// call from several threads.
#pragma once

#include <QDateTime>

#include <filesystem>
#include <functional>

namespace pelmora::platform {

// The local date and time now.
QDateTime Now();
// The folder that holds the running program file.
std::filesystem::path ProgramFolder();
// The process's current folder.
std::filesystem::path CurrentFolder();

// Where a user's programs keep state (logs) and settings: $XDG_STATE_HOME
// and $XDG_CONFIG_HOME, or ~/.local/state and ~/.config when unset, empty or
// relative. Raises Error when no home folder is known.
std::filesystem::path UserStateFolder();
std::filesystem::path UserConfigFolder();

// Whether this process may create files in folder (its effective ids).
bool CanWriteFolder(const std::filesystem::path& folder);

// Creates folder and any missing parents, each with mode 700; an existing
// folder is left as it is. Raises Error.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Test seams: an empty function / path restores the real source.
void SetClockForTesting(std::function<QDateTime()> clock);
void SetProgramFolderForTesting(std::filesystem::path folder);

}  // namespace pelmora::platform
