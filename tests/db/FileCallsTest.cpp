// What the engine asks of its files, seen by a file system that records the
// calls: the place and length of the counter write under each page
// protection, the byte ranges of the lock tests and of the user lock, a
// lock file that cannot be opened, and a read that fails under the
// maximum's scan, with or without its helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Error.h"
#include "db/jet/Database.h"
#include "db/jet/Header.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/TableScan.h"
#include "platform/FileIo.h"
#include "platform/PathText.h"
#include "platform/testing/RecordingFileSystem.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;
using platform::PathText;
using platform::testing::LockCall;
using platform::testing::RecordedLock;
using platform::testing::RecordedWrite;
using platform::testing::RecordingFileSystem;

std::uint32_t DefinitionPageOf(const jet::Database& database, const std::string& table) {
    for (const jet::CatalogObject& object : database.Objects())
        if (object.name == table) return object.definitionPage;
    ADD_FAILURE() << "no table " << table;
    return 0;
}

struct CounterWrite {
    const char* label;
    const char* fixture;  // a .gz name is one of the repository's own, unpacked here
    const char* password;
    const char* table;
    std::size_t pageSize;
    std::int32_t stored;
    std::int32_t desired;
    std::size_t from, to;  // the stored bytes of the definition page that change
};

// 0x01020304 differs from the small stored counters in each of its 4 bytes.
const CounterWrite kCounterWrites[] = {
    {"plain Jet 4", "scenarios/seeds-v2000.mdb", "", "Orders", 4096, 56, 0x01020304, 20, 24},
    {"plain Jet 4, the low byte alone", "scenarios/seeds-v2000.mdb", "", "Orders", 4096, 56, 57, 20, 21},
    {"plain Jet 4, the third byte alone", "scenarios/seeds-v2000.mdb", "", "Orders", 4096, 56, 0x00010038, 22, 23},
    {"plain Jet 3", "scenarios/seeds-v1997.mdb", "", "Table11", 2048, 10, 0x01020304, 16, 20},
    {"Jet 4 RC4 page encoding", "scenarios/encoded-v2000.mdb", "", "Invoices", 4096, 12, 0x01020304, 20, 24},
    {"Jet 4 RC4 page encoding, the low byte alone", "scenarios/encoded-v2000.mdb", "", "Invoices", 4096, 12, 13, 20,
     21},
    {"RC4 CryptoAPI", "ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123", "Table1", 4096, 1, 0x01020304, 20, 24},
    {"standard AES", "standard-aes-v2010.accdb.gz", "password", "Table_One", 4096, 1, 2, 16, 32},
    {"AES-ECB without the 50,000 rounds", "ace/encrypted/nonstandard-v2010.accdb", "password", "Table_One", 4096, 1,
     2, 16, 32},
    {"agile AES", "ace/encrypted/agile-a-v2010.accdb", "Test123", "Table1", 4096, 1, 2, 16, 4096},
};

