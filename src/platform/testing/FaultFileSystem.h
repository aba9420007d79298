// Files for tests: the real POSIX files with faults injected below their
// retry loops (a chosen call fails, is interrupted or moves fewer bytes, or
// a hook runs just before it, e.g. to play a concurrent writer), and files
// held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIo.h"
#include "platform/PosixFileIo.h"

namespace pelmora::platform::testing {

// Lock: the lock tests and locks (fcntl and flock calls).
enum class Call { Read, Write, Sync, Lock };

// Calls are counted per kind over all files of the file system, from 1.
class FaultFileSystem final : public FileSystem {
public:
    FaultFileSystem();
    ~FaultFileSystem() override;

    // The n-th call of that kind fails with errnoValue and moves nothing.
    void Fail(Call call, int n, int errnoValue);
    // The n-th call first fails `times` times with EINTR (each attempt is
    // counted as the same call), then runs.
    void Interrupt(Call call, int n, int times);
    // The n-th read or write moves at most `bytes` bytes.
    void Shorten(Call call, int n, std::size_t bytes);
    // `hook` runs right before the n-th call reaches the file.
    void Before(Call call, int n, std::function<void()> hook);

    // Calls of that kind made so far.
    int Count(Call call) const;

    std::unique_ptr<File> Open(const std::string& path, Access access) override;
    std::vector<std::string> FolderEntries(const std::string& folder) override;

private:
    class Calls;
    std::unique_ptr<Calls> calls_;
    std::unique_ptr<FileSystem> files_;
};

// Files that live in memory, for runs that must not touch the disk (fuzzing
// the write path). Nothing is locked by anyone else.
class MemoryFileSystem final : public FileSystem {
public:
    void Put(const std::string& path, std::vector<std::uint8_t> bytes);
    // The bytes as last written; an empty vector for an unknown path.
    std::vector<std::uint8_t> Bytes(const std::string& path) const;

    std::unique_ptr<File> Open(const std::string& path, Access access) override;
    std::vector<std::string> FolderEntries(const std::string& folder) override;

private:
    std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> files_;
};

}  // namespace pelmora::platform::testing
