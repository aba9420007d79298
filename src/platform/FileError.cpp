/*
 * Maps errno values to errors by two routes: FileError picks among several numbers and leaves the
 * wording to NumberedFileError, while FileIoError separates only a full disk from the rest and
 * words the description itself. Both attach ErrnoDetail's text.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace pelmora::platform {

Error FileError(int errnoValue, const std::string& path) {
    // Stands for every code the switch doesn't list: EISDIR, for example, ends as 75.
    std::int32_t number = errc::PathFileAccessError;
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        number = errc::PathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        number = errc::PermissionDenied;
        break;
    case ENOSPC:
    case EDQUOT:
        number = errc::DiskFull;
        break;
    case EIO:
        number = errc::DeviceIoError;
        break;
    case EMFILE:
    case ENFILE:
        number = errc::TooManyFiles;
        break;
    default:
        break;
    }
    return NumberedFileError(number, path, ErrnoDetail(errnoValue));
}

std::string ErrnoDetail(int errnoValue) { return "errno " + std::to_string(errnoValue) + ": " + std::strerror(errnoValue); }

}  // namespace pelmora::platform

namespace pelmora::platform {

Error FileIoError(int errnoValue, const std::string& what, const std::string& path) {
    // Copied at once, since strerror may reuse its buffer when ErrnoDetail calls it again below.
    const std::string reason = std::strerror(errnoValue);
    if (errnoValue == ENOSPC || errnoValue == EDQUOT)
        return Error(errc::DiskFull, "Disk full: " + what + " '" + path + "' failed (" + reason + ").",
                     ErrnoDetail(errnoValue));
    // Qualified because plain errc here finds platform::errc, which has no IoError.
    return Error(pelmora::errc::IoError, "Disk or network error: " + what + " '" + path + "' failed (" + reason + ").",
                 ErrnoDetail(errnoValue));
}

}  // namespace pelmora::platform
