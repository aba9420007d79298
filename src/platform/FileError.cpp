#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace pelmora::platform {

Error FileError(int errnoValue, const std::string& path) {
    std::int32_t number = errc::PathFileAccessError;
    const char* text = "Path/File access error";
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        number = errc::PathNotFound;
        text = "Path not found";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        number = errc::PermissionDenied;
        text = "Permission denied";
        break;
    case ENOSPC:
    case EDQUOT:
        number = errc::DiskFull;
        text = "Disk full";
        break;
    case EIO:
        number = errc::DeviceIoError;
        text = "Device I/O error";
        break;
    case EMFILE:
    case ENFILE:
        number = errc::TooManyFiles;
        text = "Too many files";
        break;
    default:
        break;
    }
    return Error(number, std::string(text) + ": " + path);
}

Error NotARegularFileError(const std::string& path) {
    return Error(errc::PathFileAccessError, "Path/File access error: " + path);
}

}  // namespace pelmora::platform

namespace pelmora::platform {

Error FileIoError(int errnoValue, const std::string& what, const std::string& path) {
    const std::string reason = std::strerror(errnoValue);
    if (errnoValue == ENOSPC || errnoValue == EDQUOT)
        return Error(errc::DiskFull, "Disk full: " + what + " '" + path + "' failed (" + reason + ").");
    return Error(pelmora::errc::IoError, "Disk or network error: " + what + " '" + path + "' failed (" + reason + ").");
}

}  // namespace pelmora::platform
