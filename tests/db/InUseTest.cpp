// Another program has the database open: a writable open fails with 3045 and
// leaves the file as it was, a read-only open reads it and says so, a lock
// file nobody holds does not stop the repair, and Pelmora's own connection
// is seen by the next one.
#include <gtest/gtest.h>

#include <fstream>

#include "DbTest.h"
#include "db/jet/Database.h"
#include "db/jet/InUse.h"
#include "platform/FileIo.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Tests that open a database through OpenJet do so on their own copy of this fixture, since they
// write to it, lock it or compare its bytes. The lock file names below are built on its stem,
// seeds-v2000, in varying letter case.
constexpr const char* kFixture = "scenarios/seeds-v2000.mdb";

std::string InUseText(const fs::path& file) { return "Could not use '" + file.string() + "'; file already in use."; }

// Truncates an existing file, so it must not be called on a copied fixture. The temporary stream
// closes at the end of the statement, so the file is complete on disk before anything locks it.
void Touch(const fs::path& file) { std::ofstream(file).put('\0'); }

// The reference leads into the catalog's own objects, so the catalog must outlive it. A missing
// table or column throws std::runtime_error, which fails the test.
Property& OrdersSeed(Catalog& catalog) { return FindColumn(FindTable(catalog, "Orders"), "OrderID").Properties().Item("Seed"); }

struct HeldCase {
    const char* name;
    const char* lockFile;  // created beside the database and locked; null: lock the database
    HeldLock lock;
};

// The first four cases lock a file beside the database, the last four the database itself. Read
// and write locks must both count as use. The offsets lie far past the end of a one-byte lock
// file, which byte-range locks allow; a length of 0 reaches to the end of the file, and flock has
// no range at all.
const HeldCase kHeldCases[] = {
    {"read lock on the lock file", "seeds-v2000.ldb", {LockKind::Posix, F_RDLCK, 0x10000001, 1}},
    {"lock file named in capitals", "SEEDS-V2000.LDB", {LockKind::Posix, F_WRLCK, 0x10000050, 1}},
    {"lock at the top of the lock region", "seeds-v2000.ldb", {LockKind::OpenFile, F_WRLCK, 0x6FF800FF, 1}},
    {"flock on the lock file", "seeds-v2000.ldb", {LockKind::Flock, F_WRLCK, 0, 0}},
    {"user lock on the database", nullptr, {LockKind::Posix, F_WRLCK, 0x10000001, 1}},
    {"whole-file lock on the database", nullptr, {LockKind::Posix, F_RDLCK, 0, 0}},
    {"open-file lock on the database", nullptr, {LockKind::OpenFile, F_WRLCK, 0x10000000, 0x100}},
    {"flock on the database", nullptr, {LockKind::Flock, F_RDLCK, 0, 0}},
};

TEST(InUseTest, WritableOpenOfADatabaseInUseFailsAndWritesNothing) {
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.CopyFixture(kFixture);
        // With no lock file named, the lock goes on the database itself.
        fs::path locked = file;
        if (c.lockFile != nullptr) {
            locked = dir.path() / c.lockFile;
            Touch(locked);
        }
        const std::vector<unsigned char> before = ReadAll(file);
        // Stays in scope to the end of the pass, so the writable and the read-only open both meet
        // the lock.
        LockHolder holder(locked.string(), c.lock);

        const Error error = CaughtError([&] { OpenJet(file.string()); });
        EXPECT_EQ(error.Number(), 3045);
        EXPECT_EQ(error.Description(), InUseText(file));
        EXPECT_EQ(ReadAll(file), before);

        // A dry run reads it anyway, and can tell that what it read may change.
        auto connection = OpenJet(file.string(), "", adModeRead);
        EXPECT_TRUE(connection->Database()->WasInUse());
        // A lock file that is held is not stale, and the cases that lock the database have no lock
        // file to list.
        EXPECT_TRUE(connection->Database()->StaleLockFiles().empty());
    }
}

TEST(InUseTest, StaleLockFileIsReportedAndTheRepairGoesOn) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    // Spelled unlike the database's own stem: the match must ignore case, yet the report must give
    // the name as the directory has it.
    const fs::path lockFile = dir.path() / "Seeds-V2000.ldb";
    Touch(lockFile);
    Touch(dir.path() / "seeds-v2000.laccdb");  // the other format's lock file is not this one's
    {
        // The inner scope ends the catalog and the connection before the file is opened again, so
        // the 121 read below comes from the file and not from these objects.
        auto connection = OpenJet(file.string());
        EXPECT_FALSE(connection->Database()->WasInUse());
        EXPECT_EQ(connection->Database()->StaleLockFiles(), std::vector<std::string>{lockFile.string()});
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        Property& seed = OrdersSeed(catalog);
        // Pins the starting value, so that 121 can only come from the write. The largest OrderID
        // is 120, which makes 121 the next free number.
        ASSERT_EQ(seed.Value().ToInt32(), 57);
        seed.SetValue(Variant::FromInt32(121));
    }
    auto reopened = OpenJet(file.string(), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(reopened);
    EXPECT_EQ(OrdersSeed(catalog).Value().ToInt32(), 121);
    EXPECT_TRUE(fs::exists(lockFile)) << "not ours to remove";
}

