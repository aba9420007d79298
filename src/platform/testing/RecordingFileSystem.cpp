/*
 * Wraps another file system, notes writes and lock calls, and raises planned errors. Open checks
 * the refusals, then wraps the file it gets from below; the wrapper consults or adds to the State
 * it shares with the file system before it passes a call down. One mutex guards all of that state
 * and is held just for the lookup or the note, not during the file operation itself, so a slow or
 * blocking call does not hold up other threads.
 */
#include "platform/testing/RecordingFileSystem.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace pelmora::platform::testing {

struct RecordingFileSystem::State {
    struct FailingRead {
        std::uint64_t offset;
        Error error;
    };

    mutable std::mutex mutex;
    std::vector<RecordedWrite> writes;
    std::vector<RecordedLock> locks;
    // One error per path; refusing the same path again replaces the earlier error.
    std::map<std::string, Error> refused;
    // A path may have several failing offsets. If one read covers more than one of them, the one
    // added first is raised.
    std::multimap<std::string, FailingRead> failingReads;

    // The error a read of [offset, offset + length) of `path` is to raise.
    std::optional<Error> ReadFailure(const std::string& path, std::uint64_t offset, std::size_t length) const {
        const std::lock_guard<std::mutex> hold(mutex);
        const auto [from, to] = failingReads.equal_range(path);
        // Subtracting avoids the overflow that offset + length could cause. With a failing byte at
        // 4096, a read of 100 bytes at 4000 fails (96 < 100), one of 96 bytes does not, and a read
        // of length 0 matches nothing.
        for (auto at = from; at != to; ++at)
            if (at->second.offset >= offset && at->second.offset - offset < length) return at->second.error;
        return std::nullopt;
    }
    void Note(RecordedWrite write) {
        const std::lock_guard<std::mutex> hold(mutex);
        writes.push_back(std::move(write));
    }
    void Note(RecordedLock lock) {
        const std::lock_guard<std::mutex> hold(mutex);
        locks.push_back(std::move(lock));
    }
};

namespace {

// Holds the state by shared_ptr, so it can go on noting calls after the RecordingFileSystem that
// opened it is gone.
class RecordingFile final : public File {
public:
    RecordingFile(std::unique_ptr<File> file, std::string path, std::shared_ptr<RecordingFileSystem::State> state)
        : file_(std::move(file)), path_(std::move(path)), state_(std::move(state)) {}

    std::uint64_t Size() override { return file_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        // Thrown before the read is passed down, so the buffer stays untouched. ReadFailure
        // returned a copy, and the mutex is already free again.
        if (std::optional<Error> failure = state_->ReadFailure(path_, offset, length)) throw *failure;
        return file_->ReadAt(offset, buffer, length);
    }
    std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        if (std::optional<Error> failure = state_->ReadFailure(path_, offset, length)) throw *failure;
        return file_->ReadAtOnce(offset, buffer, length);
    }
    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        // Noted before the write is made, so a write that then fails below is listed too.
        state_->Note(RecordedWrite{path_, offset, length});
        file_->WriteAt(offset, buffer, length);
    }
    void Sync() override { file_->Sync(); }
    bool RangeLockedByOthers(ByteRange range) override {
        state_->Note(RecordedLock{path_, LockCall::Test, range});
        return file_->RangeLockedByOthers(range);
    }
    // Passed on without a note: Locks() lists range calls, not whole-file tests.
    bool WholeFileLockedByOthers() override { return file_->WholeFileLockedByOthers(); }
    bool TryLockRange(ByteRange range) override {
        // Records the attempt, whether or not the lock is then granted.
        state_->Note(RecordedLock{path_, LockCall::Take, range});
        return file_->TryLockRange(range);
    }

private:
    std::unique_ptr<File> file_;
    std::string path_;
    std::shared_ptr<RecordingFileSystem::State> state_;
};

}  // namespace

RecordingFileSystem::RecordingFileSystem(FileSystem& files) : files_(files), state_(std::make_shared<State>()) {}
RecordingFileSystem::~RecordingFileSystem() = default;

// Checked in Open alone, so files already open on this path carry on.
void RecordingFileSystem::RefuseOpen(const std::string& path, Error error) {
    const std::lock_guard<std::mutex> hold(state_->mutex);
    state_->refused.insert_or_assign(path, std::move(error));
}

// Takes effect at once for files already open too, since each read looks the plan up afresh. The
// path must be spelled as it was given to Open.
void RecordingFileSystem::FailReadsAt(const std::string& path, std::uint64_t offset, Error error) {
    const std::lock_guard<std::mutex> hold(state_->mutex);
    state_->failingReads.emplace(path, State::FailingRead{offset, std::move(error)});
}

std::vector<RecordedWrite> RecordingFileSystem::Writes() const {
    const std::lock_guard<std::mutex> hold(state_->mutex);
    // The copy is made while the mutex is held, so the caller gets a snapshot that later writes do
    // not change.
    return state_->writes;
}

std::vector<RecordedLock> RecordingFileSystem::Locks() const {
    const std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->locks;
}

std::unique_ptr<File> RecordingFileSystem::Open(const std::string& path, Access access) {
    {
        // The inner block frees the mutex before the underlying Open runs.
        const std::lock_guard<std::mutex> hold(state_->mutex);
        if (const auto refused = state_->refused.find(path); refused != state_->refused.end()) throw refused->second;
    }
    return std::make_unique<RecordingFile>(files_.Open(path, access), path, state_);
}

std::vector<std::string> RecordingFileSystem::FolderEntries(const std::string& folder) {
    return files_.FolderEntries(folder);
}

}  // namespace pelmora::platform::testing