// Only the stored bytes that differ are written, in one write: a fault that
// wrote the whole page, or the whole block, leaves the same file behind, so
// the write itself is looked at.
TEST(CounterWriteCallsTest, WritesOnlyTheStoredBytesThatChange) {
    AbsentFixtures absent;
    for (const CounterWrite& c : kCounterWrites) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path file;
        if (std::string(c.fixture).ends_with(".gz")) {
#ifdef _WIN32
            continue;  // unpacked with the host's gzip, which a Windows test cannot run
#endif
            file = dir.path() / fs::path(c.fixture).stem();
            ASSERT_TRUE(Gunzip(fs::path(PELMORA_TEST_SOURCE_DATA_DIR) / "ace" / c.fixture, file));
        } else {
            if (absent.Take(c.fixture)) continue;
            file = dir.CopyFixture(c.fixture);
        }
        RecordingFileSystem files(platform::SystemFileSystem());
        const auto database = jet::Database::Open(PathText(file), c.password, false, files);
        const std::uint32_t page = DefinitionPageOf(*database, c.table);
        ASSERT_EQ(database->Counter(page), c.stored);
        ASSERT_TRUE(files.Writes().empty());

        database->WriteCounter(page, c.stored, c.desired);
        const std::vector<RecordedWrite> expected = {
            {PathText(file), std::uint64_t{page} * c.pageSize + c.from, c.to - c.from}};
        EXPECT_EQ(files.Writes(), expected);
        EXPECT_EQ(database->Counter(page), c.desired);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// A lock call as its first and last byte, for messages that read as the
// ranges are documented.
std::string Shown(const RecordedLock& lock, const fs::path& folder) {
    char range[64];
    if (lock.range.length == 0)
        std::snprintf(range, sizeof range, "0x%llX..end", static_cast<unsigned long long>(lock.range.offset));
    else
        std::snprintf(range, sizeof range, "0x%llX..0x%llX", static_cast<unsigned long long>(lock.range.offset),
                      static_cast<unsigned long long>(lock.range.offset + lock.range.length - 1));
    const std::string name = PathText(fs::relative(fs::path(lock.path), folder));
    return name + (lock.call == LockCall::Test ? " tested " : " locked ") + range;
}

std::multiset<std::string> ShownSince(const RecordingFileSystem& files, std::size_t from, const fs::path& folder) {
    const std::vector<RecordedLock> locks = files.Locks();
    std::multiset<std::string> shown;
    for (std::size_t n = from; n < locks.size(); ++n) shown.insert(Shown(locks[n], folder));
    return shown;
}

// Jet's lock region runs from 0x10000000 to 0x6FF800FF, its user locks
// from 0x10000001 to 0x100000FF. A lock by another program there is also
// found by the test of the whole file, so a region cut short at either end
// would go unnoticed by real locks: the ranges themselves are checked.
TEST(LockCallsTest, TestsJetsLockRegionAndTakesTheUserLocksToTheirLastByte) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    std::ofstream(dir.path() / "seeds-v2000.ldb").put('\0');  // left behind: it is tested too
    RecordingFileSystem files(platform::SystemFileSystem());
    const auto database = jet::Database::Open(PathText(file), "", false, files);

    const std::multiset<std::string> tests = {
        "seeds-v2000.mdb tested 0x0..end",
        "seeds-v2000.mdb tested 0x10000000..0x6FF800FF",
        "seeds-v2000.ldb tested 0x0..end",
        "seeds-v2000.ldb tested 0x10000000..0x6FF800FF",
    };
    std::multiset<std::string> atOpen = tests;
    atOpen.insert("seeds-v2000.mdb locked 0x10000001..0x100000FF");
    EXPECT_EQ(ShownSince(files, 0, dir.path()), atOpen);

    // Looked at again before the write, with the user locks still held.
    const std::size_t before = files.Locks().size();
    const std::uint32_t orders = DefinitionPageOf(*database, "Orders");
    database->WriteCounter(orders, database->Counter(orders), 120);
    EXPECT_EQ(ShownSince(files, before, dir.path()), tests);
}

