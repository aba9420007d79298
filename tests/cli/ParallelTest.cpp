// -j: files checked at once are reported, and logged, as one after the other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/CheckCommand.h"
#include "cli/OrderedOutput.h"
#include "core/Error.h"
#include "platform/Platform.h"
#include "report/RunLog.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

platform::LocalDateTime At(int hour, int minute) { return {2024, 3, 5, hour, minute, 0}; }

class Ordered : public ::testing::Test {
protected:
    void TearDown() override { platform::SetClockForTesting(nullptr); }
    void SetClock(const platform::LocalDateTime& moment) {
        platform::SetClockForTesting([moment] { return moment; });
    }
    test::TempDir logs_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Later files finish first; each line keeps the time of its event.
TEST_F(Ordered, LaterFilesWaitForEarlierOnes) {
    cli::OrderedOutput output(out_, err_, logs_.path(), 3);
    SetClock(At(9, 0));
    output.Out(0, "a1\n");
    output.Log(0, "a1");
    SetClock(At(9, 1));
    output.Out(2, "c1\n");
    output.Log(2, "c1");
    output.Err(1, "b-err\n");
    output.Out(1, "b1\n");
    output.Log(1, "b1");
    output.Finish(2);
    output.Finish(1);
    EXPECT_EQ(out_.str(), "a1\n");
    EXPECT_EQ(err_.str(), "");
    SetClock(At(9, 2));
    output.Out(0, "a2\n");
    output.Log(0, "a2");
    output.Finish(0);
    EXPECT_EQ(out_.str(), "a1\na2\nb1\nc1\n");
    EXPECT_EQ(err_.str(), "b-err\n");
    auto line = [](const platform::LocalDateTime& moment, const std::string& message) {
        return platform::LocalTimeStamp(moment) + ":  " + message + "\r\n";
    };
    EXPECT_EQ(test::ReadText(logs_.path() / "Pelmora202435.log"),
              line(At(9, 0), "a1") + line(At(9, 2), "a2") + line(At(9, 1), "b1") + line(At(9, 1), "c1"));
}

// A line written at once fails its caller as WriteLog does; a held one can
// fail only later, and is then reported and counted against its file.
TEST_F(Ordered, ALogLineThatCannotBeWrittenIsReported) {
    SetClock(At(9, 0));
    cli::OrderedOutput output(out_, err_, logs_.path() / "gone", 2);
    output.Log(1, "held");
    EXPECT_EQ(test::CaughtError([&] { output.Log(0, "at once"); }).Number(), 76);
    output.Finish(1);
    EXPECT_FALSE(output.LogFailed(1));
    output.Finish(0);
    EXPECT_FALSE(output.LogFailed(0));
    EXPECT_TRUE(output.LogFailed(1));
    EXPECT_EQ(err_.str(), "pelmora-check: run log: error 76: Path not found: " + (logs_.path() / "gone").string() +
                              "/Pelmora202435.log\n");
}

// The whole command: the same files, good and bad, give the same standard
// output, standard error, log and databases with -j 4 as with -j 1.
TEST(ParallelFiles, OutputIdenticalToOneAtATime) {
    test::TempDir dir;
    const test::ScopedCurrentDir cwd(dir.path());
    platform::SetClockForTesting([] { return At(10, 0); });
    const char* const fixtures[] = {"scenarios/seeds-v2000.mdb", "scenarios/overflow-v2000.mdb",
                                    "scenarios/seeds-v1997.mdb", "scenarios/clean-v2003.mdb",
                                    "scenarios/encoded-v2000.mdb", "scenarios/empty-negative-v1997.mdb"};
    struct Result {
        int status;
        std::string out, err, log;
        std::vector<std::vector<unsigned char>> databases;
    };
    auto run = [&](const std::string& jobs) {
        // The same names in each run, so that the lines can match.
        fs::remove_all(dir.path() / "run");
        fs::create_directory(dir.path() / "run");
        const test::ScopedCurrentDir inside(dir.path() / "run");
        std::vector<std::string> arguments = {"-j", jobs, "--log-dir", "."};
        for (int copy = 0; copy < 3; ++copy) {
            for (const char* fixture : fixtures) {
                const std::string name = std::to_string(copy) + fs::path(fixture).filename().string();
                dir.CopyFixture(fixture, "run/" + name);
                arguments.push_back(name);
            }
            std::ofstream(std::to_string(copy) + "garbage.mdb") << std::string(5000, 'x');
            arguments.push_back(std::to_string(copy) + "garbage.mdb");
            arguments.push_back(std::to_string(copy) + "missing.mdb");
        }
        std::ostringstream out;
        std::ostringstream err;
        Result result{cli::RunCheckCommand(arguments, out, err), out.str(), err.str(), test::ReadText("Pelmora202435.log"), {}};
        for (std::size_t i = 4; i < arguments.size(); ++i)
            if (fs::exists(arguments[i])) result.databases.push_back(test::ReadAll(arguments[i]));
        return result;
    };
    const Result one = run("1");
    const Result four = run("4");
    platform::SetClockForTesting(nullptr);

    EXPECT_EQ(one.status, cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.log, one.log);
    EXPECT_EQ(four.databases, one.databases);
    // Not a run that did nothing in either.
    EXPECT_NE(one.out.find("2seeds-v2000.mdb\nOrders OrderID 57 => 121\n"), std::string::npos) << one.out;
    EXPECT_NE(one.err.find("2missing.mdb: error 3024"), std::string::npos) << one.err;
}

}  // namespace
}  // namespace pelmora
