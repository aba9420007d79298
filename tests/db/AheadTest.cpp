// Reading ahead over many tables: what the helpers hand the pass is what
// the pass would have read itself, and where they met damage the pass meets
// it again, with the same error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "DbTest.h"
#include "ForwardingFile.h"
#include "db/jet/Database.h"
#include "db/jet/DefinitionsAhead.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/TableScan.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;
using jet::DefinitionsAhead;

constexpr std::size_t kPage = 4096;  // seeds-v2000 is Jet 4

std::uint32_t Get32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The definition pages of the file's user tables, in catalog order, listed
// again and again until they are many: the helpers only start for many.
std::vector<std::uint32_t> ManyPages(const fs::path& file) {
    std::vector<std::uint32_t> pages;
    const auto database = jet::Database::Open(file.string(), "", true);
    for (const jet::CatalogObject& object : database->Objects())
        if (object.type == jet::CatalogObject::kLocalTable && object.TypeText() == "TABLE") pages.push_back(object.definitionPage);
    std::vector<std::uint32_t> many;
    while (many.size() < DefinitionsAhead::kManyTables) many.insert(many.end(), pages.begin(), pages.end());
    return many;
}

struct OpenFile {
    explicit OpenFile(const fs::path& path) : pages(platform::SystemFileSystem(), path.string(), true) {
        layout = jet::OpenPages(pages, "").layout;
    }
    jet::PageFile pages;
    const jet::Layout* layout;
};

// The helpers have had time to fill the ring (a few hundred small tables
// at most here).
void LetThemRead() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Each result against reading the definition and the maximum in turn; how
// many came from the helpers.
std::size_t CompareWithReadingInTurn(OpenFile& file, DefinitionsAhead& ahead, const std::vector<std::uint32_t>& pages) {
    std::size_t handed = 0;
    for (const std::uint32_t page : pages) {
        SCOPED_TRACE("definition on page " + std::to_string(page));
        const std::optional<jet::AheadResult> result = ahead.Take(page);
        if (!result || !result->definition) continue;
        ++handed;
        const jet::TableDefinition own = jet::ReadTableDefinition(file.pages, *file.layout, page);
        const jet::TableDefinition& read = *result->definition;
        EXPECT_EQ(read.page, page);
        EXPECT_EQ(read.rowCount, own.rowCount);
        EXPECT_EQ(read.columns.size(), own.columns.size());
        if (read.columns.size() != own.columns.size()) continue;
        std::size_t firstAutoNumber = SIZE_MAX;
        for (std::size_t n = 0; n < own.columns.size(); ++n) {
            EXPECT_EQ(read.columns[n].name, own.columns[n].name);
            EXPECT_EQ(read.columns[n].type, own.columns[n].type);
            EXPECT_EQ(read.columns[n].flags, own.columns[n].flags);
            EXPECT_EQ(read.columns[n].number, own.columns[n].number);
            if (firstAutoNumber == SIZE_MAX && own.columns[n].IsAutoNumber()) firstAutoNumber = n;
        }
        // Only the first AutoNumber column's maximum, only a long one's, and
        // not over a big table (BigTable), whose scan has helpers of its own.
        if (firstAutoNumber != SIZE_MAX && own.columns[firstAutoNumber].type == jet::kInt32 &&
            own.rowCount <= DefinitionsAhead::kMaxRowsAhead) {
            EXPECT_EQ(result->column, firstAutoNumber);
            EXPECT_EQ(result->maximum, jet::ColumnMaximum(file.pages, *file.layout, own, own.columns[firstAutoNumber]));
        } else {
            EXPECT_EQ(result->column, SIZE_MAX);
        }
    }
    return handed;
}

