#include "db/jet/PageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"
#include "db/jet/Bytes.h"
#include "db/jet/Rc4.h"

namespace pelmora::jet {

namespace {

[[noreturn]] void IoFailure() { throw Error(errc::IoError, "Disk or network error."); }

int OpenDescriptor(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

PageFile::PageFile(const std::string& path, bool readOnly) : path_(path), readOnly_(readOnly) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            throw Error(errc::FileNotFound, "Could not find file '" + path + "'.");
        throw Error(errc::CannotOpenFile, "Cannot open the file '" + path + "'.");
    }
    if (S_ISDIR(info.st_mode)) throw Error(errc::FileNotFound, "Could not find file '" + path + "'.");
    if (!S_ISREG(info.st_mode)) throw Error(errc::CannotOpenFile, "Cannot open the file '" + path + "'.");

    // A file without any write permission bit is a read-only file, also for
    // a user whom the system would let write it anyway.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) readOnly_ = true;
    if (!readOnly_) {
        fd_ = OpenDescriptor(path, O_RDWR);
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) readOnly_ = true;
    }
    if (readOnly_) fd_ = OpenDescriptor(path, O_RDONLY);
    if (fd_ < 0) {
        throw Error(errc::CannotOpenFile, "Cannot open the file '" + path +
                                              "'. It is already opened exclusively by another user, or you "
                                              "need permission to view its data.");
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
        ::close(fd_);
        fd_ = -1;
        IoFailure();
    }
    size_ = static_cast<std::uint64_t>(opened.st_size);
}

PageFile::~PageFile() { Close(); }

void PageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ForgetWindows();
}

void PageFile::CheckOpen() const {
    if (fd_ < 0) throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
}

void PageFile::ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    CheckOpen();
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            IoFailure();
        }
        if (got == 0) Damaged(kNoPage, "the file ends at byte " + std::to_string(offset + done) + ", before " +
                                           std::to_string(offset + length));
        done += static_cast<std::size_t>(got);
    }
}

void PageFile::SetLayout(std::uint32_t pageSize, std::uint32_t encodingKey) {
    pageSize_ = pageSize;
    encodingKey_ = encodingKey;
    std::uint64_t count = size_ / pageSize;
    pageCount_ = count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

void PageFile::Decode(std::uint32_t page, std::uint8_t* data) const {
    if (encodingKey_ == 0 || page == 0) return;
    Rc4(encodingKey_ ^ page).Apply(data, pageSize_);
}

void PageFile::ReadDirect(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    CheckOpen();
    if (count == 0 || first >= pageCount_ || count > pageCount_ - first)
        Damaged(first, "the file has " + std::to_string(pageCount_) + " pages; asked for " + std::to_string(count) +
                           " from here");
    ReadRaw(static_cast<std::uint64_t>(first) * pageSize_, buffer, static_cast<std::size_t>(count) * pageSize_);
    for (std::uint32_t n = 0; n < count; ++n) Decode(first + n, buffer + static_cast<std::size_t>(n) * pageSize_);
}

const PageFile::Window* PageFile::Holding(std::uint32_t first, std::uint32_t count) const {
    for (const std::size_t n : {lastWindow_, 1 - lastWindow_}) {
        const Window& window = windows_[n];
        if (window.count != 0 && first >= window.first && first - window.first < window.count &&
            count <= window.count - (first - window.first)) {
            lastWindow_ = n;
            return &window;
        }
    }
    return nullptr;
}

void PageFile::ReadPages(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    CheckOpen();
    if (const Window* window = count == 0 ? nullptr : Holding(first, count)) {
        std::memcpy(buffer, window->pages.get() + static_cast<std::size_t>(first - window->first) * pageSize_,
                    static_cast<std::size_t>(count) * pageSize_);
        return;
    }
    ReadDirect(first, count, buffer);
}

void PageFile::ReadPage(std::uint32_t page, std::uint8_t* buffer) const {
    CheckOpen();
    const Window* window = Holding(page, 1);
    if (window == nullptr) {
        if (page >= pageCount_) return ReadDirect(page, 1, buffer);  // raises
        // Replace the window used less recently.
        const std::size_t use = 1 - lastWindow_;
        Window& fresh = windows_[use];
        if (!fresh.pages) fresh.pages.reset(new std::uint8_t[static_cast<std::size_t>(kWindowPages) * pageSize_]);
        fresh.count = 0;  // until the read below has succeeded
        // Aligned, so that pages asked for a little out of order still fall
        // in one window and no page is read twice in a sweep.
        const std::uint32_t start = page - page % kWindowPages;
        const std::uint32_t pages = std::min(kWindowPages, pageCount_ - start);
        ReadDirect(start, pages, fresh.pages.get());
        fresh.first = start;
        fresh.count = pages;
        lastWindow_ = use;
        window = &fresh;
    }
    std::memcpy(buffer, window->pages.get() + static_cast<std::size_t>(page - window->first) * pageSize_, pageSize_);
}

void PageFile::WriteField(std::uint32_t page, std::uint32_t offset, const std::uint8_t (&bytes)[4]) {
    CheckOpen();
    if (readOnly_) throw Error(errc::ReadOnly, "Cannot update. Database or object is read-only.");
    Require(page < pageCount_ && offset <= pageSize_ - 4, page, "field to write lies outside the file");

    std::uint8_t stored[4];
    std::memcpy(stored, bytes, 4);
    if (encodingKey_ != 0 && page != 0) {
        Rc4 stream(encodingKey_ ^ page);
        stream.Skip(offset);
        stream.Apply(stored, 4);
    }
    const off_t at = static_cast<off_t>(static_cast<std::uint64_t>(page) * pageSize_ + offset);
    std::size_t done = 0;
    while (done < 4) {
        ssize_t put = ::pwrite(fd_, stored + done, 4 - done, at + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) IoFailure();
        done += static_cast<std::size_t>(put);
    }
    ForgetWindows();  // what they hold of this page is out of date
    if (::fsync(fd_) != 0) IoFailure();

    std::vector<std::uint8_t> check(pageSize_);
    ReadDirect(page, 1, check.data());
    if (std::memcmp(check.data() + offset, bytes, 4) != 0)
        throw Error(errc::WriteNotVerified, "The value written to '" + path_ + "' could not be read back.");
}

}  // namespace pelmora::jet
