// Interim POSIX append for the run log: the write RunLog.cpp made itself
// until now, moved behind LogFile.h so that the Windows build can bring its
// own. The full POSIX implementation (links, torn lines) replaces this file.
#include "platform/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileError.h"

namespace pelmora::platform {

void AppendLogLine(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) throw FileError(errno, path.native());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw FileError(error, path.native());
        }
        written += static_cast<std::size_t>(n);
    }
    // A deferred write error (NFS, quota) shows only here.
    if (::close(fd) != 0 && errno != EINTR) throw FileError(errno, path.native());
}

}  // namespace pelmora::platform
