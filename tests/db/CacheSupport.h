// The system's page cache for the tests of reading files that are not in
// it: drop a file from it, count its pages there, and tell whether this
// file system lets either be seen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::test {

// Writes the file back and drops it from the page cache.
inline void Evict(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// How many of the 4 KB pages from `offset` for `length` bytes are in the
// cache; SIZE_MAX when that cannot be told.
inline std::size_t Resident(const std::filesystem::path& path, std::size_t offset, std::size_t length) {
    constexpr std::size_t kPage = 4096;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return SIZE_MAX;
    struct stat info {};
    const std::size_t size = ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    void* map = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_NONE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return SIZE_MAX;
    std::vector<unsigned char> resident((length + kPage - 1) / kPage);
    std::size_t count = SIZE_MAX;
    if (::mincore(static_cast<char*>(map) + offset, length, resident.data()) == 0) {
        count = 0;
        for (const unsigned char r : resident) count += r & 1;
    }
    ::munmap(map, size);
    return count;
}

// Whether this file system reads past the cache, and drops what it is asked
// to drop: where it does not, there is nothing to see.
inline bool ReadsPastTheCache(const std::filesystem::path& path) {
    constexpr std::size_t kPage = 4096;
    Evict(path);
    if (Resident(path, 0, kPage) != 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) return false;
    void* buffer = nullptr;
    bool read = false;
    if (::posix_memalign(&buffer, kPage, kPage) == 0) read = ::pread(fd, buffer, kPage, 0) == static_cast<ssize_t>(kPage);
    std::free(buffer);
    ::close(fd);
    return read;
}

}  // namespace pelmora::test
