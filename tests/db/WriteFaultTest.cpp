// The counter write against a file that changes under it or fails: another
// writer's counter is never lowered (3197), a failed read, write or sync
// ends with its own error number and the system's cause (unconfirmed once
// the bytes were handed to the file), interrupted and partial calls are
// carried on to the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "DbTest.h"
#include "db/jet/Database.h"
#include "platform/testing/FaultFileSystem.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;
using platform::testing::Call;
using platform::testing::FaultFileSystem;

// Orders in seeds-v2000.mdb: definition page 24, counter 56, 120 rows.
constexpr std::size_t kOrdersCounter = 24 * 4096 + 20;
// The description that goes with error 3197, compared in full so that the wording cannot drift.
constexpr const char* kConflictText =
    "The database engine stopped the process because you and another user are attempting to change the same data "
    "at the same time.";

// Reads the four counter bytes, low byte first, straight from the disk and not through the
// session's FaultFileSystem, so that checking neither counts as a call nor triggers a planned
// fault. The top byte is widened to unsigned before its shift, to keep it out of the sign bit of
// an int.
std::int32_t CounterOnDisk(const fs::path& file) {
    const std::vector<unsigned char> bytes = ReadAll(file);
    return static_cast<std::int32_t>(bytes[kOrdersCounter] | bytes[kOrdersCounter + 1] << 8 |
                                     bytes[kOrdersCounter + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[kOrdersCounter + 3]) << 24);
}

// What another program does to the file: bytes at an offset, written and
// flushed through a file of its own.
void WriteBytes(const fs::path& file, std::size_t offset, std::vector<char> bytes) {
    // Opening for both in and out keeps the existing contents; out alone would truncate the file.
    // The stream closes when the function returns, so the bytes are in the file before the
    // caller's next read.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void StoreCounter(const fs::path& file, std::int32_t counter) {
    // Low byte first, the order CounterOnDisk reads: 1999999 is 0x1E847F and is stored as 7F 84 1E
    // 00.
    const auto bits = static_cast<std::uint32_t>(counter);
    WriteBytes(file, kOrdersCounter,
               {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                static_cast<char>(bits >> 24)});
}

// A fresh copy opened for writing through files that fail on cue.
struct Session {
    Session() : file(dir.CopyFixture("scenarios/seeds-v2000.mdb")) {
        connection = OpenJet(file.string(), "", adModeUnknown, files);
        catalog.SetActiveConnection(connection);
    }

    // The seed is the next number to be given out and the counter the last one used, so counter 56
    // reads as seed 57, and setting seed 121 stores 120. The reference points into the catalog and
    // must not outlive the session.
    Property& Seed() { return FindColumn(FindTable(catalog, "Orders"), "OrderID").Properties().Item("Seed"); }
    // The n-th call of that kind from now on.
    int Next(Call call, int n = 1) const { return files.Count(call) + n; }

    // The order of these members matters. The file path is built from dir, so dir comes first; on
    // destruction the catalog and the connection go before the file system they work through, and
    // the folder goes last.
    TempDir dir;
    fs::path file;
    FaultFileSystem files;
    std::shared_ptr<Connection> connection;
    Catalog catalog;
};

// SetValue reads the page again and writes only if the counter is still the one the seed was read
// from. The test is for any difference, not just a higher number: a counter lowered from 56 to 3
// is refused too.
TEST(WriteFaultTest, AnotherWritersCounterIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::int32_t theirs;  // what the other program stores
        int readsAfterDecision;  // before which read from the decision on it does so
    } cases[] = {
        {"raised during the scan", 1999999, 1},
        {"raised right before the write", 1999999, 0},
        {"lowered right before the write", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_EQ(s.Seed().Value().ToInt32(), 57);  // the decision is made on this
        // Taken before the other program's store, so the comparison at the end may show that
        // store's bytes and nothing else.
        const std::vector<unsigned char> before = ReadAll(s.file);
        if (c.readsAfterDecision > 0) {
            s.files.Before(Call::Read, s.Next(Call::Read, c.readsAfterDecision), [&] { StoreCounter(s.file, c.theirs); });
            // The largest OrderID comes from the rows, so it stays 120 whatever happens to the
            // counter during the scan.
            ASSERT_EQ(ColumnMax(*s.connection, "OrderID", "Orders").ToInt32(), 120);
        } else {
            ASSERT_EQ(ColumnMax(*s.connection, "OrderID", "Orders").ToInt32(), 120);
            // The write's own fresh read of the page is the next read.
            s.files.Before(Call::Read, s.Next(Call::Read), [&] { StoreCounter(s.file, c.theirs); });
        }
        // Counted just before the attempt: an equal count afterwards proves that the refusal came
        // before any write, not that a write was undone.
        const int writes = s.files.Count(Call::Write);

        const Error error = CaughtError([&] { s.Seed().SetValue(Variant::FromInt32(121)); });
        EXPECT_EQ(error.Number(), 3197);
        EXPECT_EQ(error.Description(), kConflictText);
        EXPECT_EQ(s.files.Count(Call::Write), writes) << "nothing written";
        EXPECT_EQ(CounterOnDisk(s.file), c.theirs);
        // A range is checked, not four exact offsets, because bytes that happen to be equal do not
        // show up: 56 to 3 changes the low byte alone.
        for (std::size_t offset : DifferingOffsets(before, ReadAll(s.file)))
            EXPECT_TRUE(offset >= kOrdersCounter && offset < kOrdersCounter + 4) << "byte " << offset;
    }
}

