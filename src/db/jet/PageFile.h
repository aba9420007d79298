// The database file as pages: positioned reads of whole pages into the
// caller's buffer, decoded when the database is encoded, and the one write
// the program makes, a 4-byte field, made durable and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileIo.h"

namespace pelmora::jet {

class PageFile {
public:
    // Opens `path` (already resolved to a full path) for reading and writing,
    // or for reading only when asked to or when the file is not writable.
    // Raises Error 3024 (no such file), 3051 (cannot be opened).
    PageFile(const std::string& path, bool readOnly);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const std::string& Path() const { return path_; }
    bool IsReadOnly() const { return readOnly_; }
    std::uint64_t Size() const { return size_; }

    // Raw bytes at a file offset, no decoding: for the header, before the
    // page size is known. Fewer bytes than asked is damage.
    void ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const;

    // Fixes the page size and the encoding key (0: pages are stored plain).
    void SetLayout(std::uint32_t pageSize, std::uint32_t encodingKey);
    std::uint32_t PageSize() const { return pageSize_; }
    std::uint32_t PageCount() const { return pageCount_; }

    // Reads `count` consecutive pages from `first` into `buffer`
    // (count * PageSize() bytes), decoded. A page past the end is damage.
    void ReadPages(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const;
    void ReadPage(std::uint32_t page, std::uint8_t* buffer) const { ReadPages(page, 1, buffer); }

    // Stores the 4 bytes at (page, offset), encoded like the page, flushes
    // them to the disk and checks them by reading the page back. Raises 3027
    // when the file is open read-only, 3043 when the write fails, 3044 when
    // the read-back differs.
    void WriteField(std::uint32_t page, std::uint32_t offset, const std::uint8_t (&bytes)[4]);

    // After Close every read and write raises Error 3704.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    void CheckOpen() const;
    void Decode(std::uint32_t page, std::uint8_t* data) const;

    std::string path_;
    int fd_ = -1;
    // Temporary, Windows build only (PageFileOnFileIo.cpp): the file behind
    // FileIo.h while this engine's POSIX calls are not yet routed there;
    // fd_ is then 0 while it is open.
    std::unique_ptr<platform::File> file_;
    bool readOnly_ = false;
    std::uint64_t size_ = 0;
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t encodingKey_ = 0;
};

}  // namespace pelmora::jet