TEST(InUseTest, AProgramThatOpensTheDatabaseAfterUsStopsTheWrite) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    const fs::path lockFile = dir.path() / "seeds-v2000.ldb";
    auto connection = OpenJet(file.string());
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    Property& seed = OrdersSeed(catalog);
    ASSERT_EQ(seed.Value().ToInt32(), 57);
    const std::vector<unsigned char> before = ReadAll(file);

    // Created only after the open succeeded, so the use has to be noticed when the seed is
    // written; a check made at open alone would miss it.
    Touch(lockFile);
    LockHolder holder(lockFile.string(), {LockKind::Posix, F_WRLCK, 0x10000001, 1});
    const Error error = CaughtError([&] { seed.SetValue(Variant::FromInt32(121)); });
    EXPECT_EQ(error.Number(), 3045);
    EXPECT_EQ(error.Description(), InUseText(file));
    EXPECT_EQ(ReadAll(file), before);
}

TEST(InUseTest, AWritableConnectionHoldsTheUserLockUntilClosed) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    const std::vector<unsigned char> before = ReadAll(file);
    auto first = OpenJet(file.string());
    // Covers the 255 bytes from 0x10000001 to 0x100000FF, so a lock on one byte among them is
    // enough.
    EXPECT_TRUE(OthersSeeLocked(file.string(), 0x10000001, 0xFF));

    // A second Pelmora, in this process or another, sees the first.
    const Error error = CaughtError([&] { OpenJet(file.string()); });
    EXPECT_EQ(error.Number(), 3045);
    EXPECT_EQ(error.Description(), InUseText(file));
    EXPECT_TRUE(OpenJet(file.string(), "", adModeRead)->Database()->WasInUse());

    // The shared pointer still holds the object here, so the lock must go with Close and not wait
    // for the destructor.
    first->Close();
    EXPECT_FALSE(OthersSeeLocked(file.string(), 0, 0));
    EXPECT_NO_THROW(OpenJet(file.string()));
    EXPECT_EQ(ReadAll(file), before) << "no lock file, no change";
    // One entry is the copied database alone; a lock file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The user locks are the bytes 0x10000001 to 0x100000FF: another program
// sees the first and the last of them locked, and the bytes on either side
// free.
TEST(InUseTest, TheUserLockRunsFromItsFirstToItsLastByte) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    auto connection = OpenJet(file.string());
    const struct {
        off_t offset;
        bool locked;
    } cases[] = {{0x10000000, false}, {0x10000001, true}, {0x100000FF, true}, {0x10000100, false}};
    for (const auto& c : cases)
        EXPECT_EQ(OthersSeeLocked(file.string(), c.offset, 1), c.locked) << std::hex << "byte 0x" << c.offset;
}

TEST(InUseTest, ReadOnlyConnectionTakesNoLock) {
    TempDir dir;
    const fs::path file = dir.CopyFixture(kFixture);
    // Kept open through both checks: a lock taken by the reader would show in the first and make
    // the writable open fail in the second.
    auto reader = OpenJet(file.string(), "", adModeRead);
    EXPECT_FALSE(OthersSeeLocked(file.string(), 0, 0));
    EXPECT_NO_THROW(OpenJet(file.string()));
}

TEST(InUseTest, AceLockFileIsTheLaccdb) {
    // The check alone: the lock file's name depends on the format only.
    TempDir dir;
    const fs::path file = dir.path() / "Data.accdb";
    Touch(file);
    Touch(dir.path() / "data.LACCDB");
    Touch(dir.path() / "Data.ldb");
    // Only the .laccdb is held; the .ldb beside it lies unlocked, so the two checks below must
    // give opposite answers in the same directory.
    LockHolder holder((dir.path() / "data.LACCDB").string(), {LockKind::Posix, F_WRLCK, 0x10000001, 1});
    platform::FileSystem& files = platform::SystemFileSystem();
    const auto opened = files.Open(file.string(), platform::Access::Read);
    const jet::UseCheck ace = jet::CheckUse(files, file.string(), *opened, ".laccdb");
    EXPECT_TRUE(ace.inUse);
    EXPECT_TRUE(ace.staleLockFiles.empty());
    // With the other extension the held .laccdb no longer counts, and the unheld .ldb is stale.
    // The variable may share the namespace's name because a name before :: is looked up among
    // namespaces and types only.
    const jet::UseCheck jet = jet::CheckUse(files, file.string(), *opened, ".ldb");
    EXPECT_FALSE(jet.inUse);
    EXPECT_EQ(jet.staleLockFiles, std::vector<std::string>{(dir.path() / "Data.ldb").string()});
}

}  // namespace
}  // namespace pelmora::test
