// The engine's files on Windows: opening (missing, folder, read-only, in use
// elsewhere), positioned reads and writes, and the byte-range locks.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "core/Error.h"
#include "platform/FileIo.h"
#include "platform/PathText.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

using platform::Access;
using platform::ByteRange;
using platform::PathText;
using platform::SystemFileSystem;

// Hands the path back so that a test can create a file and name it in one expression.
fs::path WriteFile(const fs::path& file, const std::string& bytes) {
    test::PutFile(file, bytes);
    return file;
}

// The result of Open is dropped within the lambda, so a file that does open is not kept for the
// checks that follow.
Error OpenError(const fs::path& file, Access access) {
    return test::CaughtError([&] { SystemFileSystem().Open(PathText(file), access); });
}

// Closes a raw Windows handle at the end of its scope, which also ends the sharing limits it
// imposed. INVALID_HANDLE_VALUE is accepted and left alone, so a test can construct this first and
// check get() afterwards.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

TEST(WinFileIo, OpenRaisesTheNumberOfEachFailure) {
    test::TempDir dir;
    const fs::path plain = WriteFile(dir.path() / "plain.mdb", "0123456789");
    const fs::path readOnly = WriteFile(dir.path() / "read-only.mdb", "0123456789");
    // Set only after the bytes are written, because creating the content needs write access.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directory(dir.path() / "folder.mdb");
    // Code page 1252 lacks the Cyrillic letter and 1251 lacks the o with diaeresis, so this name
    // opens only if the path keeps its full Unicode text.
    const fs::path unicode = WriteFile(dir.path() / L"Gr\u00F6\u00DFe \u0416.mdb", "x");

    // The first two rows share number and description; only the cause tells a missing file from a
    // missing folder. The folder and read-only rows expect cause 0, which NamesSystemError takes
    // to mean an empty Detail().
    const struct {
        fs::path file;
        Access access;
        std::int32_t number;  // 0: opens
        std::string description;
        DWORD cause;  // the system error Detail() names; 0: a check, no failed call
    } cases[] = {
        {dir.path() / "none.mdb", Access::Read, errc::FileNotFound,
         "Could not find file '" + PathText(dir.path() / "none.mdb") + "'.", ERROR_FILE_NOT_FOUND},
        {dir.path() / "no folder" / "x.mdb", Access::ReadWrite, errc::FileNotFound,
         "Could not find file '" + PathText(dir.path() / "no folder" / "x.mdb") + "'.", ERROR_PATH_NOT_FOUND},
        {dir.path() / "folder.mdb", Access::Read, errc::FileNotFound,
         "Could not find file '" + PathText(dir.path() / "folder.mdb") + "'.", 0},
        {readOnly, Access::ReadWrite, errc::ReadOnly, "Cannot update. Database or object is read-only.", 0},
        {readOnly, Access::Read, 0, "", 0},
        {plain, Access::ReadWrite, 0, "", 0},
        {unicode, Access::ReadWrite, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PathText(c.file));
        if (c.number == 0) {
            EXPECT_NO_THROW(SystemFileSystem().Open(PathText(c.file), c.access));
            continue;
        }
        const Error error = OpenError(c.file, c.access);
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_EQ(error.Description(), c.description);
        EXPECT_TRUE(test::NamesSystemError(error.Detail(), c.cause));
    }
    // Windows refuses to delete a file with the read-only attribute, so it is cleared before dir
    // goes.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WinFileIo, AFileOpenedWithoutSharingIsInUse) {
    test::TempDir dir;
    const fs::path file = WriteFile(dir.path() / "Orders.mdb", "0123456789");
    // As an exclusive open by another program holds it.
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
        SCOPED_TRACE(share);
        // Share mode 0 admits no other open and FILE_SHARE_READ admits readers only;
        // Access::ReadWrite also asks to write, so both must refuse it. The handle closes at the
        // end of each pass, or the second CreateFileW would itself be refused.
        Handle exclusive(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without the holder the open below would succeed, so the test stops here.
        ASSERT_NE(exclusive.get(), INVALID_HANDLE_VALUE);
        const Error error = OpenError(file, Access::ReadWrite);
        EXPECT_EQ(error.Number(), 3045);
        EXPECT_EQ(error.Description(), "Could not use '" + PathText(file) + "'; file already in use.");
        EXPECT_TRUE(test::NamesSystemError(error.Detail(), ERROR_SHARING_VIOLATION));
    }
    // The same open works once both handles are closed, which shows that sharing, not the path,
    // caused the failures.
    EXPECT_NO_THROW(SystemFileSystem().Open(PathText(file), Access::ReadWrite));
}