TEST(DefinitionsAheadTest, HandsThePassWhatItWouldReadItself) {
    AbsentFixtures absent;
    for (const char* fixture : {"scenarios/seeds-v2000.mdb", "scenarios/seeds-v2003.mdb", "scenarios/overflow-v2000.mdb"}) {
        if (absent.Take(fixture)) continue;
        SCOPED_TRACE(fixture);
        OpenFile file(Fixture(fixture));
        const std::vector<std::uint32_t> pages = ManyPages(Fixture(fixture));
        auto ahead = DefinitionsAhead::Start(file.pages, *file.layout, pages, TestWorkers());
        ASSERT_NE(ahead, nullptr);
        LetThemRead();
        EXPECT_EQ(CompareWithReadingInTurn(file, *ahead, pages), pages.size());
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// Damage the helpers meet is theirs to drop: a definition that is no
// definition, a data page whose rows run off the page. The pass then reads
// for itself; tables asked for out of order are read by the pass too.
TEST(DefinitionsAheadTest, LeavesDamageAndTablesOutOfOrderToThePass) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb")) PELMORA_SKIP_IF_ABSENT(absent);
    TempDir dir;
    const fs::path copy = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<std::uint32_t> pages = ManyPages(copy);
    std::vector<unsigned char> bytes = ReadAll(copy);
    const std::uint32_t brokenDefinition = pages[1];
    const std::uint32_t brokenData = pages[2];
    bytes[brokenDefinition * kPage] = 0x01;  // a data page's type
    bool damaged = false;
    for (std::size_t at = kPage; at < bytes.size() && !damaged; at += kPage) {
        if (bytes[at] != 0x01 || Get32(bytes, at + 4) != brokenData) continue;
        Put16(bytes, at + 12, 0xFFFF);  // row count: a row table past the page
        damaged = true;
    }
    ASSERT_TRUE(damaged);
    WriteAll(copy, bytes);

    OpenFile file(copy);
    auto ahead = DefinitionsAhead::Start(file.pages, *file.layout, pages, TestWorkers());
    ASSERT_NE(ahead, nullptr);
    LetThemRead();
    // The pass may pass tables over; a page not listed (ahead) is the pass's.
    EXPECT_TRUE(ahead->Take(pages[5]).has_value());
    EXPECT_FALSE(ahead->Take(1).has_value());
    for (std::size_t n = 6; n < pages.size(); ++n) {
        const std::optional<jet::AheadResult> result = ahead->Take(pages[n]);
        ASSERT_TRUE(result.has_value()) << n;
        if (pages[n] == brokenDefinition) {
            EXPECT_EQ(result->definition, nullptr) << n;
        } else if (pages[n] == brokenData) {
            ASSERT_NE(result->definition, nullptr) << n;
            EXPECT_EQ(result->column, SIZE_MAX) << n;
        } else {
            EXPECT_NE(result->definition, nullptr) << n;
        }
    }
}

// Databases open at once share the program's workers, each reading ahead
// for its own pass. No workers, few tables, or a file stored encoded never
// call helpers up.
TEST(DefinitionsAheadTest, SharesThePoolAndStartsOnlyWithWorkersForManyTablesStoredPlain) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb") || absent.Take("scenarios/encoded-v2000.mdb"))
        PELMORA_SKIP_IF_ABSENT(absent);
    const std::vector<std::uint32_t> pages = ManyPages(Fixture("scenarios/seeds-v2000.mdb"));
    OpenFile first(Fixture("scenarios/seeds-v2000.mdb"));
    OpenFile second(Fixture("scenarios/seeds-v2000.mdb"));
    {
        auto one = DefinitionsAhead::Start(first.pages, *first.layout, pages, TestWorkers());
        auto other = DefinitionsAhead::Start(second.pages, *second.layout, pages, TestWorkers());
        ASSERT_NE(one, nullptr);
        ASSERT_NE(other, nullptr);
        LetThemRead();
        EXPECT_EQ(CompareWithReadingInTurn(second, *other, pages), pages.size());
        EXPECT_EQ(CompareWithReadingInTurn(first, *one, pages), pages.size());
    }
    EXPECT_EQ(DefinitionsAhead::Start(second.pages, *second.layout, pages, WorkerPool::None()), nullptr);
    const std::vector<std::uint32_t> few(pages.begin(), pages.begin() + DefinitionsAhead::kManyTables - 1);
    EXPECT_EQ(DefinitionsAhead::Start(second.pages, *second.layout, few, TestWorkers()), nullptr);

    OpenFile encoded(Fixture("scenarios/encoded-v2000.mdb"));
    const std::vector<std::uint32_t> encodedPages = ManyPages(Fixture("scenarios/encoded-v2000.mdb"));
    EXPECT_EQ(DefinitionsAhead::Start(encoded.pages, *encoded.layout, encodedPages, TestWorkers()), nullptr);
}

