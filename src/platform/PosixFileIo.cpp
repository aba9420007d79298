#include "platform/PosixFileIo.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"
#include "platform/FileError.h"

namespace pelmora::platform {

ssize_t PosixCalls::Pread(int fd, void* buffer, std::size_t length, off_t offset) {
    return ::pread(fd, buffer, length, offset);
}
ssize_t PosixCalls::Pwrite(int fd, const void* buffer, std::size_t length, off_t offset) {
    return ::pwrite(fd, buffer, length, offset);
}
int PosixCalls::Fsync(int fd) { return ::fsync(fd); }
int PosixCalls::Fcntl(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int PosixCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }

PosixCalls& SystemCalls() {
    static PosixCalls calls;
    return calls;
}

namespace {

// `cause`: the errno of the call that failed; 0 where a check of what it
// returned failed instead.
std::string CauseDetail(int cause) { return cause == 0 ? std::string() : ErrnoDetail(cause); }

[[noreturn]] void NotFound(const std::string& path, int cause = 0) { throw FileNotFoundError(path, CauseDetail(cause)); }
[[noreturn]] void CannotOpen(const std::string& path, int cause = 0) {
    throw CannotOpenFileError(path, CauseDetail(cause));
}
[[noreturn]] void ReadOnlyFile(int cause = 0) { throw ReadOnlyError(CauseDetail(cause)); }

// What a path that is no regular file names, for the user.
[[noreturn]] void NotARegularFile(const std::string& path, mode_t mode) {
    std::string detail = "not a regular file";
    if (S_ISFIFO(mode)) detail += " but a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) detail += " but a device";
    if (S_ISSOCK(mode)) detail += " but a socket";
    if (S_ISDIR(mode)) detail += " but a folder";
    throw NotARegularFileError(path, detail);
}

// Offsets beyond off_t cannot name a byte of any file.
off_t ToOffset(std::uint64_t offset, const std::string& path) {
    // Checked before the cast, which would turn a larger value into a negative offset.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) throw FileIoError(EOVERFLOW, "access to", path);
    return static_cast<off_t>(offset);
}

// Reads past the page cache (Linux's O_DIRECT) the bytes that are not in
// it: bytes read once and out of order, whose 4 KB pieces in the cache would
// keep the sequential reading that follows from being read ahead in large
// blocks. Whether they are cached is asked of a mapping that is never read
// (PROT_NONE), so a file shortened under it raises nothing. Every step that
// cannot be taken (no mapping, no O_DIRECT on this file system, a range
// that is not aligned, a failed read) leaves the bytes to the usual read,
// which reports what fails there.
class PastCacheReader {
public:
    PastCacheReader(PosixCalls& calls, int fd) : calls_(calls), fd_(fd) {}
    // After the file's own descriptor is closed (its locks go with it).
    ~PastCacheReader() {
        if (map_ != nullptr) ::munmap(map_, mapped_);
        if (direct_ >= 0) ::close(direct_);
        std::free(bounce_);
    }
    PastCacheReader(const PastCacheReader&) = delete;
    PastCacheReader& operator=(const PastCacheReader&) = delete;

    // The bytes read, or false when the usual read is to read them.
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, std::size_t& got) {
#if defined(__linux__) && defined(O_DIRECT)
        std::unique_lock lock(mutex_);
        if (offset % kAlign != 0 || length % kAlign != 0 || length == 0 || length > kBounce) return false;
        if (Cached(offset, length) || !OpenDirect()) return false;
        // Into an aligned buffer straight, so that several readers wait on
        // the disk at once; into the one bounce buffer otherwise.
        std::uint8_t* target = static_cast<std::uint8_t*>(bounce_);
        if (reinterpret_cast<std::uintptr_t>(buffer) % kAlign == 0) {
            target = buffer;
            lock.unlock();
        }
        got = 0;
        while (got < length) {
            const ssize_t read = calls_.Pread(direct_, target + got, length - got, static_cast<off_t>(offset + got));
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return false;
            if (read == 0) break;  // the end of the file
            got += static_cast<std::size_t>(read);
        }
        if (target != buffer) std::memcpy(buffer, target, got);
        return true;
#else
        (void)offset, (void)buffer, (void)length, (void)got;
        return false;
#endif
    }

    // Asked of the system's pages that hold the bytes: a database's pages
    // may be smaller than the system's.
    bool InCache(std::uint64_t offset, std::size_t length) {
        const std::lock_guard lock(mutex_);
        Map();
        const std::uint64_t start = offset - offset % kAlign;
        const std::uint64_t end = std::min<std::uint64_t>(offset + length, mapped_);
        if (end <= start || end < offset) return true;
        return Cached(start, static_cast<std::size_t>(end - start));
    }

private:
    // What O_DIRECT asks of any device, and the system's page that the
    // cache is asked about.
    static constexpr std::size_t kAlign = kReadOnceAlignment;
    static constexpr std::size_t kBounce = kReadOnceMaxBytes;

