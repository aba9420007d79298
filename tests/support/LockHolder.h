// Another program holding a lock: a child process takes the lock and keeps
// it until the object is destroyed, so the locks are those of a different
// process, as a real other user's are.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace pelmora::test {

enum class LockKind { Posix, OpenFile, Flock };

struct HeldLock {
    LockKind kind = LockKind::Posix;
    short type = F_WRLCK;  // F_RDLCK or F_WRLCK; unused for Flock
    off_t offset = 0;
    off_t length = 0;
};

class LockHolder {
public:
    // Returns once the child holds `lock` on `path`; a child that cannot
    // take it fails the test.
    LockHolder(const std::string& path, HeldLock lock) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), lock.type == F_RDLCK ? O_RDONLY : O_RDWR);
            bool held = fd >= 0;
            if (held && lock.kind == LockKind::Flock) {
                held = ::flock(fd, lock.type == F_RDLCK ? LOCK_SH : LOCK_EX) == 0;
            } else if (held) {
                struct flock range {};
                range.l_type = lock.type;
                range.l_whence = SEEK_SET;
                range.l_start = lock.offset;
                range.l_len = lock.length;
                held = ::fcntl(fd, lock.kind == LockKind::OpenFile ? F_OFD_SETLK : F_SETLK, &range) == 0;
            }
            const char answer = held ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char done;
            (void)!::read(release_[0], &done, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char answer = 'n';
        if (::read(ready[0], &answer, 1) != 1 || answer != 'y') ADD_FAILURE() << "the child could not lock " << path;
        ::close(ready[0]);
    }

    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void Release() {
        if (child_ <= 0) return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

// Whether a process other than this one could take a write lock on `range`
// of `path` right now (asked from a child, so this process's own classic
// locks count too).
inline bool OthersSeeLocked(const std::string& path, off_t offset, off_t length) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = offset;
        range.l_len = length;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &range) != 0) ::_exit(2);
        ::_exit(range.l_type == F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "lock test failed";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

}  // namespace pelmora::test