// The system's files, with every read noted (which pages, on which thread)
// and an optional hook run before a read reaches the file.
class RecordingFiles final : public WrappedFiles {
public:
    struct Read {
        std::uint64_t first;  // pages of kPage bytes
        std::uint64_t count;
        std::thread::id thread;
    };
    std::vector<Read> Reads() const {
        const std::lock_guard lock(mutex_);
        return reads_;
    }
    // Runs before each read with its offset and length, on the reading thread.
    std::function<void(std::uint64_t, std::size_t)> beforeRead;

private:
    class RecordingFile final : public ForwardingFile {
    public:
        RecordingFile(RecordingFiles& files, std::unique_ptr<platform::File> file)
            : ForwardingFile(std::move(file)), files_(files) {}
        std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
            if (files_.beforeRead) files_.beforeRead(offset, length);
            return Noted(offset, ForwardingFile::ReadAt(offset, buffer, length));
        }
        std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
            if (files_.beforeRead) files_.beforeRead(offset, length);
            return Noted(offset, ForwardingFile::ReadAtOnce(offset, buffer, length));
        }

    private:
        std::size_t Noted(std::uint64_t offset, std::size_t got) {
            const std::lock_guard lock(files_.mutex_);
            files_.reads_.push_back(Read{offset / kPage, (offset + got + kPage - 1) / kPage - offset / kPage,
                                         std::this_thread::get_id()});
            return got;
        }
        RecordingFiles& files_;
    };
    std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) override {
        return std::make_unique<RecordingFile>(*this, std::move(file));
    }
    mutable std::mutex mutex_;
    std::vector<Read> reads_;
};

// A window kept within a range holds no page outside it; a page outside
// the range gets its whole aligned window, and so does any page when no
// range is kept. What the page holds is the file's either way.
TEST(DefinitionsAheadTest, AWindowKeptWithinARangeHoldsNoPageOutsideIt) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb")) PELMORA_SKIP_IF_ABSENT(absent);
    const fs::path path = Fixture("scenarios/seeds-v2000.mdb");
    const std::vector<unsigned char> bytes = ReadAll(path);
    const std::uint32_t pages = static_cast<std::uint32_t>(bytes.size() / kPage);
    ASSERT_GT(pages, 4 * jet::PageFile::kWindowPages);
    struct Case {
        std::uint32_t keepFirst, keepEnd;  // keepFirst == keepEnd: no range
        std::uint32_t page;
        std::uint32_t readFirst, readCount;
    };
    constexpr std::uint32_t w = jet::PageFile::kWindowPages;
    const Case cases[] = {
        {0, 0, w + 5, w, w},                               // no range
        {w + 4, 2 * w + 8, w + 5, w + 4, w - 4},           // the range starts inside the window
        {w + 4, 2 * w + 8, 2 * w + 3, 2 * w, 8},           // ... and ends inside the next
        {w + 2, w + 11, w + 4, w + 2, 9},                  // both ends inside one window
        {w + 4, 2 * w + 8, w + 3, w, w},                   // outside the range, below it
        {w + 4, 2 * w + 8, 2 * w + 8, 2 * w, w},           // outside, at its end
        {pages - 3, UINT32_MAX, pages - 2, pages - 3, 3},  // the range past the file's end
        {2 * w, 3 * w, 2 * w, 2 * w, w},                   // a range of whole windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.keepFirst) + ".." + std::to_string(c.keepEnd) + ", page " +
                     std::to_string(c.page));
        RecordingFiles files;
        jet::PageFile file(files, path.string(), true);
        jet::OpenPages(file, "");
        const std::size_t before = files.Reads().size();
        file.KeepWindowsWithin(c.keepFirst, c.keepEnd);
        const jet::Bytes view = file.ViewPage(c.page);
        ASSERT_EQ(view.size(), kPage);
        EXPECT_TRUE(std::equal(view.data(), view.data() + kPage, bytes.begin() + c.page * kPage));
        const std::vector<RecordingFiles::Read> reads = files.Reads();
        ASSERT_EQ(reads.size(), before + 1);
        EXPECT_EQ(reads.back().first, c.readFirst);
        EXPECT_EQ(reads.back().count, c.readCount);
    }
}