    // The mapping that is asked, made at the first question.
    void Map() {
        if (mapTried_) return;
        mapTried_ = true;
        // On other page sizes it cannot tell.
        if (::sysconf(_SC_PAGESIZE) != static_cast<long>(kAlign)) return;
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_NONE, MAP_SHARED, fd_, 0);
            if (map != MAP_FAILED) {
                map_ = map;
                mapped_ = static_cast<std::size_t>(info.st_size);
            }
        }
    }

    // True also when it cannot tell.
    bool Cached(std::uint64_t offset, std::size_t length) {
        Map();
        if (map_ == nullptr || offset >= mapped_ || length > mapped_ - offset) return true;
        const std::size_t pages = (length + kAlign - 1) / kAlign;
        unsigned char resident[kBounce / kAlign];
        if (pages > sizeof resident || ::mincore(static_cast<char*>(map_) + offset, length, resident) != 0) return true;
        for (std::size_t n = 0; n < pages; ++n)
            if ((resident[n] & 1) == 0) return false;
        return true;
    }

    bool OpenDirect() {
#if defined(__linux__) && defined(O_DIRECT)
        if (!directTried_) {
            directTried_ = true;
            // The same open file again, by its descriptor: its path may
            // have changed since. Closed only with the file: closing any
            // descriptor of a file drops the process's POSIX locks on it.
            if (::posix_memalign(&bounce_, kAlign, kBounce) != 0) {
                bounce_ = nullptr;
                return false;
            }
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            direct_ = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        }
#endif
        return direct_ >= 0;
    }

    PosixCalls& calls_;
    const int fd_;
    std::mutex mutex_;  // the file's readers may share it
    bool mapTried_ = false;
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
    bool directTried_ = false;
    int direct_ = -1;
    void* bounce_ = nullptr;
};

class PosixFile final : public File {
public:
    PosixFile(PosixCalls& calls, int fd, std::string path)
        : calls_(calls), fd_(fd), path_(std::move(path)), pastCache_(calls, fd) {}
    ~PosixFile() override { ::close(fd_); }  // also drops this open's locks