// The seed's first read takes the counter the definition's read found; a
// counter another program stores after that is never overwritten, and the
// next read sees it.
TEST(WriteFaultTest, ACounterChangedAfterTheDefinitionWasReadIsNeverOverwritten) {
    Session s;
    // One Property is held throughout, because the test is about what it remembers between its
    // reads.
    Property& seed = s.Seed();  // reads the definition: counter 56
    const int reads = s.files.Count(Call::Read);
    StoreCounter(s.file, 1999999);
    EXPECT_EQ(seed.Value().ToInt32(), 57);
    EXPECT_EQ(s.files.Count(Call::Read), reads) << "no read of its own";
    const Error error = CaughtError([&] { seed.SetValue(Variant::FromInt32(121)); });
    EXPECT_EQ(error.Number(), 3197);
    EXPECT_EQ(CounterOnDisk(s.file), 1999999);
    // After the refusal the remembered counter is no longer used: the disk's 1999999 gives seed
    // 2000000.
    EXPECT_EQ(seed.Value().ToInt32(), 2000000);
}

TEST(WriteFaultTest, TheSameCounterWrittenBackByAnotherIsNoConflict) {
    Session s;
    ASSERT_EQ(s.Seed().Value().ToInt32(), 57);
    // The page is written to, but with the value already there. The conflict check compares
    // counters, not whether the file was touched, so the write goes ahead.
    s.files.Before(Call::Read, s.Next(Call::Read), [&] { StoreCounter(s.file, 56); });
    s.Seed().SetValue(Variant::FromInt32(121));
    EXPECT_EQ(CounterOnDisk(s.file), 120);
}

TEST(WriteFaultTest, APageThatIsNoLongerADefinitionIsNotWritten) {
    Session s;
    ASSERT_EQ(s.Seed().Value().ToInt32(), 57);
    // Replaces the first byte of the Orders definition page, its page type, and leaves the counter
    // alone. The type is checked in the fresh read before anything is stored, so the error is 3343
    // and the counter stays 56.
    s.files.Before(Call::Read, s.Next(Call::Read), [&] { WriteBytes(s.file, 24 * 4096, {'\x01'}); });
    const Error error = CaughtError([&] { s.Seed().SetValue(Variant::FromInt32(121)); });
    EXPECT_EQ(error.Number(), 3343);
    EXPECT_EQ(CounterOnDisk(s.file), 56);
}

TEST(WriteFaultTest, AChangeBeforeTheReadBackIsReported) {
    Session s;
    ASSERT_EQ(s.Seed().Value().ToInt32(), 57);
    // The fresh read, then the read-back.
    s.files.Before(Call::Read, s.Next(Call::Read, 2), [&] { StoreCounter(s.file, 1999999); });
    const Error error = CaughtError([&] { s.Seed().SetValue(Variant::FromInt32(121)); });
    EXPECT_EQ(error.Number(), 3044);
    EXPECT_EQ(error.Description(), "The value written to '" + s.file.string() + "' could not be read back.");
}

TEST(WriteFaultTest, FilesInMemoryTakeTheWriteAlone) {
    const std::string path = "/memory/seeds.mdb";
    // Declared outside the block so that it outlives the connection, which is closed before the
    // bytes are examined.
    platform::testing::MemoryFileSystem files;
    const std::vector<unsigned char> original = ReadAll(Fixture("scenarios/seeds-v2000.mdb"));
    files.Put(path, std::vector<std::uint8_t>(original.begin(), original.end()));
    {
        auto connection = OpenJet(path, "", adModeUnknown, files);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        FindColumn(FindTable(catalog, "Orders"), "OrderID").Properties().Item("Seed").SetValue(Variant::FromInt32(121));
    }
    const std::vector<std::uint8_t> written = files.Bytes(path);
    const std::vector<std::size_t> changed = DifferingOffsets(original, {written.begin(), written.end()});
    EXPECT_EQ(changed, (std::vector<std::size_t>{kOrdersCounter}));  // 56 -> 120: the low byte alone
    EXPECT_EQ(written[kOrdersCounter], 120);
}

TEST(WriteFaultTest, LocksThatCannotBeTestedStopAWriterButNotAReader) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<unsigned char> before = ReadAll(file);
    FaultFileSystem files;
    files.Fail(Call::Lock, 1, ENOLCK);
    const Error error = CaughtError([&] { OpenJet(file.string(), "", adModeUnknown, files); });
    EXPECT_EQ(error.Number(), 3043);
    EXPECT_EQ(error.Description(),
              "Disk or network error: lock test on '" + file.string() + "' failed (No locks available).");
    EXPECT_EQ(error.Detail(), "errno 37: No locks available");

    files.Fail(Call::Lock, files.Count(Call::Lock) + 1, ENOLCK);
    auto reader = OpenJet(file.string(), "", adModeRead, files);
    EXPECT_TRUE(reader->Database()->WasInUse()) << "others may be writing";
    EXPECT_EQ(ReadAll(file), before);
}

