// A failed Windows file call as the program's error: the same numbers and
// texts as FileError gives on POSIX, from the system's error code.
#pragma once

#include <windows.h>

#include <string>

#include "core/Error.h"

namespace pelmora::platform::win32 {

// code as GetLastError() left it; path (UTF-8) is the file or folder.
Error FileError(DWORD code, const std::string& path);

// The system's own text for code (UTF-8, no final line break), as the user
// would read it in the system's messages.
std::string SystemText(DWORD code);

}  // namespace pelmora::platform::win32
