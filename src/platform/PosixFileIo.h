// The POSIX files behind FileSystem, built on a table of the system calls it
// makes, so that tests can fail, interrupt or shorten any one of them and
// exercise the retry and error paths that real disks rarely take.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/FileIo.h"

struct flock;

namespace pelmora::platform {

// Each call behaves as the system call of the same name: a result of -1
// leaves the reason in errno.
class PosixCalls {
public:
    virtual ~PosixCalls() = default;
    virtual ssize_t Pread(int fd, void* buffer, std::size_t length, off_t offset);
    virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t length, off_t offset);
    virtual int Fsync(int fd);
    virtual int Fcntl(int fd, int command, struct flock* lock);
    virtual int Flock(int fd, int operation);
};

// The calls as the system makes them.
PosixCalls& SystemCalls();

// A FileSystem whose files make their calls through `calls`, which must
// outlive it and its files.
std::unique_ptr<FileSystem> MakePosixFileSystem(PosixCalls& calls);

}  // namespace pelmora::platform
