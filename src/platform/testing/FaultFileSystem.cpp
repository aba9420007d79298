/*
 * Provides two file systems for tests. The first builds the real POSIX files on a PosixCalls
 * subclass: each system call passes through Next, which counts it by kind and looks up the plan
 * for that number, so a test sets its plans before the call in question is made. The second keeps
 * each file as a shared byte vector in a map, and the files it opens work directly on that vector.
 */
#include "platform/testing/FaultFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Error.h"
#include "platform/FileError.h"

namespace pelmora::platform::testing {

// What is to happen to one numbered call. The defaults change nothing, and the settings combine:
// interruptions come first, then the hook, then the failure or the shortened transfer.
struct Plan {
    int failWith = 0;
    int interruptions = 0;
    std::size_t limit = SIZE_MAX;
    std::function<void()> hook;
};

class FaultFileSystem::Calls final : public PosixCalls {
public:
    // Indexed by the value of Call, then keyed by the call's number, counted from 1.
    std::map<int, Plan> plans[4];
    int counts[4] = {0, 0, 0, 0};

    ssize_t Pread(int fd, void* buffer, std::size_t length, off_t offset) override {
        const Step step = Next(Call::Read);
        if (step.error != 0) return Failed(step.error);
        // Capping the length makes the system return a genuine short count, which the caller has
        // to continue from.
        return PosixCalls::Pread(fd, buffer, std::min(length, step.limit), offset);
    }
    ssize_t Pwrite(int fd, const void* buffer, std::size_t length, off_t offset) override {
        const Step step = Next(Call::Write);
        if (step.error != 0) return Failed(step.error);
        return PosixCalls::Pwrite(fd, buffer, std::min(length, step.limit), offset);
    }
    int Fsync(int fd) override {
        const Step step = Next(Call::Sync);
        if (step.error != 0) return static_cast<int>(Failed(step.error));
        return PosixCalls::Fsync(fd);
    }
    // Shares its count with Flock: an fcntl call followed by a flock call are lock calls 1 and 2.
    int Fcntl(int fd, int command, struct flock* lock) override {
        const Step step = Next(Call::Lock);
        if (step.error != 0) return static_cast<int>(Failed(step.error));
        return PosixCalls::Fcntl(fd, command, lock);
    }
    int Flock(int fd, int operation) override {
        const Step step = Next(Call::Lock);
        if (step.error != 0) return static_cast<int>(Failed(step.error));
        return PosixCalls::Flock(fd, operation);
    }

private:
    // What this call does: fail with `error`, or run moving at most `limit`.
    struct Step {
        int error = 0;
        std::size_t limit = SIZE_MAX;
    };

    // An interrupted call is retried as the same call, so it is counted once.
    Step Next(Call call) {
        const int kind = static_cast<int>(call);
        // With Interrupt(Read, 2, 3) the second read fails three times with EINTR; the flag keeps
        // the count at 2 through the three retries, and the fourth attempt goes through.
        if (!retrying_[kind]) ++counts[kind];
        retrying_[kind] = false;
        const auto found = plans[kind].find(counts[kind]);
        if (found == plans[kind].end()) return {};
        Plan& plan = found->second;
        if (plan.interruptions > 0) {
            --plan.interruptions;
            retrying_[kind] = true;
            return {EINTR, 0};
        }
        if (plan.hook) {
            // The hook is taken out of the plan before it runs, so it runs once, and file calls it
            // makes itself cannot start it again.
            const std::function<void()> hook = std::move(plan.hook);
            plan.hook = nullptr;
            hook();
        }
        // Read after the hook, so a hook may still change how this very call ends. The reference
        // stays valid even if the hook adds plans, since std::map does not move its elements.
        return {plan.failWith, plan.limit};
    }
    // Reports an error the way a system call does: errno set and -1 returned.
    static ssize_t Failed(int error) {
        errno = error;
        return -1;
    }

    bool retrying_[4] = {false, false, false, false};
};

// files_ is built on *calls_, so calls_ has to be declared first in the class; it is then also
// destroyed last.
FaultFileSystem::FaultFileSystem() : calls_(std::make_unique<Calls>()), files_(MakePosixFileSystem(*calls_)) {}
// Defined here because unique_ptr needs the complete Calls type to delete it.
FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::Fail(Call call, int n, int errnoValue) { calls_->plans[static_cast<int>(call)][n].failWith = errnoValue; }
void FaultFileSystem::Interrupt(Call call, int n, int times) { calls_->plans[static_cast<int>(call)][n].interruptions = times; }
void FaultFileSystem::Shorten(Call call, int n, std::size_t bytes) { calls_->plans[static_cast<int>(call)][n].limit = bytes; }
void FaultFileSystem::Before(Call call, int n, std::function<void()> hook) {
    calls_->plans[static_cast<int>(call)][n].hook = std::move(hook);
}
int FaultFileSystem::Count(Call call) const { return calls_->counts[static_cast<int>(call)]; }

std::unique_ptr<File> FaultFileSystem::Open(const std::string& path, Access access) { return files_->Open(path, access); }
std::vector<std::string> FaultFileSystem::FolderEntries(const std::string& folder) {
    return files_->FolderEntries(folder);
}

namespace {

// Shares its bytes with the file system's map and with other files opened on the same path, so a
// write shows at once in all of them and in Bytes.
class MemoryFile final : public File {
public:
    MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes, bool writable)
        : bytes_(std::move(bytes)), writable_(writable) {}

    std::uint64_t Size() override { return bytes_->size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        if (offset >= bytes_->size()) return 0;
        // A read across the end is cut short: at offset 8 of a 10-byte file, a request for 4 bytes
        // gives 2.
        const std::size_t count = std::min<std::uint64_t>(length, bytes_->size() - offset);
        std::memcpy(buffer, bytes_->data() + offset, count);
        return count;
    }
    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        if (!writable_) throw Error(pelmora::errc::IoError, "Disk or network error: write to a file opened for reading.");
        // A write past the end grows the file and fills the gap with zeros: 4 bytes at offset 10
        // of an 8-byte file make it 14 long, with bytes 8 and 9 zero.
        if (offset + length > bytes_->size()) bytes_->resize(offset + length);
        std::memcpy(bytes_->data() + offset, buffer, length);
    }
    void Sync() override {}
    bool RangeLockedByOthers(ByteRange) override { return false; }
    bool WholeFileLockedByOthers() override { return false; }
    bool TryLockRange(ByteRange) override { return writable_; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    bool writable_;
};

// The part before the last slash: "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

void MemoryFileSystem::Put(const std::string& path, std::vector<std::uint8_t> bytes) {
    // Puts a new vector in place instead of overwriting the old one, so files already open on this
    // path keep the earlier bytes.
    files_[path] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
}

std::vector<std::uint8_t> MemoryFileSystem::Bytes(const std::string& path) const {
    const auto found = files_.find(path);
    return found == files_.end() ? std::vector<std::uint8_t>{} : *found->second;
}

std::unique_ptr<File> MemoryFileSystem::Open(const std::string& path, Access access) {
    const auto found = files_.find(path);
    if (found == files_.end()) throw FileNotFoundError(path);
    return std::make_unique<MemoryFile>(found->second, access == Access::ReadWrite);
}

std::vector<std::string> MemoryFileSystem::FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files_)
        if (FolderOf(path) == folder) names.push_back(path.substr(path.find_last_of('/') + 1));
    // Names come in the order of the map's sorted paths. For a path without a slash, npos + 1
    // wraps to 0 and the whole path is the name.
    return names;
}

}  // namespace pelmora::platform::testing
