// The database file as pages: positioned reads of whole pages into the
// caller's buffer, decoded when the database is encoded, and the one write
// the program makes, a table's counter, made durable and read back. Single
// pages come from two windows of kWindowPages read at once (one of them
// may be held, HoldPages); runs are read as asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"
#include "db/jet/PageCodec.h"
#include "platform/FileIo.h"

namespace pelmora::jet {

// Room that runs of pages are read into, not zero-filled either, and
// aligned to the system's page: the system's copy out of its cache is
// slower into memory not aligned to a cache line, and a read past the
// cache goes straight only into memory aligned so (platform::File::
// ReadAtOnce).
inline constexpr std::align_val_t kPageMemoryAlignment{platform::kReadOnceAlignment};
struct PageMemoryDelete {
    void operator()(std::uint8_t* memory) const { ::operator delete[](memory, kPageMemoryAlignment); }
};
using PageMemory = std::unique_ptr<std::uint8_t[], PageMemoryDelete>;
inline PageMemory NewPageMemory(std::size_t bytes) {
    return PageMemory(static_cast<std::uint8_t*>(::operator new[](bytes, kPageMemoryAlignment)));
}

class PageFile {
public:
    // Opens `path` (already resolved to a full path) in `files` for reading
    // and writing, or for reading only when asked to or when the file is
    // read-only. Raises Error 3024 (no such file), 3051 (cannot be opened).
    PageFile(platform::FileSystem& files, const std::string& path, bool readOnly);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const std::string& Path() const { return path_; }
    bool IsReadOnly() const { return readOnly_; }
    std::uint64_t Size() const { return size_; }
    // The open file, for the lock calls; raises Error 3704 after Close.
    platform::File& Handle() const;

    // Raw bytes at a file offset, no decoding: for the header, before the
    // page size is known. Fewer bytes than asked is damage.
    void ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const;

    // Fixes the page size and how pages other than page 0 are stored (null:
    // plain).
    void SetLayout(std::uint32_t pageSize, std::unique_ptr<PageCodec> codec);
    std::uint32_t PageSize() const { return pageSize_; }
    std::uint32_t PageCount() const { return pageCount_; }

    // Reads `count` consecutive pages from `first` into `buffer`
    // (count * PageSize() bytes), decoded. A page past the end is damage.
    // The pages come from a window when one holds them all, else they are
    // read as asked, nothing more: a scan reads no page twice.
    void ReadPages(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const;
    // ReadPages for pages read once, out of the file's order (the
    // catalog's, spread over the file): no window, and where the pages are
    // not in the system's cache they are read past it
    // (platform::File::ReadAtOnce). Callable from several threads at once
    // while the file is stored plain, as ReadPagesConcurrently.
    void ReadPagesOnce(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const;
    // ReadPages without the windows, callable from several threads at once
    // while the file is stored plain (IsPlain): nothing here is changed.
    void ReadPagesConcurrently(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
        ReadDirect(first, count, buffer);
    }
    // Whether the pages are in the system's cache (platform::File::InCache).
    bool PagesInCache(std::uint32_t first, std::uint32_t count) const;
    bool IsPlain() const { return codec_ == nullptr; }
    // The pages a window holds: 256 KB. On many small tables a window holds
    // the definitions, maps and first pages of several; smaller ones cost
    // more calls and page look-ups than the bytes they leave out.
    static constexpr std::uint32_t kWindowPages = 64;
    // One page, out of a window of the kWindowPages around it, read at once: a
    // table's definition, map and first data page tend to lie side by
    // side, and one read per page costs more than the copying. Two windows:
    // maps of many tables share a page far from their data.
    void ReadPage(std::uint32_t page, std::uint8_t* buffer) const;
    // The same page in place, without the copy: valid until the next call
    // on this file, for a caller that takes what it needs at once.
    Bytes ViewPage(std::uint32_t page) const;
    // The pages first .. first + count - 1 in place, when a window holds
    // them all and none is held so already, else null: that window is then
    // kept, no later read replaces it, until Unhold(). For a scan whose
    // first pages came in with the table's definition.
    const std::uint8_t* HoldPages(std::uint32_t first, std::uint32_t count) const;
    void Unhold() const { held_ = kNoWindow; }
    // For a reader whose thread reads the pages first .. end - 1 while
    // others read those around them: a window read for a page in that
    // range holds no page outside it, so that no two threads read the same
    // window. Pages outside it are read in whole windows. end == first:
    // no range.
    void KeepWindowsWithin(std::uint32_t first, std::uint32_t end) {
        keepFirst_ = first;
        keepEnd_ = end;
    }
    // The first `length` bytes of a page (at most PageSize()) into `buffer`,
    // from the file itself, never a window: only those bytes when the file
    // is plain (an encoded page is read and decoded whole). For a counter
    // read afresh.
    void ReadPageStart(std::uint32_t page, std::size_t length, std::uint8_t* buffer) const;

    // A reader of the same open file for another thread: read-only, its own
    // windows, the handle shared (a second handle would cost a lock's
    // release on some systems). Only for a file stored plain; it must not
    // outlive this one's Close.
    std::unique_ptr<PageFile> ConcurrentReader() const;

    // Compare and swap of the AutoNumber counter on the table definition at
    // `page`: reads the page afresh and, only when it still is a table
    // definition whose counter is `expected`, stores `desired` there. The
    // page is decoded, changed and encoded again, and only the stored bytes
    // that differ are written (the 4 bytes for a plain or stream-encoded
    // page, a cipher block or nearly the whole page for a block cipher);
    // then flushed to the disk and checked by reading the page back. Raises
    // 3027 when the file is open read-only, 3197 when the counter is no
    // longer `expected` (nothing is written), 3043 or 61 when a read, write
    // or sync fails, 3044 when the read-back differs; FormatError when the
    // page is not a definition. A failure once the bytes are handed to the
    // file (the write, the sync, the read-back) is an UnconfirmedWrite.
    void WriteCounter(const Layout& layout, std::uint32_t page, std::int32_t expected, std::int32_t desired);

    // After Close every read and write raises Error 3704.
    void Close();

private:
    struct ReaderTag {};
    PageFile(const PageFile& source, ReaderTag);

    // Before every read: inline, and the throw out of the way.
    void CheckOpen() const {
        if (!file_) RaiseClosed();
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void RaiseClosed();
    // Raises for pages past the end.
    void CheckRange(std::uint32_t first, std::uint32_t count) const;
    void Decode(std::uint32_t page, std::uint8_t* data) const;
    void ReadDirect(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer, bool once = false) const;
    void ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, bool once) const;

    std::string path_;
    std::shared_ptr<platform::File> file_;  // shared with the concurrent readers
    bool readOnly_ = false;
    std::uint64_t size_ = 0;
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::unique_ptr<PageCodec> codec_;
    struct Window {
        PageMemory pages;
        std::uint32_t first = 0;
        std::uint32_t count = 0;  // 0: nothing held
    };
    mutable Window windows_[2];
    mutable std::size_t lastWindow_ = 0;  // the one used last; a miss replaces the other
    static constexpr std::size_t kNoWindow = SIZE_MAX;
    mutable std::size_t held_ = kNoWindow;  // the window HoldPages keeps, which a miss never replaces
    std::uint32_t keepFirst_ = 0;  // see KeepWindowsWithin
    std::uint32_t keepEnd_ = 0;
    // The window holding pages first .. first + count - 1, or none.
    const Window* Holding(std::uint32_t first, std::uint32_t count) const;
    void ForgetWindows() const {
        for (Window& window : windows_) window.count = 0;
    }
};

}  // namespace pelmora::jet
