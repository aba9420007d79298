// The one place where the clock, the program's folder and the current folder
// are read, so that tests can set them.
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

// Test seams: an empty function / path restores the real source.
void SetClockForTesting(std::function<QDateTime()> clock);
void SetProgramFolderForTesting(std::filesystem::path folder);

}  // namespace pelmora::platform
