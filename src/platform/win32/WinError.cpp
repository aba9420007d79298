/*
 * Turns a Windows error code into the program's error in three layers. FileError picks the error
 * number and attaches the path; SystemErrorDetail supplies the detail, which keeps the exact code
 * visible where several share one number; SystemText looks up the wording. The code comes in as a
 * parameter, so API calls made here cannot change it.
 */
#include "platform/win32/WinError.h"

#include <cstdio>

#include "platform/FileError.h"
#include "platform/win32/WinText.h"

namespace pelmora::platform::win32 {

Error FileError(DWORD code, const std::string& path) {
    // Stands for any code the switch does not list.
    std::int32_t number = errc::PathFileAccessError;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        number = errc::PathNotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
        number = errc::PermissionDenied;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        number = errc::DiskFull;
        break;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        number = errc::DeviceIoError;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        number = errc::TooManyFiles;
        break;
    default:
        break;
    }
    return NumberedFileError(number, path, SystemErrorDetail(code));
}

std::string SystemErrorDetail(DWORD code) {
    char number[16];
    // A failed HRESULT has its top bit set: 0x80070005 prints in hexadecimal, 5 as "5". Either
    // form fits, at most 10 characters and the terminator.
    if (code >= 0x80000000u)
        std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    else
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(code));
    const std::string text = SystemText(code);
    return std::string("system error ") + number + (text.empty() ? "" : ": " + text);
}

std::string SystemText(DWORD code, HMODULE module) {
    wchar_t* text = nullptr;
    // No arguments are passed, so placeholders such as %1 must stay as text. A given module is
    // searched before the system.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    // The system allocates the buffer and stores its address in text, hence the cast; copy it
    // before LocalFree.
    const DWORD length = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // The system ends its texts with a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return Utf8(message);
}

}  // namespace pelmora::platform::win32