// A held window stays as it was read while other pages are read, however
// many windows they take; let go, it is replaced as any other. Only one is
// held at a time, and only pages one window holds all of.
TEST(PageWindowTest, AHeldWindowOutlastsTheReadsAfterIt) {
    AbsentFixtures absent;
    if (absent.Take("scenarios/seeds-v2000.mdb")) PELMORA_SKIP_IF_ABSENT(absent);
    TempDir dir;
    const fs::path path = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<unsigned char> bytes = ReadAll(path);
    ASSERT_GT(bytes.size() / kPage, 4 * jet::PageFile::kWindowPages);
    const auto isPages = [&](const std::uint8_t* at, std::uint32_t first, std::uint32_t count) {
        return std::equal(at, at + count * kPage, bytes.begin() + first * kPage);
    };
    jet::PageFile file(platform::SystemFileSystem(), path.string(), true);
    jet::OpenPages(file, "");

    constexpr std::uint32_t w = jet::PageFile::kWindowPages;
    file.ViewPage(5);  // the window of pages 0 to w - 1
    EXPECT_EQ(file.HoldPages(w + 4, 1), nullptr) << "in no window";
    EXPECT_EQ(file.HoldPages(w - 2, 3), nullptr) << "past the window's end";
    file.ViewPage(w + 4);  // w to 2w - 1
    const std::uint8_t* held = file.HoldPages(w + 1, 3);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(isPages(held, w + 1, 3));
    EXPECT_EQ(file.HoldPages(2, 1), nullptr) << "a window is held already";
    for (const std::uint32_t page : {2 * w + 8, 3 * w + 12, 5u, 3 * w + 2, w + 2, 2 * w + 1}) {
        const jet::Bytes view = file.ViewPage(page);
        EXPECT_TRUE(isPages(view.data(), page, 1)) << "page " << page;
    }
    EXPECT_TRUE(isPages(held, w + 1, 3));

    file.Unhold();
    file.ViewPage(2 * w + 8);  // in the window not held, read for page 2w + 1
    file.ViewPage(3 * w + 2);  // a miss: it replaces the other, held before
    EXPECT_EQ(file.HoldPages(w + 1, 3), nullptr) << "replaced once let go";
    file.ViewPage(3);
    const std::uint8_t* again = file.HoldPages(3, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(isPages(again, 3, 2));
}

// tables-8000 of ../shared/bench, unpacked once for the tests that need it;
// empty when the benchmark files are not there.
const fs::path& Tables8000() {
    static const TempDir dir;
    static const fs::path file = [] {
        const fs::path gz = SharedFixturesDir().parent_path() / "bench" / "tables-8000.mdb.gz";
#ifdef _WIN32
        // Unpacked with the host's gzip, which a Windows test cannot run.
        return fs::path();
#else
        if (!fs::exists(gz)) return fs::path();
        const fs::path unpacked = dir.path() / "tables-8000.mdb";
        EXPECT_TRUE(Gunzip(gz, unpacked));
        return unpacked;
#endif
    }();
    return file;
}

std::vector<std::uint32_t> TablePages(const fs::path& file) {
    std::vector<std::uint32_t> pages;
    const auto database = jet::Database::Open(file.string(), "", true);
    for (const jet::CatalogObject& object : database->Objects())
        if (object.type == jet::CatalogObject::kLocalTable && object.TypeText() == "TABLE") pages.push_back(object.definitionPage);
    return pages;
}

// Holds the first helper to read a given page, in that read, until
// released.
class HeldRead {
public:
    HeldRead(RecordingFiles& files, std::uint32_t page) {
        const std::thread::id pass = std::this_thread::get_id();
        files.beforeRead = [this, page, pass](std::uint64_t offset, std::size_t length) {
            const std::uint64_t at = std::uint64_t{page} * kPage;
            if (at < offset || at - offset >= length || std::this_thread::get_id() == pass) return;
            std::unique_lock lock(mutex_);
            if (reached_) return;
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        };
    }
    ~HeldRead() { Release(); }
    bool WaitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reached_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// Over tables-8000, whose tables lie in page order: the pass waits for a
// table its helper is reading (held here in the middle of it) and gets the
// helper's result; no page is read by two helpers, though their jobs meet
// inside windows.
TEST(DefinitionsAheadTest, ThePassWaitsForATableInProgressAndNoHelperReadsAnothersWindow) {
    const fs::path& path = Tables8000();
    if (path.empty()) GTEST_SKIP() << "no benchmark file tables-8000";
    const std::vector<std::uint32_t> pages = TablePages(path);
    ASSERT_GT(pages.size(), 5000u);
    const std::size_t held = 2 * DefinitionsAhead::kTablesPerJob;  // the first table of the third job
    RecordingFiles files;
    jet::PageFile file(files, path.string(), true);
    const jet::Layout& layout = *jet::OpenPages(file, "").layout;
    const std::size_t opened = files.Reads().size();
    HeldRead hold(files, pages[held]);
    auto ahead = DefinitionsAhead::Start(file, layout, pages, TestWorkers());
    ASSERT_NE(ahead, nullptr);
    ahead->SetMaxWait(std::chrono::seconds(60));
    ASSERT_TRUE(hold.WaitUntilReached());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.Release();
    });
    const std::optional<jet::AheadResult> result = ahead->Take(pages[held]);
    release.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_NE(result->definition, nullptr);
    EXPECT_EQ(result->definition->page, pages[held]);
    EXPECT_EQ(ahead->WaitsSoFar().handed, 1u);
    EXPECT_EQ(ahead->WaitsSoFar().gaveUp, 0u);
    for (std::size_t n = held + 1; n < pages.size(); ++n) ahead->Take(pages[n]);
    ahead.reset();

    // Every page the helpers read, once.
    std::vector<unsigned char> times(file.PageCount(), 0);
    const std::vector<RecordingFiles::Read> reads = files.Reads();
    std::size_t twice = 0;
    for (std::size_t n = opened; n < reads.size(); ++n) {
        ASSERT_NE(reads[n].thread, std::this_thread::get_id());
        for (std::uint64_t page = reads[n].first; page < reads[n].first + reads[n].count; ++page)
            if (times[page]++ != 0) ++twice;
    }
    EXPECT_EQ(twice, 0u);
}

