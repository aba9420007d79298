// Bytes read once (the catalog's pages, spread over the file): the same
// bytes as the usual read, whether they are in the system's cache or not;
// read past the cache where they are not in it, so that they leave no
// pieces there; and a read past the cache that fails is left to the usual
// read, which reports what fails there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CacheSupport.h"
#include "core/Error.h"
#include "db/jet/PageSource.h"
#include "platform/FileIo.h"
#include "platform/testing/FaultFileSystem.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;
using platform::testing::Call;
using platform::testing::FaultFileSystem;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPages = 64;
constexpr std::size_t kTail = 100;  // the file ends inside its last page
constexpr std::size_t kRun = jet::PageSource::kRunPages;  // the engine's longest run, in pages

std::vector<unsigned char> Content() {
    std::vector<unsigned char> bytes(kPages * kPage + kTail);
    for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<unsigned char>(n * 7 + n / kPage);
    return bytes;
}

class ReadOnceTest : public ::testing::Test {
protected:
    void SetUp() override { WriteAll(path, content); }
    TempDir dir;
    fs::path path = dir.path() / "spread.mdb";
    const std::vector<unsigned char> content = Content();
};

TEST_F(ReadOnceTest, GivesTheBytesOfTheUsualReadInTheCacheOrNot) {
    const struct {
        const char* what;
        std::size_t offset, length, got;
    } cases[] = {
        {"a page", kPage, kPage, kPage},
        {"a run of sixteen", 16 * kPage, 16 * kPage, 16 * kPage},
        {"the longest run", 16 * kPage, kRun * kPage, kRun * kPage},
        {"more than a run", 0, (kRun + 8) * kPage, (kRun + 8) * kPage},
        {"not on a page's start", 100, 5000, 5000},
        {"the last page, cut short by the end", kPages * kPage, kPage, kTail},
        {"past the end", (kPages + 2) * kPage, kPage, 0},
    };
    const auto file = platform::SystemFileSystem().Open(path.string(), platform::Access::Read);
    for (const auto& c : cases) {
        for (const bool cold : {false, true}) {
            // A buffer on a page's start is read into straight, another
            // through the reader's own.
            for (const std::size_t misalign : {std::size_t{0}, std::size_t{1}}) {
                SCOPED_TRACE(std::string(c.what) + (cold ? ", not in the cache" : ", in the cache") +
                             (misalign != 0 ? ", a buffer off a page's start" : ""));
                if (cold) {
                    ASSERT_NO_FATAL_FAILURE(Evict(path));
                }
                std::unique_ptr<std::uint8_t, decltype(&std::free)> whole(
                    static_cast<std::uint8_t*>(std::aligned_alloc(kPage, (c.length / kPage + 1) * kPage)), &std::free);
                std::uint8_t* const buffer = whole.get() + misalign;
                std::fill(buffer, buffer + c.length, std::uint8_t{0xEE});
                ASSERT_EQ(file->ReadAtOnce(c.offset, buffer, c.length), c.got);
                for (std::size_t n = 0; n < c.got; ++n) ASSERT_EQ(buffer[n], content[c.offset + n]) << "byte " << n;
            }
        }
    }
}

TEST_F(ReadOnceTest, BytesNotInTheCacheAreLeftOutOfIt) {
    if (!ReadsPastTheCache(path)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    const auto file = platform::SystemFileSystem().Open(path.string(), platform::Access::Read);
    std::vector<std::uint8_t> buffer(kRun * kPage);
    ASSERT_NO_FATAL_FAILURE(Evict(path));
    ASSERT_EQ(file->ReadAtOnce(16 * kPage, buffer.data(), buffer.size()), buffer.size());
    EXPECT_EQ(Resident(path, 16 * kPage, buffer.size()), 0u);
    // The usual read keeps them.
    ASSERT_EQ(file->ReadAt(16 * kPage, buffer.data(), buffer.size()), buffer.size());
    EXPECT_EQ(Resident(path, 16 * kPage, buffer.size()), kRun);
}

// Asked of the system's pages that hold them, also for bytes inside one
// (a Jet 3 database's pages are 2 KB) and up to a file's end within one.
TEST_F(ReadOnceTest, WhetherBytesAreInTheCacheIsToldForAnyRange) {
    if (!ReadsPastTheCache(path)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    const auto file = platform::SystemFileSystem().Open(path.string(), platform::Access::Read);
    const struct {
        const char* what;
        std::uint64_t offset;
        std::size_t length;
    } cases[] = {
        {"a whole page", kPage, kPage},
        {"the second half of a page", 5 * kPage + kPage / 2, kPage / 2},
        {"across two pages", 7 * kPage + 100, kPage},
        {"the file's last bytes", kPages * kPage, kTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Evict(path));
        EXPECT_FALSE(file->InCache(c.offset, c.length));
        std::vector<std::uint8_t> buffer(c.length);
        ASSERT_EQ(file->ReadAt(c.offset, buffer.data(), c.length), c.length);
        EXPECT_TRUE(file->InCache(c.offset, c.length));
    }
}

TEST_F(ReadOnceTest, AFailedReadPastTheCacheIsLeftToTheUsualReadWhichReportsItsOwn) {
    if (!ReadsPastTheCache(path)) GTEST_SKIP() << "this file system keeps or reads everything through its cache";
    std::vector<std::uint8_t> buffer(kPage);
    {
        FaultFileSystem faults;
        faults.Fail(Call::Read, 1, EIO);
        const auto file = faults.Open(path.string(), platform::Access::Read);
        ASSERT_NO_FATAL_FAILURE(Evict(path));
        ASSERT_EQ(file->ReadAtOnce(kPage, buffer.data(), kPage), kPage);
        EXPECT_EQ(faults.Count(Call::Read), 2) << "the read past the cache, then the usual one";
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()),
                  std::vector<unsigned char>(content.begin() + kPage, content.begin() + 2 * kPage));
    }
    FaultFileSystem faults;
    faults.Fail(Call::Read, 1, EIO);
    faults.Fail(Call::Read, 2, EIO);
    const auto file = faults.Open(path.string(), platform::Access::Read);
    ASSERT_NO_FATAL_FAILURE(Evict(path));
    const Error error = CaughtError([&] { file->ReadAtOnce(kPage, buffer.data(), kPage); });
    EXPECT_EQ(error.Number(), errc::IoError);
    EXPECT_NE(error.Detail().find("errno " + std::to_string(EIO) + ":"), std::string::npos) << error.Detail();
}

}  // namespace
}  // namespace pelmora::test
