// The pass over files that fail on cue (POSIX calls made to fail): a seed
// write that may have reached the file is reported as such.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/Error.h"
#include "db/Connection.h"
#include "platform/testing/FaultFileSystem.h"
#include "seeds/ValidateSeeds.h"
#include "support/TestSupport.h"
#include "RecordingSink.h"

namespace pelmora {
namespace {

// The pass over a database opened through files that fail on cue.
class FaultDatabase final : public PassDatabase {
public:
    FaultDatabase(const std::string& path, platform::FileSystem& files)
        : connection_(OpenJet(path, "", adModeUnknown, files)) {}
    Connection& DbConnection() override { return *connection_; }
    Catalog& DbCatalog() override {
        if (!catalog_) {
            catalog_ = std::make_unique<Catalog>();
            catalog_->SetActiveConnection(connection_);
        }
        return *catalog_;
    }
    void EmptyDbCatalog() override { catalog_.reset(); }

private:
    std::shared_ptr<Connection> connection_;
    std::unique_ptr<Catalog> catalog_;
};

// A write that may have reached the file is told apart from one that
// surely did not: the report must not call a changed seed unwritten.
TEST(SeedWriteFault, AFailureAfterTheBytesWereHandedToTheFileSaysTheSeedMayBeWritten) {
    test::TempDir dir;
    test::RecordingSink sink;
    using platform::testing::Call;
    struct Case {
        Call call;
        int n;
        const char* after;
    } cases[] = {
        {Call::Sync, 1, " in Orders after a write that may have reached the file"},
        {Call::Write, 1, " in Orders after a write that may have reached the file"},
        // The second table's write: the first one's stays confirmed.
        {Call::Sync, 2, " in AtMax after a write that may have reached the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        sink.events.clear();
        platform::testing::FaultFileSystem files;
        FaultDatabase database(dir.CopyFixture("scenarios/seeds-v2000.mdb").string(), files);
        files.Fail(c.call, files.Count(c.call) + c.n, EIO);
        EXPECT_THROW(CheckSeeds(database, sink), Error);
        ASSERT_FALSE(sink.events.empty());
        // The description (the system's text for EIO) is not the point here.
        const std::string& last = sink.events.back();
        EXPECT_EQ(last.rfind("failure 3043 Disk or network error: ", 0), 0u) << last;
        EXPECT_EQ(last.substr(last.rfind(" in ")), c.after) << last;
        EXPECT_EQ(sink.events.size(), static_cast<std::size_t>(c.n));
    }
}

}  // namespace
}  // namespace pelmora
