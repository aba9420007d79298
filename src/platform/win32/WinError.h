// A failed Windows file call as the program's error: the same numbers and
// texts as FileError gives on POSIX, from the system's error code.
#pragma once

#include <windows.h>

#include <string>

#include "core/Error.h"

namespace pelmora::platform::win32 {

// code as GetLastError() left it; path (UTF-8) is the file or folder.
// Detail() holds SystemErrorDetail(code).
Error FileError(DWORD code, const std::string& path);

// The system's number and text for code, as errors carry them in Detail():
// "system error 5: Access is denied." (an HRESULT in hexadecimal).
std::string SystemErrorDetail(DWORD code);

// FormatMessage's text for code, from the system's messages or, when given,
// those of `module` (ntdll.dll's for an NTSTATUS); empty when it has none.
std::string SystemText(DWORD code, HMODULE module = nullptr);

}  // namespace pelmora::platform::win32
