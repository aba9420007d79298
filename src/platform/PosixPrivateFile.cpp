/*
 * Judges a file by one stat of its name: missing gives false, a regular file closed to other users
 * gives true, anything else throws. As stat follows links, the answer is about a link's target,
 * and a dangling link counts as missing.
 */
#include "platform/PrivateFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/Error.h"
#include "platform/FileError.h"

namespace pelmora::platform {

bool PrivateFileExists(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return false;
        throw Error(errc::PathFileAccessError,
                    "Cannot read the settings file " + file.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(errc::PathFileAccessError, "The settings file " + file.string() + " is not a regular file.");
    }
    // Execute bits are not looked at: 0640 is refused, 0711 passes.
    if ((info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
        throw Error(errc::PermissionDenied, "The settings file " + file.string() +
                                                " holds the database password and other users can access it. "
                                                "Allow only its owner: chmod 600 " + file.string());
    }
    return true;
}

}  // namespace pelmora::platform