// A lock file that exists but cannot be opened may well be held: the
// database counts as in use. One that is gone by the time it is opened
// does not count at all.
TEST(LockCallsTest, ALockFileThatCannotBeOpenedCountsAsHeld) {
    const struct {
        const char* label;
        Error refusal;
        bool inUse;
    } cases[] = {
        {"cannot be opened", Error(errc::CannotOpenFile, "Cannot open the file."), true},
        {"a failing disk", Error(errc::IoError, "Disk or network error."), true},
        {"gone meanwhile", Error(errc::FileNotFound, "Could not find file."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
        const fs::path lockFile = dir.path() / "seeds-v2000.ldb";
        std::ofstream(lockFile).put('\0');
        const std::vector<unsigned char> bytes = ReadAll(file);
        RecordingFileSystem files(platform::SystemFileSystem());
        files.RefuseOpen(PathText(lockFile), c.refusal);

        const auto reader = jet::Database::Open(PathText(file), "", true, files);
        EXPECT_EQ(reader->WasInUse(), c.inUse);
        EXPECT_TRUE(reader->StaleLockFiles().empty()) << "a lock file not looked at is not known to be stale";
        reader->Close();

        if (c.inUse) {
            try {
                jet::Database::Open(PathText(file), "", false, files);
                ADD_FAILURE() << "a writable open went on";
            } catch (const Error& error) {
                EXPECT_EQ(error.Number(), errc::FileInUse);
                EXPECT_EQ(error.Description(), "Could not use '" + PathText(file) + "'; file already in use.");
            }
        } else {
            EXPECT_NO_THROW(jet::Database::Open(PathText(file), "", false, files));
        }
        EXPECT_TRUE(files.Writes().empty());
        EXPECT_EQ(ReadAll(file), bytes);
    }
}

// What a scan of a column ended with: its maximum or its error.
struct Outcome {
    std::optional<std::int32_t> maximum;
    std::int32_t number = 0;
    std::string description;
    std::string detail;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.number != 0)
        return out << "error " << outcome.number << ": " << outcome.description << " (" << outcome.detail << ")";
    return out << "maximum " << (outcome.maximum ? std::to_string(*outcome.maximum) : "none");
}
template <typename Scan>
Outcome OutcomeOf(Scan&& scan) {
    try {
        return {scan(), 0, "", ""};
    } catch (const Error& error) {
        return {std::nullopt, error.Number(), error.Description(), error.Detail()};
    }
}

// The ways the engine computes a maximum: the scan alone, with its helper
// threads reading from the first run on, and as the maximum query does.
enum class Scanner { Alone, HelpersAtOnce, Query };
const char* Name(Scanner scanner) {
    switch (scanner) {
    case Scanner::Alone: return "the scan alone";
    case Scanner::HelpersAtOnce: return "helpers from the first run";
    case Scanner::Query: return "the maximum query";
    }
    return "";
}

// BigTable of seeds-v2000.mdb: 200,000 rows on many runs of data pages,
// stored plain, so that helpers read them. Every read that reaches page
// `failing` fails, as on a disk with a bad sector.
constexpr std::size_t kPage = 4096;

std::shared_ptr<jet::Database> OpenWithFailingPage(const fs::path& file, RecordingFileSystem& files,
                                                   std::optional<std::uint32_t> failing) {
    if (failing)
        files.FailReadsAt(PathText(file), std::uint64_t{*failing} * kPage,
                          Error(errc::IoError, "Disk or network error: read of '" + PathText(file) + "' failed (test).",
                                "a test fails this read"));
    return jet::Database::Open(PathText(file), "", true, files);
}

Outcome MaximumOfBigTable(const fs::path& file, Scanner scanner, std::optional<std::uint32_t> failing) {
    RecordingFileSystem files(platform::SystemFileSystem());
    const auto database = OpenWithFailingPage(file, files, failing);
    const std::shared_ptr<const jet::TableDefinition> table =
        database->Definition(DefinitionPageOf(*database, "BigTable"));
    if (scanner == Scanner::Query) return OutcomeOf([&] { return database->ColumnMax("BigTable", "ID"); });
    jet::PageFile pages(files, PathText(file), true);
    const jet::Layout& layout = *jet::OpenPages(pages, "").layout;
    const std::size_t ahead = scanner == Scanner::Alone ? SIZE_MAX : 0;
    return OutcomeOf([&] {
        return jet::TableScan(pages, layout, *table, jet::TableScan::kMaxTargets, ahead).IntegerMaximum(*table->Find("ID"));
    });
}

// Whether the database opens and BigTable's definition reads with that
// page failing: its first data pages may share a read with the definition.
bool DefinitionReadsWithFailingPage(const fs::path& file, std::uint32_t failing) {
    RecordingFileSystem files(platform::SystemFileSystem());
    try {
        const auto database = OpenWithFailingPage(file, files, failing);
        database->Definition(DefinitionPageOf(*database, "BigTable"));
        return true;
    } catch (const Error&) {
        return false;
    }
}

// A read that fails under a helper is raised when the scan reaches that
// run, as the scan alone raises it: the same number, description and
// detail, on the first page that only the scan reads, one in the middle
// and the last.
TEST(ReadFailureTest, AFailedReadOnAHelperIsRaisedAsByTheScanAlone) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<unsigned char> bytes = ReadAll(file);
    std::uint32_t definition = 0;
    {
        const auto database = jet::Database::Open(PathText(file), "", true);
        definition = DefinitionPageOf(*database, "BigTable");
    }
    std::vector<std::uint32_t> dataPages;
    for (std::size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
        const std::uint32_t owner = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                    static_cast<std::uint32_t>(bytes[at + 7]) << 24;
        if (bytes[at] == 0x01 && owner == definition) dataPages.push_back(static_cast<std::uint32_t>(at / kPage));
    }
    ASSERT_GT(dataPages.size(), 16u * 20) << "runs enough for the helpers";
    const auto first = std::find_if(dataPages.begin(), dataPages.end(),
                                    [&](std::uint32_t page) { return DefinitionReadsWithFailingPage(file, page); });
    ASSERT_LT(first - dataPages.begin(), 16) << "a page of one of the first runs";

    for (Scanner scanner : {Scanner::Alone, Scanner::HelpersAtOnce, Scanner::Query})
        EXPECT_EQ(MaximumOfBigTable(file, scanner, std::nullopt), (Outcome{200000, 0, "", ""})) << Name(scanner);
    for (const std::uint32_t failing : {*first, dataPages[dataPages.size() / 2], dataPages.back()}) {
        SCOPED_TRACE("reads of page " + std::to_string(failing) + " fail");
        const Outcome alone = MaximumOfBigTable(file, Scanner::Alone, failing);
        EXPECT_EQ(alone.number, errc::IoError);
        EXPECT_EQ(alone.detail, "a test fails this read");
        for (Scanner scanner : {Scanner::HelpersAtOnce, Scanner::Query})
            EXPECT_EQ(MaximumOfBigTable(file, scanner, failing), alone) << Name(scanner);
    }
}

}  // namespace
}  // namespace pelmora::test
