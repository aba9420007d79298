/*
 * Serves page reads from one open file and rewrites a single counter in place. SetLayout must come
 * before any page call, since offsets and range checks rest on the page size and count it sets.
 * Reads pass through the open check, the range check, a raw positioned read that refuses a short
 * result, then decoding page by page. Single-page reads fill one of two windows, which run reads
 * only consult and direct reads bypass. The windows are mutable state changed by const methods, so
 * those methods belong to one thread per object.
 */
#include "db/jet/PageFile.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/Error.h"
#include "db/jet/Bytes.h"
#include "platform/FileError.h"

namespace pelmora::jet {

namespace {

// Little-endian: FF FF FF FF gives -1. Each byte is widened to unsigned first, because shifting a
// promoted int by 24 could reach its sign bit.
std::int32_t ReadInt32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                     static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

PageFile::PageFile(platform::FileSystem& files, const std::string& path, bool readOnly)
    : path_(path), readOnly_(readOnly) {
    if (!readOnly_) {
        try {
            file_ = files.Open(path, platform::Access::ReadWrite);
        } catch (const Error& error) {
            // A read-only file is still read; only the writes then fail.
            if (error.Number() != errc::ReadOnly) throw;
            readOnly_ = true;
        }
    }
    if (readOnly_) file_ = files.Open(path, platform::Access::Read);
    // Taken once: the page count comes from this size, so pages appended later count as past the
    // end.
    size_ = file_->Size();
}

PageFile::PageFile(const PageFile& source, ReaderTag)
    : path_(source.path_),
      file_(source.file_),
      readOnly_(true),
      size_(source.size_),
      pageSize_(source.pageSize_),
      pageCount_(source.pageCount_) {
    // The codec is not copied, so a reader of an encoded file would hand out encoded bytes as
    // plain ones.
    if (source.codec_ != nullptr) throw std::logic_error("a concurrent reader reads plain files only");
}

std::unique_ptr<PageFile> PageFile::ConcurrentReader() const {
    CheckOpen();
    return std::unique_ptr<PageFile>(new PageFile(*this, ReaderTag{}));
}

PageFile::~PageFile() { Close(); }

// Dropping the handle is what CheckOpen tests for. A second call does no harm, which the
// destructor relies on after an explicit Close.
void PageFile::Close() {
    file_.reset();
    ForgetWindows();
}

void PageFile::RaiseClosed() {
    throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
}

platform::File& PageFile::Handle() const {
    CheckOpen();
    return *file_;
}

void PageFile::ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    ReadRaw(offset, buffer, length, false);
}

void PageFile::ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, bool once) const {
    CheckOpen();
    const std::size_t got = once ? file_->ReadAtOnce(offset, buffer, length) : file_->ReadAt(offset, buffer, length);
    // A read of 4096 bytes at 8192 that yields 1000 reports an end at byte 9192, before 12288.
    if (got != length)
        Damaged(kNoPage, "the file ends at byte " + std::to_string(offset + got) + ", before " +
                             std::to_string(offset + length));
}

