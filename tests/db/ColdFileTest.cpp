// A file that is not in the system's cache: the runs of pages read once are
// read on the workers a few ahead, and handed out as the scan would have
// read them, its errors in the same order; the catalog read so is the
// catalog read alone; and a cold file is read front to back on a worker,
// while a file in the cache, a pool without workers or a file too large
// for the memory is left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CacheSupport.h"
#include "DbTest.h"
#include "ForwardingFile.h"
#include "core/Error.h"
#include "db/jet/Database.h"
#include "db/jet/RunsAhead.h"
#include "db/jet/TableScan.h"
#include "db/jet/WarmUp.h"
#include "support/Gate.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;
constexpr std::uint32_t kPages = 200;

std::vector<unsigned char> Pages() {
    std::vector<unsigned char> bytes(kPages * kPage);
    for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<unsigned char>(n / kPage * 13 + n % 251);
    return bytes;
}

struct PageRun {
    std::uint32_t first, count;
    bool operator==(const PageRun&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PageRun& run) { return out << run.first << "+" << run.count; }

// The runs of a list, raising where `raiseAt` says, as a damaged map would.
class ListedRuns final : public jet::RunSource {
public:
    ListedRuns(std::vector<PageRun> runs, std::optional<std::size_t> raiseAt) : runs_(std::move(runs)), raiseAt_(raiseAt) {}
    bool NextRun(std::uint32_t& first, std::uint32_t& count) override {
        if (raiseAt_ == next_) throw FormatError("list", next_, "the map raised here");
        if (next_ == runs_.size()) return false;
        first = runs_[next_].first;
        count = runs_[next_].count;
        ++next_;
        return true;
    }

private:
    std::vector<PageRun> runs_;
    std::optional<std::size_t> raiseAt_;
    std::size_t next_ = 0;
};

// The system's files, counting their reads of bytes read once.
class OnceReaders final : public WrappedFiles {
public:
    std::size_t ReadsOnce() const { return readsOnce_.load(); }

private:
    std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) override {
        return std::make_unique<Noting>(std::move(file), *this);
    }
    class Noting final : public ForwardingFile {
    public:
        Noting(std::unique_ptr<platform::File> file, OnceReaders& owner) : ForwardingFile(std::move(file)), owner_(owner) {}
        std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
            ++owner_.readsOnce_;
            return ForwardingFile::ReadAtOnce(offset, buffer, length);
        }

    private:
        OnceReaders& owner_;
    };

    std::atomic<std::size_t> readsOnce_{0};
};

class ColdFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(path, bytes);
        file.emplace(platform::SystemFileSystem(), path.string(), true);
        file->SetLayout(kPage, nullptr);
    }
    TempDir dir;
    fs::path path = dir.path() / "pages.mdb";
    const std::vector<unsigned char> bytes = Pages();
    std::optional<jet::PageFile> file;
};

