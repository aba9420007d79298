/*
 * Opens the settings file once and takes type, owner and permission bits, in that order, from that
 * one descriptor; the bytes are read last, after all three checks have passed. A missing file is
 * an ordinary answer (nullopt), while other failures are thrown with a message that names the
 * file. NameExists stands apart: it looks a name up without opening it.
 */
#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Error.h"
#include "platform/FileError.h"

namespace pelmora::platform {

namespace {

// Closes the descriptor on every way out of ReadSettingsFile, so the throws after the open need no
// cleanup of their own.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

Error NotRegular(const std::string& name) {
    return Error(errc::PathFileAccessError, "The settings file " + name + " is not a regular file.");
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    const auto cannotRead = [&name](int error) {
        return Error(errc::PathFileAccessError, "Cannot read the settings file " + name + ": " + std::strerror(error),
                     ErrnoDetail(error));
    };

    // A link is not followed (its target's owner is not the one who placed
    // it), and a FIFO fails the regular-file check instead of blocking the
    // start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOENT also covers a missing folder on the way to the file.
        if (errno == ENOENT) return std::nullopt;
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
        if (errno == ELOOP) throw NotRegular(name);
        throw cannotRead(errno);
    }
    const FileCloser closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) throw cannotRead(errno);
    if (!S_ISREG(info.st_mode)) throw NotRegular(name);
    // Someone else's file could hand Pelmora a password of their choosing;
    // root's is the administrator's.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        throw Error(errc::PermissionDenied, "The settings file " + name +
                                                " holds the database password and belongs to another user (uid " +
                                                std::to_string(info.st_uid) +
                                                "). It must belong to you or to root: chown " +
                                                std::to_string(::geteuid()) + " " + name);
    }
    // One bit for group or others is enough to refuse: 0640 leaves 0040 here, 0600 leaves 0 and
    // passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw Error(errc::PermissionDenied, "The settings file " + name +
                                                " holds the database password and other users can access it. "
                                                "Allow only its owner: chmod 600 " + name);
    }

    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotRead(errno);
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // An empty file gives an empty string, which callers can tell from nullopt.
    return content;
}

bool NameExists(const std::filesystem::path& name, bool mustExist) {
    struct stat info {};
    // lstat examines the link itself, so a link whose target is gone still counts as existing.
    if (::lstat(name.c_str(), &info) == 0) return true;
    if (mustExist) throw FileError(errno, name.string());
    return false;
}

}  // namespace pelmora::platform
