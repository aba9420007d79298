/*
 * Sorts a Windows error code into one of a few error numbers and returns the Error that
 * NumberedFileError builds from that number and the path.
 */
#include "platform/win32/WinError.h"

#include "platform/FileError.h"

namespace pelmora::platform::win32 {

Error FileError(DWORD code, const std::string& path) {
    // Stands for any code the switch does not list, such as the ERROR_FILENAME_EXCED_RANGE that
    // ProgramFolder passes.
    std::int32_t number = errc::PathFileAccessError;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    // CreatePrivateFolder passes this when a plain file stands where a folder should be.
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
    return NumberedFileError(number, path);
}

}  // namespace pelmora::platform::win32