// When the helper takes longer than the wait, the pass goes on without the
// result, and does not wait again for the job's later tables; the jobs
// after are handed over as before.
TEST(DefinitionsAheadTest, ThePassGivesUpOnAHeldHelperOnceAndGoesOn) {
    const fs::path& path = Tables8000();
    if (path.empty()) GTEST_SKIP() << "no benchmark file tables-8000";
    const std::vector<std::uint32_t> pages = TablePages(path);
    const std::size_t held = 2 * DefinitionsAhead::kTablesPerJob;
    RecordingFiles files;
    jet::PageFile file(files, path.string(), true);
    const jet::Layout& layout = *jet::OpenPages(file, "").layout;
    HeldRead hold(files, pages[held]);
    auto ahead = DefinitionsAhead::Start(file, layout, pages, TestWorkers());
    ASSERT_NE(ahead, nullptr);
    ahead->SetMaxWait(std::chrono::milliseconds(5));
    ASSERT_TRUE(hold.WaitUntilReached());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ahead->Take(pages[held]).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    EXPECT_EQ(ahead->WaitsSoFar().gaveUp, 1u);
    // The same job: not waited for, though its helper is still held.
    EXPECT_FALSE(ahead->Take(pages[held + 1]).has_value());
    EXPECT_EQ(ahead->WaitsSoFar().gaveUp, 1u);
    hold.Release();
    // A later job, which the other helpers have read meanwhile: handed over.
    LetThemRead();
    const std::size_t later = held + 2 * DefinitionsAhead::kTablesPerJob;
    const std::optional<jet::AheadResult> result = ahead->Take(pages[later]);
    ASSERT_TRUE(result.has_value());
    ASSERT_NE(result->definition, nullptr);
    EXPECT_EQ(result->definition->page, pages[later]);
    EXPECT_EQ(ahead->WaitsSoFar().gaveUp, 1u);
}

// A maximum read ahead is the answer for the column it was read for, and
// only for it. Asked first for another column of the table, the engine
// answers for that one: Label, a text column, raises 13 instead of handing
// over the maximum of ID read ahead; then ID gets that maximum, the same
// as its scan afresh gives. Over every table of tables-8000, through the
// engine's entry points alone.
TEST(DefinitionsAheadTest, AMaximumReadAheadIsHandedOnlyForItsColumn) {
    const fs::path& path = Tables8000();
    if (path.empty()) GTEST_SKIP() << "no benchmark file tables-8000";
    const auto database = jet::Database::Open(path.string(), "", true);
    for (const jet::CatalogObject& object : database->Objects()) {
        if (object.type != jet::CatalogObject::kLocalTable || object.TypeText() != "TABLE") continue;
        SCOPED_TRACE(object.name);
        EXPECT_EQ(CaughtError([&] { database->ColumnMax(object.name, "Label"); }).Number(), errc::TypeMismatch);
        const std::optional<std::int32_t> ahead = database->ColumnMax(object.name, "ID");
        EXPECT_TRUE(ahead.has_value());
        EXPECT_EQ(database->ColumnMax(object.name, "ID"), ahead);
    }
}

// The walk of the seed pass over the database, down to the first error.
struct Walked {
    std::size_t tables = 0;  // definitions read before the error
    std::optional<FormatError> error;
};

