// Turns a failed file-system call into the program's error: the number a
// user of the original platform would see for that kind of failure, and a
// description that names the file.
#pragma once

#include <string>

#include "core/Error.h"

namespace pelmora::platform {

namespace errc {
inline constexpr std::int32_t DeviceIoError = 57;
inline constexpr std::int32_t DiskFull = 61;
inline constexpr std::int32_t TooManyFiles = 67;
inline constexpr std::int32_t PermissionDenied = 70;
inline constexpr std::int32_t PathFileAccessError = 75;
inline constexpr std::int32_t PathNotFound = 76;
}  // namespace errc

// The error of one of the numbers above: its text, ": ", and the path. Each
// system maps its own failure codes to a number and leaves the text to this;
// `detail` is the system's own number and text for the failure.
Error NumberedFileError(std::int32_t number, const std::string& path, std::string detail = {});

// The system's number and text for errnoValue, as errors carry them in
// Detail(): "errno 13: Permission denied".
std::string ErrnoDetail(int errnoValue);

// errnoValue as left by the failing call; path is the file or folder it was
// given. Detail() holds ErrnoDetail(errnoValue).
Error FileError(int errnoValue, const std::string& path);

// A failed read, write, sync or lock call on an open database file, as the
// engine reports it: a full disk (ENOSPC, EDQUOT) is Error 61 "Disk full",
// so that the user knows what to free; anything else is the engine's 3043.
// `what` says what failed ("write to", "sync of", ...); the description
// ends with the system's text for errnoValue, Detail() holds its number too.
Error FileIoError(int errnoValue, const std::string& what, const std::string& path);

// Error 75 for a path that names something other than a plain file of its
// own (a link, a folder, a device): the description FileError gives a
// failed open of such a path; detail, when given, says what it is instead.
Error NotARegularFileError(const std::string& path, std::string detail = {});

// The engine's errors for a database file, in its words on every system;
// `detail` is the system's number and text for the failure, when there was
// one.
// Error 3024 "Could not find file '<path>'." (also a folder).
Error FileNotFoundError(const std::string& path, std::string detail = {});
// Error 3051, the file cannot be opened for another reason.
Error CannotOpenFileError(const std::string& path, std::string detail = {});
// Error 3027 "Cannot update. Database or object is read-only."
Error ReadOnlyError(std::string detail = {});
// Error 3045 "Could not use '<path>'; file already in use."
Error FileInUseError(const std::string& path, std::string detail = {});

}  // namespace pelmora::platform