    std::uint64_t Size() override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw FileIoError(errno, "size of", path_);
        return static_cast<std::uint64_t>(info.st_size);
    }

    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            // A short read is continued where it stopped: if 60 of 100 bytes arrive, the next call
            // asks for 40 at offset + 60.
            const ssize_t got = calls_.Pread(fd_, buffer + done, length - done, ToOffset(offset + done, path_));
            if (got < 0) {
                if (errno == EINTR) continue;
                throw FileIoError(errno, "read of", path_);
            }
            if (got == 0) break;  // the end of the file
            done += static_cast<std::size_t>(got);
        }
        // Less than length only when the file ended first; 0 at or past the end.
        return done;
    }

    std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        if (std::size_t got = 0; pastCache_.Read(offset, buffer, length, got)) return got;
        return ReadAt(offset, buffer, length);
    }

    bool InCache(std::uint64_t offset, std::size_t length) override { return pastCache_.InCache(offset, length); }

    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            // Positioned writes leave the descriptor's file offset alone. If a later piece fails,
            // the pieces before it stay written.
            const ssize_t put = calls_.Pwrite(fd_, buffer + done, length - done, ToOffset(offset + done, path_));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw FileIoError(errno, "write to", path_);
            }
            // A write that makes no progress would loop for ever.
            if (put == 0) throw FileIoError(EIO, "write to", path_);
            done += static_cast<std::size_t>(put);
        }
    }

    void Sync() override {
        while (calls_.Fsync(fd_) != 0) {
            if (errno != EINTR) throw FileIoError(errno, "sync of", path_);
        }
    }

    bool RangeLockedByOthers(ByteRange range) override {
        // The test asks about a write lock because that conflicts with both read and write locks
        // of others.
        struct flock lock = Describe(F_WRLCK, range);
        // Open-file-description locks see every other open, also this
        // process's own; where the system lacks them, the classic test sees
        // other processes.
        if (Fcntl(F_OFD_GETLK, lock) != 0) {
            // EINVAL is taken to mean that the system does not know the command; other errors are
            // real failures.
            if (errno != EINVAL) throw FileIoError(errno, "lock test on", path_);
            lock = Describe(F_WRLCK, range);
            if (Fcntl(F_GETLK, lock) != 0) throw FileIoError(errno, "lock test on", path_);
        }
        // The call overwrites the structure: with a conflicting lock if there is one, otherwise
        // with F_UNLCK as its type.
        return lock.l_type != F_UNLCK;
    }

    bool WholeFileLockedByOthers() override {
        // flock has no query command, so the test tries to take the lock without waiting.
        int result;
        while ((result = calls_.Flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        // Where flock is carried by byte-range locks (NFS), an exclusive one
        // needs a file open for writing; a shared one still meets any
        // exclusive holder.
        if (result != 0 && errno == EBADF) {
            while ((result = calls_.Flock(fd_, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
            }
        }
        if (result != 0) {
            // Another open holds a conflicting lock, and nothing was taken that would need giving
            // back.
            if (errno == EWOULDBLOCK) return true;
            throw FileIoError(errno, "lock test on", path_);
        }
        // The test took the lock; give it back at once.
        while (calls_.Flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
        }
        return false;
    }

    // Does not wait. This class has no unlock for a range, so a lock taken here lasts until the
    // file is closed.
    bool TryLockRange(ByteRange range) override {
        struct flock lock = Describe(F_WRLCK, range);
        if (Fcntl(F_OFD_SETLK, lock) == 0) return true;
        if (errno == EINVAL) {
            lock = Describe(F_WRLCK, range);
            // The classic lock belongs to the process: it keeps out other processes, but not
            // another open in this one.
            if (Fcntl(F_SETLK, lock) == 0) return true;
        }
        // POSIX lets a conflicting lock be reported with either number.
        if (errno == EAGAIN || errno == EACCES) return false;
        throw FileIoError(errno, "lock of", path_);
    }

private:
    static struct flock Describe(short type, ByteRange range) {
        struct flock lock {};
        lock.l_type = type;
        // Offsets count from the start of the file. A length of 0 means to the end of the file,
        // however far it grows.
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(range.offset);
        lock.l_len = static_cast<off_t>(range.length);
        lock.l_pid = 0;  // must be 0 for the open-file-description calls
        return lock;
    }

    int Fcntl(int command, struct flock& lock) {
        int result;
        while ((result = calls_.Fcntl(fd_, command, &lock)) != 0 && errno == EINTR) {
        }
        return result;
    }

    PosixCalls& calls_;
    int fd_;
    std::string path_;
    PastCacheReader pastCache_;
};

class PosixFileSystem final : public FileSystem {
public:
    explicit PosixFileSystem(PosixCalls& calls) : calls_(calls) {}

    std::unique_ptr<File> Open(const std::string& path, Access access) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) NotFound(path, errno);
            // A folder on the way that this user may not search.
            if (errno == EACCES) throw FileError(errno, path);
            CannotOpen(path, errno);
        }
        if (S_ISDIR(info.st_mode)) NotFound(path);
        // Never opened: a FIFO would wait for a writer, a device act on the
        // open, and neither holds a database.
        if (!S_ISREG(info.st_mode)) NotARegularFile(path, info.st_mode);
        // One this user may not read is that, before it is read-only: a
        // dry run could not check it either.
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
            throw FileError(errno, path);
        // A file without any write permission bit is a read-only file, also
        // for a user whom the system would let write it anyway.
        if (access == Access::ReadWrite && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) ReadOnlyFile();

        const int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no wait on a swapped-in FIFO
        int fd;
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ENOENT) NotFound(path, errno);
            if (access == Access::ReadWrite &&
                (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
                ReadOnlyFile(errno);
            if (errno == EACCES || errno == EPERM) throw FileError(errno, path);
            CannotOpen(path, errno);
        }
        // The name may have been replaced between the check and the open.
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int cause = errno;
            ::close(fd);
            CannotOpen(path, cause);
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            NotARegularFile(path, opened.st_mode);
        }
        if (access == Access::ReadWrite && (opened.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            ::close(fd);
            ReadOnlyFile();
        }
        return std::make_unique<PosixFile>(calls_, fd, path);
    }

    // Returns the names as readdir gives them: unsorted, without the folder, and including "." and
    // ".." where the system lists them.
    std::vector<std::string> FolderEntries(const std::string& folder) override {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) throw FileError(errno, folder);
        std::vector<std::string> names;
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            names.emplace_back(entry->d_name);
            errno = 0;
        }
        // Saved first, because closedir may change errno.
        const int error = errno;
        ::closedir(dir);
        if (error != 0) throw FileError(error, folder);
        return names;
    }

private:
    PosixCalls& calls_;
};

}  // namespace

// The file system and its files keep a reference to calls, which must outlive them.
std::unique_ptr<FileSystem> MakePosixFileSystem(PosixCalls& calls) { return std::make_unique<PosixFileSystem>(calls); }

FileSystem& SystemFileSystem() {
    // SystemCalls() is constructed during this initialization, so at exit it is destroyed after
    // the file system that refers to it.
    static const std::unique_ptr<FileSystem> system = MakePosixFileSystem(SystemCalls());
    return *system;
}

std::uint64_t PhysicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

}  // namespace pelmora::platform
