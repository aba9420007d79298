// Another program has the database open, as Windows shows it: byte-range
// locks (LockFileEx) on the database or its lock file, held through another
// handle, or an open that shares no writing. A writable open then fails
// with 3045 and writes nothing; a stale lock file is reported.
#include <windows.h>

#include <gtest/gtest.h>

#include "../db/DbTest.h"
#include "db/jet/Database.h"
#include "platform/PathText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora::test {
namespace {

using platform::PathText;

constexpr const char* kFixture = "scenarios/seeds-v2000.mdb";

std::string InUseText(const fs::path& file) { return "Could not use '" + PathText(file) + "'; file already in use."; }

// A handle of its own on the file, holding an exclusive lock on a range.
class RangeHolder {
public:
    RangeHolder(const fs::path& file, std::uint64_t offset, std::uint64_t length)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(length),
                        static_cast<DWORD>(length >> 32), &at))
            throw std::runtime_error("cannot lock " + file.string());
    }
    ~RangeHolder() { CloseHandle(handle_); }

private:
    HANDLE handle_;
};

TEST(WinInUse, AWritableOpenOfADatabaseInUseFailsAndWritesNothing) {
    const struct {
        const char* name;
        const char* lockFile;  // created beside the database and locked; null: lock the database
        std::uint64_t offset;
        std::uint64_t length;
    } cases[] = {
        {"user lock in the lock file", "seeds-v2000.ldb", 0x10000001, 1},
        {"lock file in capitals", "SEEDS-V2000.LDB", 0x10000001, 1},
        {"user lock on the database", nullptr, 0x10000001, 1},
        {"lock on the whole database", nullptr, 0, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.CopyFixture(kFixture);
        fs::path locked = file;
        if (c.lockFile != nullptr) {
            locked = dir.path() / c.lockFile;
            PutFile(locked, "");
        }
        const std::vector<unsigned char> before = ReadAll(file);
        RangeHolder holder(locked, c.offset, c.length);

        const Error error = CaughtError([&] { OpenJet(file); });
        EXPECT_EQ(error.Number(), 3045);
        EXPECT_EQ(error.Description(), InUseText(file));
        EXPECT_EQ(ReadAll(file), before);

        // A dry run reads it anyway, and can tell that what it read may change.
        auto connection = OpenJet(file, "", adModeRead);
        EXPECT_TRUE(connection->Database()->WasInUse());
    }
}

TEST(WinInUse, AnOpenThatSharesNoWritingIsInUse) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    ExclusiveOpen holder(file);
    const Error error = CaughtError([&] { OpenJet(file); });
    EXPECT_EQ(error.Number(), 3045);
    EXPECT_EQ(error.Description(), InUseText(file));
}

// What a dry run says of a database another program holds open with no
// lock: in use (what it reads may change) while that program may write.
TEST(WinInUse, ADryRunSeesAnotherProgramThatMayWrite) {
    const struct {
        const char* name;
        DWORD access;
        DWORD sharing;
        bool inUse;
    } cases[] = {
        {"writer sharing only reads", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, true},
        {"writer sharing reads and writes", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"reader sharing only reads", GENERIC_READ, FILE_SHARE_READ, false},
        {"reader sharing reads and writes", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.CopyFixture(kFixture);
        HeldOpen holder(file, c.access, c.sharing);
        auto connection = OpenJet(file, "", adModeRead);
        EXPECT_EQ(connection->Database()->WasInUse(), c.inUse);
        EXPECT_TRUE(connection->Database()->StaleLockFiles().empty());
    }
    // With nobody else there, nothing is in use.
    TempDir dir;
    EXPECT_FALSE(OpenJet(dir.CopyFixture(kFixture), "", adModeRead)->Database()->WasInUse());
}

TEST(WinInUse, AStaleLockFileIsReportedWithItsWindowsPath) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    const fs::path lockFile = dir.path() / "Seeds-V2000.ldb";
    PutFile(lockFile, "");
    auto connection = OpenJet(file);
    EXPECT_FALSE(connection->Database()->WasInUse());
    EXPECT_EQ(connection->Database()->StaleLockFiles(), std::vector<std::string>{PathText(lockFile)});
}

TEST(WinInUse, AWritableConnectionHoldsTheUserLockUntilClosed) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    auto first = OpenJet(file);
    // A second Pelmora sees the first.
    const Error error = CaughtError([&] { OpenJet(file); });
    EXPECT_EQ(error.Number(), 3045);
    EXPECT_TRUE(OpenJet(file, "", adModeRead)->Database()->WasInUse());
    first->Close();
    EXPECT_NO_THROW(OpenJet(file));
}

}  // namespace
}  // namespace pelmora::test
