/*
 * Builds Error values for failed file access, pairing a number with a message that names the path,
 * except for the read-only error, which has none. Nothing is thrown here: each function returns
 * its Error for the caller to throw. The detail is handed on apart from the message.
 */
#include "platform/FileError.h"

#include <utility>

namespace pelmora::platform {

Error NumberedFileError(std::int32_t number, const std::string& path, std::string detail) {
    const char* text = "Path/File access error";
    switch (number) {
    case errc::DeviceIoError: text = "Device I/O error"; break;
    case errc::DiskFull: text = "Disk full"; break;
    case errc::TooManyFiles: text = "Too many files"; break;
    case errc::PermissionDenied: text = "Permission denied"; break;
    case errc::PathNotFound: text = "Path not found"; break;
    // The number is replaced along with the text, so an unlisted one leaves as PathFileAccessError
    // and still agrees with the message set above.
    default: number = errc::PathFileAccessError; break;
    }
    return Error(number, std::string(text) + ": " + path, std::move(detail));
}

Error NotARegularFileError(const std::string& path, std::string detail) {
    // Goes through the switch's default, which supplies the text.
    return NumberedFileError(errc::PathFileAccessError, path, std::move(detail));
}

Error FileNotFoundError(const std::string& path, std::string detail) {
    return Error(pelmora::errc::FileNotFound, "Could not find file '" + path + "'.", std::move(detail));
}

Error CannotOpenFileError(const std::string& path, std::string detail) {
    return Error(pelmora::errc::CannotOpenFile,
                 "Cannot open the file '" + path +
                     "'. It is already opened exclusively by another user, or you need permission to view its data.",
                 std::move(detail));
}

Error ReadOnlyError(std::string detail) {
    return Error(pelmora::errc::ReadOnly, "Cannot update. Database or object is read-only.", std::move(detail));
}

Error FileInUseError(const std::string& path, std::string detail) {
    return Error(pelmora::errc::FileInUse, "Could not use '" + path + "'; file already in use.", std::move(detail));
}

}  // namespace pelmora::platform
