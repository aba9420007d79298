// What each system's implementation gives Platform.cpp: the real clock, the
// real program folder and the system's log folder, behind the test seams
// there.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/Platform.h"

namespace pelmora::platform::system {

LocalDateTime Now();
std::filesystem::path ProgramFolder();
// The system's own log folder for this process's run logs, where it has one
// (root's on POSIX); none for other users and on Windows.
std::optional<std::filesystem::path> SystemLogFolder();

}  // namespace pelmora::platform::system
