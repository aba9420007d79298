// The pass's results as values: what the sinks are given, in which order,
// and what a failure says about the table it hit.
#include <gtest/gtest.h>

#include "core/Error.h"
#include "run/DatabaseConnection.h"
#include "seeds/ValidateSeeds.h"
#include "RecordingSink.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

using test::RecordingSink;

class SeedPassTest : public ::testing::Test {
protected:
    // Works on a copy, and sets the connection up before connecting. The mode decides whether
    // seeds can be stored.
    void Open(const char* fixture, std::int32_t mode) {
        ConfigureConnection(members_, dir_.CopyFixture(fixture).string(), "", mode);
        ConnectCatalog(members_);
    }
    test::TempDir dir_;
    DatabaseMembers members_;
    RecordingSink sink_;
};

// Runs the same pass with and without storing. Both rounds expect Alpha to go from 4 to 11, so the
// second depends on Open bringing back an unrepaired copy.
TEST_F(SeedPassTest, ReportsEachRepairThenTheSummaryWithWhetherItWasStored) {
    struct Case {
        bool writeSeeds;
        const char* written;
    } cases[] = {{true, " written"}, {false, " not written"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        sink_.events.clear();
        // The connection follows the option: without writing, reading is enough, and the repair is
        // still worked out and reported.
        Open("scenarios/overflow-v2003.mdb", c.writeSeeds ? adModeUnknown : adModeRead);
        try {
            CheckSeeds(members_, sink_, SeedPassOptions{c.writeSeeds});
            ADD_FAILURE() << "Beta's maximum of 2147483647 has no next seed";
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), errc::Overflow);
        }
        // The pass left by an exception, so the test closes the database itself before the next
        // round opens one.
        CloseDatabase(members_);
        // After a failure neither the summary nor the finished event comes; the failure is the
        // last event.
        const std::vector<std::string> expected = {
            std::string("repair Alpha ID 4 => 11") + c.written,
            "failure 6 Overflow in Beta",
        };
        EXPECT_EQ(sink_.events, expected);
    }

    sink_.events.clear();
    Open("scenarios/clean-v2000.mdb", adModeUnknown);
    // The return value is the number of wrong seeds. Default options store, hence "written" in the
    // summary even with nothing to do.
    EXPECT_EQ(CheckSeeds(members_, sink_), 0);
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"summary 0 written", "finished"}));
    EXPECT_FALSE(members_.HasDbCatalog());
}

// Beta of overflow-v2003.mdb holds 1..5 and the top value 2147483647 (seed
// 6). Its next seed is the maximum + 1 up to the top itself: one below the
// top gives the top, the top gives Error 6 once Alpha is repaired.
TEST_F(SeedPassTest, AMaximumOneBelowTheTopGivesTheTopAndTheTopOverflows) {
    const auto storeInTopRow = [](std::vector<unsigned char>& bytes, std::int32_t stored) {
        // The one row with the top value, on a data page (type 1), made to hold `stored`.
        std::vector<std::size_t> found;
        for (std::size_t at = 0; at + 4 <= bytes.size(); ++at)
            if (bytes[at] == 0xFF && bytes[at + 1] == 0xFF && bytes[at + 2] == 0xFF && bytes[at + 3] == 0x7F &&
                bytes[at - at % 4096] == 0x01)
                found.push_back(at);
        ASSERT_EQ(found.size(), 1u);
        test::Put32(bytes, found.front(), static_cast<std::uint32_t>(stored));
    };
    const struct {
        const char* label;
        std::int32_t stored;
        std::vector<std::string> events;
    } cases[] = {
        {"one below the top",
         2147483646,
         {"repair Alpha ID 4 => 11 written", "repair Beta ID 6 => 2147483647 written", "repair Gamma ID 4 => 11 written",
          "summary 3 written", "finished"}},
        {"the top", 2147483647, {"repair Alpha ID 4 => 11 written", "failure 6 Overflow in Beta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sink_.events.clear();
        const auto path = dir_.CopyFixture("scenarios/overflow-v2003.mdb", std::string(c.label) + ".mdb");
        std::vector<unsigned char> bytes = test::ReadAll(path);
        ASSERT_NO_FATAL_FAILURE(storeInTopRow(bytes, c.stored));
        test::WriteAll(path, bytes);
        ConfigureConnection(members_, path.string(), "", adModeUnknown);
        ConnectCatalog(members_);
        try {
            CheckSeeds(members_, sink_);
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), errc::Overflow);
        }
        CloseDatabase(members_);
        EXPECT_EQ(sink_.events, c.events);
    }
}

TEST_F(SeedPassTest, AFailureAfterASeedWasStoredSaysSo) {
    // A sink that fails on the first repair stands for a run log that cannot
    // be written once the seed is in the file.
    class FailingSink final : public ResultSink {
    public:
        explicit FailingSink(ResultSink& next) : next_(next) {}
        // Throws without passing the repair on, so sink_ never records it and its only event is
        // the failure.
        void OnRepair(const Repair&) override { throw Error(75, "Path/File access error"); }
        void OnSummary(const Summary& summary) override { next_.OnSummary(summary); }
        void OnFinished() override { next_.OnFinished(); }
        void OnFailure(const Failure& failure) override { next_.OnFailure(failure); }

    private:
        // Only a reference, so the wrapped sink must outlive this one.
        ResultSink& next_;
    } failing(sink_);

    const auto path = dir_.CopyFixture("scenarios/seeds-v2000.mdb");
    ConfigureConnection(members_, path.string(), "", adModeUnknown);
    ConnectCatalog(members_);
    try {
        CheckSeeds(members_, failing);
        ADD_FAILURE() << "the pass went on past a failing sink";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), 75);
    }
    // The failure reaches the same sink that threw, and names both the table and the fact that its
    // seed was already stored.
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"failure 75 Path/File access error in Orders after its write"}));
    CloseDatabase(members_);

    // The seed did reach the file: a second look finds Orders in order.
    sink_.events.clear();
    // Opens the same path again rather than calling Open, whose new copy would not contain the
    // stored seed.
    ConfigureConnection(members_, path.string(), "", adModeRead);
    ConnectCatalog(members_);
    CheckSeeds(members_, sink_, SeedPassOptions{false});
    ASSERT_FALSE(sink_.events.empty());
    // Orders comes before AtMax in this database, so its absence shows the seed was kept. AtMax is
    // still wrong, which shows the first pass went no further.
    EXPECT_EQ(sink_.events.front(), "repair AtMax ID 120 => 121 not written");
}

// The pass stops where it is asked to, between two tables: repairs before
// stay reported, the failure names no table, no summary follows.
TEST_F(SeedPassTest, AStopAtASafePointEndsThePassBetweenTables) {
    Open("scenarios/seeds-v2000.mdb", adModeUnknown);
    int tables = 0;
    SeedPassOptions options;
    options.atSafePoint = [&tables] {
        if (++tables == 3) throw Error(errc::UserInterrupt, "User interrupt occurred");
    };
    EXPECT_THROW(CheckSeeds(members_, sink_, options), Error);
    CloseDatabase(members_);
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"repair Orders OrderID 57 => 121 written",
                                                      "repair AtMax ID 120 => 121 written",
                                                      "failure 18 User interrupt occurred in (none)"}));
}

}  // namespace
}  // namespace pelmora