TEST_F(ColdFileTest, RunsReadAheadComeInTheSourcesOrderWithTheirErrorsWhereTheyLie) {
    std::vector<PageRun> many;
    for (std::uint32_t n = 0; n < 30; ++n) many.push_back({190 - 6 * n, 1 + n % 5});
    const struct {
        const char* what;
        std::vector<PageRun> runs;
        std::optional<std::size_t> raiseAt;  // the source raises at this run
        std::size_t handedOut;               // runs handed out before the error, if any
        std::optional<std::string> error;    // its check
    } cases[] = {
        {"more runs than reads in flight, out of the file's order", many, std::nullopt, many.size(), std::nullopt},
        {"one run", {{5, 16}}, std::nullopt, 1, std::nullopt},
        {"the source raises at the first run after the caller's", {{0, 2}, {3, 1}}, 1, 1, "the map raised here"},
        {"the source raises further on", many, 20, 20, "the map raised here"},
        {"a run past the end of the file", {{10, 4}, {150, 2}, {198, 4}, {20, 1}}, std::nullopt, 2,
         "the file has 200 pages; asked for 4 from here"},
    };
    WorkerPool pool(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListedRuns source(std::vector<PageRun>(c.runs.begin() + 1, c.runs.end()),
                          c.raiseAt ? std::optional<std::size_t>(*c.raiseAt - 1) : std::nullopt);
        jet::RunsAhead ahead(pool, *file, source, c.runs[0].first, c.runs[0].count);
        std::vector<PageRun> taken;
        std::optional<std::string> error;
        try {
            PageRun run{};
            const std::uint8_t* pages = nullptr;
            while (ahead.Take(run.first, run.count, pages)) {
                taken.push_back(run);
                ASSERT_TRUE(std::equal(pages, pages + run.count * kPage, bytes.begin() + run.first * kPage))
                    << "the pages of run " << run;
            }
        } catch (const FormatError& raised) {
            EXPECT_EQ(raised.Number(), errc::UnrecognizedFormat);
            error = raised.Check();
            PageRun run{};
            const std::uint8_t* pages = nullptr;
            EXPECT_FALSE(ahead.Take(run.first, run.count, pages)) << "a run handed out after the error";
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(taken, std::vector<PageRun>(c.runs.begin(), c.runs.begin() + c.handedOut));
    }
}

TEST_F(ColdFileTest, ACatalogNotInTheCacheReadsAsItDoesAlone) {
    const std::string fixture = "real/queries-v2000.mdb";
    AbsentFixtures absent;
    if (absent.Take(fixture)) PELMORA_SKIP_IF_ABSENT(absent);
    const fs::path copy = dir.path() / "queries.mdb";
    fs::copy_file(Fixture(fixture), copy);
    if (!ReadsPastTheCache(copy)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    // Alone and with the workers, each over a file dropped from the cache
    // once the catalog's definition is read: the same rows, from the same
    // runs read once (with the workers, those in the cache would take the
    // usual read).
    const auto rowsCold = [&](WorkerPool& pool, OnceReaders& files) {
        jet::PageFile file(files, copy.string(), true);
        const jet::Layout layout = *jet::OpenPages(file, "").layout;
        const jet::TableDefinition catalog = jet::ReadTableDefinition(file, layout, 2);
        const jet::ColumnDefinition& id = *catalog.Find("Id");
        const jet::ColumnDefinition& name = *catalog.Find("Name");
        Evict(copy);
        jet::TableScan scan(file, layout, catalog);
        scan.ReadRunsOnce(pool);
        std::vector<std::string> rows;
        while (scan.Next()) {
            const jet::Bytes text = scan.Row().Variable(name);
            rows.push_back(std::to_string(scan.Row().Integer(id)) + " " +
                           std::string(reinterpret_cast<const char*>(text.data()), text.size()));
        }
        return rows;
    };
    OnceReaders alone, ahead;
    const std::vector<std::string> expected = rowsCold(WorkerPool::None(), alone);
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(rowsCold(TestWorkers(), ahead), expected);
    EXPECT_GT(alone.ReadsOnce(), 0u);
    EXPECT_EQ(ahead.ReadsOnce(), alone.ReadsOnce());
}

TEST_F(ColdFileTest, AFileNotInTheCacheIsReadFrontToBack) {
    if (!ReadsPastTheCache(path)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    const std::uint64_t enough = bytes.size() * jet::WarmUp::kMemoryShare;
    WorkerPool pool(jet::WarmUp::kMinWorkers);
    WorkerPool one(1);
    const struct {
        const char* what;
        bool cold;
        WorkerPool* pool;
        std::uint64_t memory;
        bool reads;
    } cases[] = {
        {"not in the cache", true, &pool, enough, true},
        {"in the cache", false, &pool, enough, false},
        {"no workers", true, &WorkerPool::None(), enough, false},
        {"a single worker", true, &one, enough, false},
        {"too large for the memory", true, &pool, enough - 1, false},
        {"the memory unknown", true, &pool, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Evict(path));
        if (!c.cold) {
            ASSERT_EQ(ReadAll(path), bytes);
        }
        const auto warmUp = jet::WarmUp::StartIfCold(*file, *c.pool, c.memory);
        EXPECT_EQ(warmUp != nullptr, c.reads);
        if (warmUp) {
            c.pool->Wait(*warmUp);
            EXPECT_EQ(Resident(path, 0, bytes.size()), std::size_t{kPages});
        }
    }
}

// The system's files, whose reads wait until they are let go.
class HeldReads final : public WrappedFiles {
public:
    Gate gate{true};

private:
    class Holding final : public ForwardingFile {
    public:
        Holding(std::unique_ptr<platform::File> file, Gate& gate) : ForwardingFile(std::move(file)), gate_(gate) {}
        std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
            gate_.Pass();
            return ForwardingFile::ReadAt(offset, buffer, length);
        }

    private:
        Gate& gate_;
    };
    std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) override {
        return std::make_unique<Holding>(std::move(file), gate);
    }
};

// The reading is a worker's, not its owner's, and ends with its owner:
// gone while the first read is under way, no more reads follow it.
TEST_F(ColdFileTest, AColdFilesReadingIsAWorkersAndEndsWithItsOwner) {
    if (!ReadsPastTheCache(path)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    ASSERT_GT(bytes.size(), 4 * jet::WarmUp::kReadBytes);
    HeldReads files;
    jet::PageFile held(files, path.string(), true);
    held.SetLayout(kPage, nullptr);
    ASSERT_NO_FATAL_FAILURE(Evict(path));
    WorkerPool pool(jet::WarmUp::kMinWorkers);
    auto warmUp = jet::WarmUp::StartIfCold(held, pool, bytes.size() * jet::WarmUp::kMemoryShare);
    ASSERT_NE(warmUp, nullptr);
    files.gate.WaitForAPass();
    EXPECT_NE(files.gate.LastThread(), std::this_thread::get_id());
    std::thread owner([&] { warmUp.reset(); });
    // Time for the owner to be gone as far as its wait for the worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files.gate.LetGo();
    owner.join();
    EXPECT_EQ(files.gate.Passes(), 1);
}

}  // namespace
}  // namespace pelmora::test