Walked WalkUntilDamage(jet::Database& database) {
    Walked walked;
    try {
        for (const jet::CatalogObject& object : database.Objects()) {
            if (object.type != jet::CatalogObject::kLocalTable || object.TypeText() != "TABLE") continue;
            jet::LoadedTable table = database.ReadTable(object.definitionPage);
            ++walked.tables;
            const jet::ColumnDefinition* column = table.definition->FirstAutoNumber();
            if (column != nullptr && column->type == jet::kInt32) database.ColumnMax(table, *column);
        }
    } catch (const FormatError& error) {
        walked.error = error;
    }
    return walked;
}

// tables-8000 of ../shared/bench, first as it is, then damaged in a data page of one table and
// then in the definition of another further on: with the helpers and
// without (a database given no workers), the walk
// stops at the same table with the same error, and after repair of the
// first damage at the second.
TEST(DefinitionsAheadTest, ThePassMeetsTheSameErrorsWithAndWithoutHelpers) {
    const fs::path gz = SharedFixturesDir().parent_path() / "bench" / "tables-8000.mdb.gz";
    if (!fs::exists(gz)) GTEST_SKIP() << "no benchmark file " << gz;
#ifdef _WIN32
    GTEST_SKIP() << "the file is unpacked with the host's gzip, which a Windows test cannot run";
#endif
    TempDir dir;
    const fs::path file = dir.path() / "tables-8000.mdb";
    ASSERT_TRUE(Gunzip(gz, file));

    const std::vector<std::uint32_t> definitions = TablePages(file);
    ASSERT_GT(definitions.size(), 5000u);
    {
        // Undamaged: no error, and the rows counted for the progress line
        // are the same, however many tables the helpers scanned.
        const auto helped = jet::Database::Open(file.string(), "", true, platform::SystemFileSystem(), TestWorkers());
        const auto alone = jet::Database::Open(file.string(), "", true);
        std::atomic<std::uint64_t> helpedRows{0}, aloneRows{0};
        helped->CountRowsInto(&helpedRows);
        alone->CountRowsInto(&aloneRows);
        EXPECT_FALSE(WalkUntilDamage(*helped).error.has_value());
        EXPECT_FALSE(WalkUntilDamage(*alone).error.has_value());
        EXPECT_GT(aloneRows.load(), 0u);
        EXPECT_EQ(helpedRows.load(), aloneRows.load());
    }
    std::vector<unsigned char> bytes = ReadAll(file);
    const std::uint32_t brokenData = definitions[3000];
    std::size_t dataAt = 0;
    for (std::size_t at = kPage; at < bytes.size() && dataAt == 0; at += kPage)
        if (bytes[at] == 0x01 && Get32(bytes, at + 4) == brokenData) dataAt = at;
    ASSERT_NE(dataAt, 0u);
    const std::vector<unsigned char> original = bytes;
    Put16(bytes, dataAt + 12, 0xFFFF);
    bytes[definitions[5000] * kPage] = 0x01;
    WriteAll(file, bytes);

    for (const std::uint32_t stopsAt : {brokenData, definitions[5000]}) {
        SCOPED_TRACE("damage first on page " + std::to_string(stopsAt));
        const auto helped = jet::Database::Open(file.string(), "", true, platform::SystemFileSystem(), TestWorkers());
        const auto alone = jet::Database::Open(file.string(), "", true);
        const Walked withHelpers = WalkUntilDamage(*helped);
        const Walked withoutHelpers = WalkUntilDamage(*alone);
        ASSERT_TRUE(withHelpers.error.has_value());
        ASSERT_TRUE(withoutHelpers.error.has_value());
        EXPECT_EQ(withHelpers.tables, withoutHelpers.tables);
        EXPECT_EQ(withHelpers.error->Number(), errc::UnrecognizedFormat);
        EXPECT_EQ(withHelpers.error->Description(), withoutHelpers.error->Description());
        EXPECT_EQ(withHelpers.error->Page(), withoutHelpers.error->Page());
        EXPECT_EQ(withHelpers.error->Check(), withoutHelpers.error->Check());
        EXPECT_EQ(withHelpers.error->Detail(), withoutHelpers.error->Detail());
        helped->Close();
        alone->Close();
        // Then only the definition further on.
        std::copy(original.begin() + dataAt, original.begin() + dataAt + kPage, bytes.begin() + dataAt);
        WriteAll(file, bytes);
    }
}

}  // namespace
}  // namespace pelmora::test
