// All file access of the engine goes through these two small interfaces, so
// that each system has its own implementation and tests can fail any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelmora::platform {

// A byte range of a file for the lock calls. A length of 0 reaches to the
// end of any file, however large it grows.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// See File::ReadAtOnce.
inline constexpr std::size_t kReadOnceAlignment = 4096;
inline constexpr std::size_t kReadOnceMaxBytes = 128 * 1024;

class File {
public:
    virtual ~File() = default;

    // Each call raises Error with a number and a description naming the file
    // and what failed; interrupted calls are retried, never reported. A full
    // disk is Error 61, any other failure Error 3043.
    virtual std::uint64_t Size() = 0;
    // Reads up to `length` bytes at `offset`; fewer only where the file ends.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) = 0;
    // ReadAt for bytes read once, out of the file's order: where they are
    // not in the system's cache they are read past it, leaving no pieces
    // there between which a later sequential reading of the file could not
    // be read ahead in large blocks. The same bytes as ReadAt either way.
    // Read past the cache: ranges of at most kReadOnceMaxBytes on
    // kReadOnceAlignment, straight into a buffer aligned so.
    virtual std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
        return ReadAt(offset, buffer, length);
    }
    // Whether the bytes are in the system's cache; true where that cannot
    // be told. Raises nothing.
    virtual bool InCache(std::uint64_t offset, std::size_t length) {
        (void)offset, (void)length;
        return true;
    }
    // Writes all `length` bytes at `offset`, or raises.
    virtual void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) = 0;
    // Returns once everything written has reached the disk.
    virtual void Sync() = 0;

    // Whether another process, or another open of the file, holds a lock
    // that overlaps `range`. Nothing is left locked by the test.
    virtual bool RangeLockedByOthers(ByteRange range) = 0;
    // Whether another holds a lock on the file as a whole (flock on POSIX;
    // false where the system has no such lock).
    virtual bool WholeFileLockedByOthers() = 0;
    // Takes an exclusive lock on `range` without waiting; false when another
    // holds a lock there. The lock lasts until the File is destroyed (or the
    // process ends). Needs a file opened for writing.
    virtual bool TryLockRange(ByteRange range) = 0;
};

enum class Access { Read, ReadWrite };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Raises Error 3024 when there is no such file (or it is a folder), 75
    // when it is no regular file (a FIFO, a device; never opened), 70 when
    // this user may not read it (the system's text in the detail), 3027 when
    // ReadWrite is asked for a file that is read-only (no write permission
    // bit, or the system refuses writing), 3051 when it cannot be opened for
    // any other reason.
    virtual std::unique_ptr<File> Open(const std::string& path, Access access) = 0;
    // The names of the entries of `folder`; raises Error when it cannot be
    // listed.
    virtual std::vector<std::string> FolderEntries(const std::string& folder) = 0;
};

// The real files of the system the program runs on.
FileSystem& SystemFileSystem();

// The machine's memory in bytes, 0 when it cannot be told: how much of a
// file the system's cache may hold at most.
std::uint64_t PhysicalMemory();

}  // namespace pelmora::platform
