// What each system's implementation gives Platform.cpp: the real clock and
// the real program folder, behind the test seams there.
#pragma once

#include <filesystem>

#include "platform/Platform.h"

namespace pelmora::platform::system {

LocalDateTime Now();
std::filesystem::path ProgramFolder();

}  // namespace pelmora::platform::system