void PageFile::SetLayout(std::uint32_t pageSize, std::unique_ptr<PageCodec> codec) {
    pageSize_ = pageSize;
    codec_ = std::move(codec);
    // A partial page at the end is not counted: 10000 bytes in pages of 4096 make 2 pages.
    std::uint64_t count = size_ / pageSize;
    pageCount_ = count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

void PageFile::Decode(std::uint32_t page, std::uint8_t* data) const {
    if (codec_ == nullptr || page == 0) return;
    codec_->Decode(page, data, pageSize_);
}

void PageFile::CheckRange(std::uint32_t first, std::uint32_t count) const {
    // Subtracting from the page count, rather than adding first and count, cannot wrap. With 10
    // pages, 5 from page 8 fail because 5 > 2.
    if (count == 0 || first >= pageCount_ || count > pageCount_ - first)
        Damaged(first, "the file has " + std::to_string(pageCount_) + " pages; asked for " + std::to_string(count) +
                           " from here");
}

void PageFile::ReadDirect(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer, bool once) const {
    CheckOpen();
    CheckRange(first, count);
    // Widened before multiplying: page 1048576 of 4096 bytes starts at 4 GB, which 32 bits cannot
    // hold.
    ReadRaw(static_cast<std::uint64_t>(first) * pageSize_, buffer, static_cast<std::size_t>(count) * pageSize_, once);
    for (std::uint32_t n = 0; n < count; ++n) Decode(first + n, buffer + static_cast<std::size_t>(n) * pageSize_);
}

const PageFile::Window* PageFile::Holding(std::uint32_t first, std::uint32_t count) const {
    // The run must lie wholly in one window. With pages 64 to 127 held, 10 pages from 120 fail, as
    // only 8 are left there.
    const auto holds = [&](const Window& window) {
        return window.count != 0 && first >= window.first && first - window.first < window.count &&
               count <= window.count - (first - window.first);
    };
    // The window used last first: a table's pages mostly lie in one.
    if (holds(windows_[lastWindow_])) return &windows_[lastWindow_];
    const std::size_t other = 1 - lastWindow_;
    if (!holds(windows_[other])) return nullptr;
    lastWindow_ = other;
    return &windows_[other];
}

void PageFile::ReadPages(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    CheckOpen();
    if (const Window* window = count == 0 ? nullptr : Holding(first, count)) {
        // No range check is needed here, since windows are filled only with pages that passed it.
        std::memcpy(buffer, window->pages.get() + static_cast<std::size_t>(first - window->first) * pageSize_,
                    static_cast<std::size_t>(count) * pageSize_);
        return;
    }
    ReadDirect(first, count, buffer);
}

bool PageFile::PagesInCache(std::uint32_t first, std::uint32_t count) const {
    CheckOpen();
    CheckRange(first, count);
    return file_->InCache(static_cast<std::uint64_t>(first) * pageSize_, static_cast<std::size_t>(count) * pageSize_);
}

const std::uint8_t* PageFile::HoldPages(std::uint32_t first, std::uint32_t count) const {
    CheckOpen();
    if (held_ != kNoWindow || count == 0) return nullptr;
    const Window* window = Holding(first, count);
    if (window == nullptr) return nullptr;
    // From now on ViewPage replaces only the other window, whichever was used last.
    held_ = static_cast<std::size_t>(window - windows_);
    return window->pages.get() + static_cast<std::size_t>(first - window->first) * pageSize_;
}

void PageFile::ReadPagesOnce(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    ReadDirect(first, count, buffer, true);
}

Bytes PageFile::ViewPage(std::uint32_t page) const {
    CheckOpen();
    const Window* window = Holding(page, 1);
    if (window == nullptr) {
        CheckRange(page, 1);
        // Replace the window used less recently, unless it is held.
        const std::size_t use = (1 - lastWindow_) == held_ ? lastWindow_ : 1 - lastWindow_;
        Window& fresh = windows_[use];
        if (!fresh.pages) fresh.pages = NewPageMemory(static_cast<std::size_t>(kWindowPages) * pageSize_);
        fresh.count = 0;  // until the read below has succeeded
        // Aligned, so that pages asked for a little out of order still fall
        // in one window and no page is read twice in a sweep.
        std::uint32_t start = page - page % kWindowPages;
        std::uint32_t end = pageCount_ - start < kWindowPages ? pageCount_ : start + kWindowPages;
        if (page >= keepFirst_ && page < keepEnd_) {
            start = std::max(start, keepFirst_);
            end = std::min(end, keepEnd_);
        }
        const std::uint32_t pages = end - start;
        ReadDirect(start, pages, fresh.pages.get());
        fresh.first = start;
        fresh.count = pages;
        // Set only after the read succeeded, so a failed read leaves the choice of window as it
        // was.
        lastWindow_ = use;
        window = &fresh;
    }
    return Bytes(window->pages.get() + static_cast<std::size_t>(page - window->first) * pageSize_, pageSize_, page);
}

void PageFile::ReadPageStart(std::uint32_t page, std::size_t length, std::uint8_t* buffer) const {
    CheckOpen();
    if (length > pageSize_) throw std::logic_error("more than a page asked for");
    CheckRange(page, 1);
    if (codec_ == nullptr || page == 0) {
        ReadRaw(static_cast<std::uint64_t>(page) * pageSize_, buffer, length);
        return;
    }
    // The codec works on a whole page, while the caller's buffer need hold only `length` bytes.
    std::vector<std::uint8_t> whole(pageSize_);
    ReadDirect(page, 1, whole.data());
    std::memcpy(buffer, whole.data(), length);
}

void PageFile::ReadPage(std::uint32_t page, std::uint8_t* buffer) const {
    std::memcpy(buffer, ViewPage(page).data(), pageSize_);
}

void PageFile::WriteCounter(const Layout& layout, std::uint32_t page, std::int32_t expected, std::int32_t desired) {
    CheckOpen();
    if (readOnly_) throw platform::ReadOnlyError();
    const std::size_t offset = layout.counter;
    Require(page < pageCount_ && offset + 4 <= pageSize_, page, "counter to write lies outside the file");

    // The decision was made on `expected`: the file must still hold it,
    // read afresh, never from a copy.
    std::vector<std::uint8_t> stored(pageSize_);
    // The stored bytes are kept beside the decoded copy, because the write below is found by
    // comparing encoded bytes with them.
    ReadRaw(static_cast<std::uint64_t>(page) * pageSize_, stored.data(), pageSize_);
    std::vector<std::uint8_t> changed(stored);
    Decode(page, changed.data());
    if (changed[0] != Layout::kDefinitionPage)
        Damaged(page, "table definition: page of type " + std::to_string(changed[0]) + ", not a definition");
    if (ReadInt32(changed.data() + offset) != expected) {
        throw Error(errc::WriteConflict, "The database engine stopped the process because you and another user "
                                         "are attempting to change the same data at the same time.");
    }

    const std::uint32_t bits = static_cast<std::uint32_t>(desired);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    std::memcpy(changed.data() + offset, bytes, 4);
    // Copied before the encoding in place, since the read-back is compared in decoded form.
    const std::vector<std::uint8_t> plain(changed);
    if (codec_ != nullptr && page != 0) codec_->Encode(page, changed.data(), pageSize_);

    // Only the run of stored bytes that the change touches is written: the
    // counter alone for a plain or stream-encoded page, more for a block
    // cipher.
    std::size_t first = 0;
    while (first < pageSize_ && changed[first] == stored[first]) ++first;
    // On a plain page, 5 to 6 changes one byte and 255 to 256 changes two. Equal values leave the
    // run empty, so nothing is written, yet the sync and the read-back still run.
    std::size_t end = pageSize_;
    while (end > first && changed[end - 1] == stored[end - 1]) --end;
    ForgetWindows();  // what they hold of this page is out of date
    // From here on a failure cannot tell whether the file holds the new
    // counter: the caller must not report it as unwritten.
    try {
        if (end > first)
            file_->WriteAt(static_cast<std::uint64_t>(page) * pageSize_ + first, changed.data() + first, end - first);
        file_->Sync();

        // ReadDirect goes to the file and not to a window, and decodes, so the whole page is
        // compared, not just the counter.
        std::vector<std::uint8_t> check(pageSize_);
        ReadDirect(page, 1, check.data());
        if (std::memcmp(check.data(), plain.data(), pageSize_) != 0)
            throw Error(errc::WriteNotVerified, "The value written to '" + path_ + "' could not be read back.");
    } catch (const Error& error) {
        // An Error from the write, the sync or the check is wrapped alike, which keeps it distinct
        // from the conflict raised above, where nothing was written.
        throw UnconfirmedWrite(error);
    }
}

}  // namespace pelmora::jet
