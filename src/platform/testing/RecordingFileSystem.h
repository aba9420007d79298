// Files for tests that look at what the engine asks of them: every write's
// place and length and every lock call's range, as passed down. On cue an
// open is refused or the reads that reach a byte fail, so that one chosen
// part of a file can be made unreadable whichever thread reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/FileIo.h"

namespace pelmora::platform::testing {

struct RecordedWrite {
    std::string path;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    bool operator==(const RecordedWrite&) const = default;
};

enum class LockCall { Test, Take };  // RangeLockedByOthers, TryLockRange

struct RecordedLock {
    std::string path;
    LockCall call = LockCall::Test;
    ByteRange range;
    bool operator==(const RecordedLock& other) const {
        return path == other.path && call == other.call && range.offset == other.range.offset &&
               range.length == other.range.length;
    }
};

// Passes every call on to `files`, which must outlive it. Safe to use from
// several threads at once.
class RecordingFileSystem final : public FileSystem {
public:
    explicit RecordingFileSystem(FileSystem& files);
    ~RecordingFileSystem() override;

    // Opening `path` raises `error` from now on.
    void RefuseOpen(const std::string& path, Error error);
    // From now on, each read of `path` whose bytes include `offset` raises
    // `error` and moves nothing.
    void FailReadsAt(const std::string& path, std::uint64_t offset, Error error);

    std::vector<RecordedWrite> Writes() const;
    std::vector<RecordedLock> Locks() const;

    std::unique_ptr<File> Open(const std::string& path, Access access) override;
    std::vector<std::string> FolderEntries(const std::string& folder) override;

    // What it and the files it opened share.
    struct State;

private:
    FileSystem& files_;
    std::shared_ptr<State> state_;  // the files may outlive this
};

}  // namespace pelmora::platform::testing
