#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileError.h"
#include "platform/LogFile.h"

namespace pelmora::platform {

namespace {

// Closes the descriptor on every way out; the error of a close that ends a
// successful append is checked by hand.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// What must come before the new line so that it starts a line of its own:
// nothing after CR LF or in an empty file, LF after a line torn between its
// CR and LF, CR LF after any other torn line.
std::string Separator(int fd, off_t size, const std::string& path) {
    if (size == 0) return "";
    char tail[2] = {0, 0};
    const off_t from = size >= 2 ? size - 2 : 0;
    const std::size_t want = static_cast<std::size_t>(size - from);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, tail + got, want - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(errno, path);
        // The file shrank under us: whatever ends it now, a fresh line is safe.
        if (n == 0) return "\r\n";
        got += static_cast<std::size_t>(n);
    }
    if (want == 2 && tail[0] == '\r' && tail[1] == '\n') return "";
    if (tail[want - 1] == '\r') return "\n";
    return "\r\n";
}

}  // namespace

void AppendLogLine(const std::filesystem::path& path, const std::string& bytes) {
    const std::string name = path.string();
    // O_NOFOLLOW: a link planted in place of the log is not followed, and
    // with O_CREAT no file appears at a dangling link's target. O_NONBLOCK:
    // a FIFO without a reader fails at once instead of blocking the run.
    // Read access is for the look at the file's last two bytes.
    Descriptor fd(::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                         0644));
    if (fd.Get() < 0) throw FileError(errno, name);

    // Checked on what was opened, not on the name, so a swap after the open
    // changes nothing. A second hard link may be a protected file's.
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) throw FileError(errno, name);
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) throw NotARegularFileError(name);

    // One write for the separator and the line, so a second writer cannot
    // slip between them.
    const std::string data = Separator(fd.Get(), info.st_size, name) + bytes;
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.Get(), data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FileError(n < 0 ? errno : EIO, name);
        written += static_cast<std::size_t>(n);
    }
    // A deferred write error (NFS, quota) shows only here.
    if (::close(fd.Release()) != 0 && errno != EINTR) throw FileError(errno, name);
}

}  // namespace pelmora::platform