// An open that the system refuses keeps the engine's number and text, and
// names the system's cause in Detail(); one refused by a check of what the
// system returned has no system cause to name.
TEST(WriteFaultTest, OpensTheSystemRefusesNameItsCause) {
    TempDir dir;
    const fs::path plain = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    fs::create_directory(dir.path() / "Folder.mdb");
    fs::create_symlink("loop-b.mdb", dir.path() / "loop-a.mdb");
    fs::create_symlink("loop-a.mdb", dir.path() / "loop-b.mdb");
    const struct {
        fs::path path;
        std::int32_t number;
        const char* detail;
    } cases[] = {
        {dir.path() / "missing.mdb", errc::FileNotFound, "errno 2: No such file or directory"},
        {plain / "inside.mdb", errc::FileNotFound, "errno 20: Not a directory"},
        {dir.path() / "loop-a.mdb", errc::CannotOpenFile, "errno 40: Too many levels of symbolic links"},
        {dir.path() / "Folder.mdb", errc::FileNotFound, ""},
    };
    for (const auto& c : cases) {
        const Error error = CaughtError([&] { OpenJet(c.path.string(), "", adModeRead); });
        EXPECT_EQ(error.Number(), c.number) << c.path;
        EXPECT_EQ(error.Detail(), c.detail) << c.path;
    }
}

TEST(WriteFaultTest, FailuresOnTheWritePathHaveTheirOwnNumbers) {
    enum Fault { Fail, Interrupt, Shorten };
    struct Case {
        Call call;
        int n;  // the n-th call of the write, counted from its start
        Fault fault;
        int value;  // errno, interruptions, or bytes moved
        std::int32_t number;  // 0: the write succeeds
        const char* description;  // after the path
        std::int32_t counterAfter;
        bool unconfirmed;  // raised once the bytes were handed to the file
    } cases[] = {
        {Call::Read, 1, Fail, EIO, 3043, "Disk or network error: read of '", 56, false},
        {Call::Write, 1, Fail, EIO, 3043, "Disk or network error: write to '", 56, true},
        {Call::Write, 1, Fail, ENOSPC, 61, "Disk full: write to '", 56, true},
        {Call::Write, 1, Fail, EDQUOT, 61, "Disk full: write to '", 56, true},
        {Call::Sync, 1, Fail, EIO, 3043, "Disk or network error: sync of '", 120, true},
        {Call::Sync, 1, Fail, ENOSPC, 61, "Disk full: sync of '", 120, true},
        {Call::Read, 2, Fail, EIO, 3043, "Disk or network error: read of '", 120, true},  // the read-back
        {Call::Read, 1, Interrupt, 3, 0, nullptr, 120, false},
        {Call::Write, 1, Interrupt, 3, 0, nullptr, 120, false},
        {Call::Sync, 1, Interrupt, 3, 0, nullptr, 120, false},
        {Call::Read, 1, Shorten, 7, 0, nullptr, 120, false},
        {Call::Write, 1, Shorten, 1, 0, nullptr, 120, false},
        {Call::Write, 1, Shorten, 3, 0, nullptr, 120, false},
    };
    const std::map<int, std::string> reasons = {{EIO, "Input/output error"}, {ENOSPC, "No space left on device"},
                                                {EDQUOT, "Disk quota exceeded"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + "/" + std::to_string(c.n) + "/" +
                     std::to_string(c.fault) + "/" + std::to_string(c.value));
        Session s;
        ASSERT_EQ(s.Seed().Value().ToInt32(), 57);
        const int n = s.Next(c.call, c.n);
        if (c.fault == Fail) s.files.Fail(c.call, n, c.value);
        if (c.fault == Interrupt) s.files.Interrupt(c.call, n, c.value);
        if (c.fault == Shorten) s.files.Shorten(c.call, n, static_cast<std::size_t>(c.value));

        if (c.number == 0) {
            EXPECT_NO_THROW(s.Seed().SetValue(Variant::FromInt32(121)));
        } else {
            bool unconfirmed = false;
            const Error error = CaughtError([&] {
                try {
                    s.Seed().SetValue(Variant::FromInt32(121));
                } catch (const UnconfirmedWrite&) {
                    unconfirmed = true;
                    throw;
                }
            });
            EXPECT_EQ(error.Number(), c.number);
            EXPECT_EQ(unconfirmed, c.unconfirmed);
            EXPECT_EQ(error.Description(),
                      c.description + s.file.string() + "' failed (" + reasons.at(c.value) + ").");
            EXPECT_EQ(error.Detail(), "errno " + std::to_string(c.value) + ": " + reasons.at(c.value));
        }
        EXPECT_EQ(CounterOnDisk(s.file), c.counterAfter);
    }
}

}  // namespace
}  // namespace pelmora::test
