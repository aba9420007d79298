// libFuzzer target for the write path: any byte string, held as an in-memory
// database file, opened for reading and writing through the file interface
// and repaired by the seed pass. A pelmora::Error is the expected answer to
// damage; anything else that escapes, a sanitizer report or a hang is a bug,
// and so is a changed byte that no repair accounts for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Error.h"
#include "db/Catalog.h"
#include "db/Connection.h"
#include "db/jet/Bytes.h"
#include "db/jet/Header.h"
#include "platform/testing/FaultFileSystem.h"
#include "seeds/ValidateSeeds.h"

namespace {

constexpr const char* kPath = "/fuzz/database.mdb";

class Members final : public pelmora::PassDatabase {
public:
    explicit Members(std::shared_ptr<pelmora::Connection> connection) : connection_(std::move(connection)) {
        catalog_ = std::make_unique<pelmora::Catalog>();
        catalog_->SetActiveConnection(connection_);
    }
    pelmora::Connection& DbConnection() override { return *connection_; }
    pelmora::Catalog& DbCatalog() override {
        if (!catalog_) catalog_ = std::make_unique<pelmora::Catalog>();
        return *catalog_;
    }
    void EmptyDbCatalog() override { catalog_.reset(); }

private:
    std::shared_ptr<pelmora::Connection> connection_;
    std::unique_ptr<pelmora::Catalog> catalog_;
};

class CountingSink final : public pelmora::ResultSink {
public:
    void OnRepair(const pelmora::Repair& repair) override { written += repair.written; }
    void OnSummary(const pelmora::Summary&) override {}
    void OnFinished() override {}
    // A seed that may have been written may have changed its page.
    void OnFailure(const pelmora::Failure& failure) override {
        written += failure.counterWritten != pelmora::CounterWrite::NotWritten;
    }
    int written = 0;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_write: %s\n", what);
    std::abort();
}

// The page size and whether pages are stored plain, when the header says so.
bool PlainLayout(const std::vector<std::uint8_t>& file, std::uint32_t& pageSize, std::size_t& counterOffset) {
    try {
        const pelmora::jet::Header header =
            pelmora::jet::ParseHeader(pelmora::jet::Bytes(file.data(), file.size() < 4096 ? file.size() : 4096));
        pageSize = header.layout->pageSize;
        counterOffset = header.layout->counter;
        return header.encodingKey == 0;
    } catch (const std::exception&) {
        // Not a header the engine reads: then it must not have written either.
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> before(data, data + size);
    pelmora::platform::testing::MemoryFileSystem files;
    files.Put(kPath, before);

    CountingSink sink;
    try {
        auto connection = pelmora::OpenJet(kPath, "password", pelmora::adModeUnknown, files);
        Members members(connection);
        pelmora::CheckSeeds(members, sink);
        connection->Close();
    } catch (const pelmora::Error&) {
        // Damage, or a seed the pass cannot repair: a numbered error is the answer.
    }

    const std::vector<std::uint8_t> after = files.Bytes(kPath);
    if (after.size() != before.size()) Fail("the file changed its size");
    std::uint32_t pageSize = 0;
    std::size_t counterOffset = 0;
    const bool plain = PlainLayout(before, pageSize, counterOffset);
    std::set<std::size_t> changedPages;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (pageSize == 0) Fail("a file without a header was written");
        changedPages.insert(i / pageSize);
        const std::size_t within = i % pageSize;
        if (plain && (within < counterOffset || within >= counterOffset + 4)) Fail("a byte outside a counter changed");
    }
    // Each stored seed changes its own table definition page and nothing else.
    if (changedPages.size() > static_cast<std::size_t>(sink.written)) Fail("more pages changed than seeds written");
    return 0;
}