TEST(WinFileIo, ReadsAndWritesAtOffsets) {
    test::TempDir dir;
    const fs::path file = WriteFile(dir.path() / "data.mdb", "0123456789");
    auto opened = SystemFileSystem().Open(PathText(file), Access::ReadWrite);
    EXPECT_EQ(opened->Size(), 10u);

    // Asking for 10 bytes at offset 8 of this 10-byte file yields 2. The low 32 bits of 1ull << 33
    // are all zero, so an offset cut to 32 bits would read "0123" instead of nothing.
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::string got;
    } reads[] = {
        {0, 4, "0123"}, {6, 4, "6789"}, {8, 10, "89"},  // fewer only where the file ends
        {10, 4, ""},    {1ull << 33, 4, ""},              // past the end, beyond 32 bits
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        std::string buffer(r.length, '\0');
        const std::size_t n = opened->ReadAt(r.offset, reinterpret_cast<std::uint8_t*>(buffer.data()), r.length);
        // Cutting the buffer at the returned count checks the count and the bytes together.
        EXPECT_EQ(buffer.substr(0, n), r.got);
    }

    const std::uint8_t field[4] = {'a', 'b', 'c', 'd'};
    // Replaces offsets 3 to 6, so '2' before and '7' after must survive.
    opened->WriteAt(3, field, 4);
    opened->Sync();
    // Released first, so that ReadAll checks the bytes through an open of its own.
    opened.reset();
    EXPECT_EQ(test::ReadAll(file), (std::vector<unsigned char>{'0', '1', '2', 'a', 'b', 'c', 'd', '7', '8', '9'}));
}

TEST(WinFileIo, WritingAFileOpenedForReadingRaises3043) {
    test::TempDir dir;
    const fs::path file = WriteFile(dir.path() / "data.mdb", "0123456789");
    auto opened = SystemFileSystem().Open(PathText(file), Access::Read);
    const std::uint8_t field[4] = {1, 2, 3, 4};
    // Opening for reading succeeds; the refusal comes only with the write.
    const Error error = test::CaughtError([&] { opened->WriteAt(0, field, 4); });
    EXPECT_EQ(error.Number(), errc::IoError);
    EXPECT_NE(error.Description().find(PathText(file)), std::string::npos) << error.Description();
    EXPECT_TRUE(test::NamesSystemError(error.Detail(), ERROR_ACCESS_DENIED));
    opened.reset();
    // The write would have put 1 at offset 0, so a '0' there shows that nothing was stored.
    EXPECT_EQ(test::ReadAll(file).front(), '0');
}

TEST(WinFileIo, LocksAreSeenByEveryOtherOpenAndGoWithTheFile) {
    test::TempDir dir;
    const fs::path file = WriteFile(dir.path() / "data.mdb", std::string(4096, 'x'));
    // Windows ties byte-range locks to the handle, so two opens in one process can stand for two
    // programs.
    auto holder = SystemFileSystem().Open(PathText(file), Access::ReadWrite);
    auto other = SystemFileSystem().Open(PathText(file), Access::ReadWrite);

    // The range the engine holds while writable, and a range to the end.
    const ByteRange held{0x10000001, 0xFF};
    // Covers 0x10000001 to 0x100000FF, far beyond the 4096 bytes of the file; Windows allows locks
    // past the end.
    ASSERT_TRUE(holder->TryLockRange(held));
    EXPECT_FALSE(other->TryLockRange(held));

    // The edges are exact: {0x10000000, 2} reaches the first locked byte, {0x10000100, 0x10}
    // starts one past the last, and {0, 0x10000001} ends at 0x10000000, one short of the first.
    // Length 0 stands for no upper end.
    const struct {
        ByteRange range;
        bool lockedForOther;
    } cases[] = {
        {held, true},
        {{0x10000050, 1}, true},         // inside
        {{0x10000000, 2}, true},         // overlapping the first byte
        {{0x10000100, 0x10}, false},     // just after
        {{0, 0x10000001}, false},        // everything before
        {{0, 0}, true},                  // the whole file and beyond
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.offset);
        EXPECT_EQ(other->RangeLockedByOthers(c.range), c.lockedForOther);
        // The holder's own lock is not another's.
        EXPECT_FALSE(holder->RangeLockedByOthers(c.range));
    }
    // Testing left nothing locked.
    EXPECT_TRUE(other->TryLockRange({0x10000100, 0x10}));
    // The roles are now reversed: the lock just taken by other is what holder must see, even
    // through a one-byte probe.
    EXPECT_TRUE(holder->RangeLockedByOthers({0x10000100, 1}));
    // The holder still has its range here, so a lock on part of the file does not count as one on
    // the whole.
    EXPECT_FALSE(other->WholeFileLockedByOthers());

    // No unlock is called: closing the file has to release the range.
    holder.reset();
    EXPECT_FALSE(other->RangeLockedByOthers(held));
    // Taking the lock confirms what the query reported.
    EXPECT_TRUE(other->TryLockRange(held));
}

}  // namespace
}  // namespace pelmora
