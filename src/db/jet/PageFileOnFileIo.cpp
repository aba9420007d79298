// TEMPORARY, Windows build only: PageFile on the platform's FileIo.h, so
// that the engine compiles and runs where PageFile.cpp's POSIX calls do not
// exist. The POSIX build keeps PageFile.cpp. Once PageFile.cpp itself goes
// through FileIo.h this file and its line in CMakeLists.txt go.
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "db/jet/Bytes.h"
#include "db/jet/PageFile.h"
#include "db/jet/Rc4.h"
#include "platform/FileIo.h"

namespace pelmora::jet {

namespace {

[[noreturn]] void IoFailure() { throw Error(errc::IoError, "Disk or network error."); }

}  // namespace

PageFile::PageFile(const std::string& path, bool readOnly) : path_(path), readOnly_(readOnly) {
    platform::FileSystem& files = platform::SystemFileSystem();
    if (!readOnly_) {
        try {
            file_ = files.Open(path, platform::Access::ReadWrite);
        } catch (const Error& error) {
            // A file this user may only read is opened for reading.
            if (error.Number() != errc::CannotOpenFile) throw;
            // Leads to the second Open below, so the object ends up read-only instead of failing.
            readOnly_ = true;
        }
    }
    if (readOnly_) file_ = files.Open(path, platform::Access::Read);
    // Used as an open mark, not a descriptor: CheckOpen takes any value from 0 up as open, and
    // Close sets -1. It is set only once Open has succeeded.
    fd_ = 0;
    size_ = file_->Size();
}

PageFile::~PageFile() { Close(); }

void PageFile::Close() {
    file_.reset();
    fd_ = -1;
}

void PageFile::CheckOpen() const {
    if (fd_ < 0) throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
}

void PageFile::ReadRaw(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    CheckOpen();
    if (file_->ReadAt(offset, buffer, length) != length) Damaged();  // the file ends early
}

// A zero `encodingKey` means plain pages. The page count rounds down, so a partial last page
// cannot be reached.
void PageFile::SetLayout(std::uint32_t pageSize, std::uint32_t encodingKey) {
    pageSize_ = pageSize;
    encodingKey_ = encodingKey;
    std::uint64_t count = size_ / pageSize;
    pageCount_ = count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

void PageFile::Decode(std::uint32_t page, std::uint8_t* data) const {
    if (encodingKey_ == 0 || page == 0) return;
    // Each page has its own key and a stream starting at its first byte, which WriteField relies
    // on to encode four bytes alone.
    Rc4(encodingKey_ ^ page).Apply(data, pageSize_);
}

void PageFile::ReadPages(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    CheckOpen();
    // The count is compared with the pages left after `first`, so the sum cannot overflow.
    Require(count > 0 && first < pageCount_ && count <= pageCount_ - first);
    ReadRaw(static_cast<std::uint64_t>(first) * pageSize_, buffer, static_cast<std::size_t>(count) * pageSize_);
    for (std::uint32_t n = 0; n < count; ++n) Decode(first + n, buffer + static_cast<std::size_t>(n) * pageSize_);
}

void PageFile::WriteField(std::uint32_t page, std::uint32_t offset, const std::uint8_t (&bytes)[4]) {
    CheckOpen();
    if (readOnly_) throw Error(errc::ReadOnly, "Cannot update. Database or object is read-only.");
    // The four bytes must end within the page: with 4096-byte pages the last valid offset is 4092.
    Require(page < pageCount_ && offset <= pageSize_ - 4);

    std::uint8_t stored[4];
    std::memcpy(stored, bytes, 4);
    if (encodingKey_ != 0 && page != 0) {
        Rc4 stream(encodingKey_ ^ page);
        // Brings the stream to where Decode has it at this offset. For offset 20, twenty key bytes
        // are dropped and the next four encode the field; without this the field would decode to
        // other values.
        stream.Skip(offset);
        stream.Apply(stored, 4);
    }
    try {
        file_->WriteAt(static_cast<std::uint64_t>(page) * pageSize_ + offset, stored, 4);
        file_->Sync();
    } catch (const Error&) {
        // Whatever error the write or the sync raised, the caller sees IoError.
        IoFailure();
    }

    std::vector<std::uint8_t> check(pageSize_);
    ReadPage(page, check.data());
    // Compared with the plain `bytes`, not with `stored`, since the page read back is decoded.
    if (std::memcmp(check.data() + offset, bytes, 4) != 0)
        throw Error(errc::WriteNotVerified, "The value written to '" + path_ + "' could not be read back.");
}

}  // namespace pelmora::jet
