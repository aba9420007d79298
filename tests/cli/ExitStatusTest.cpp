// What a run tells a script: the exit status bits over all files, the end
// line and end event that count them, -q, a read-only database reported in
// full, and a run stopped before it began or by an output that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CheckCommand.h"
#include "cli/OrderedOutput.h"
#include "core/Error.h"
#include "InProgramFolder.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kEnd = "pelmora-check: ";

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

class ExitStatus : public test::CheckCommandRunner {
protected:
    // Fresh copies under `folder`: clean.mdb, seeds.mdb (13 broken seeds),
    // overflow.mdb (one repair, then a table whose maximum has no next seed),
    // readonly.mdb (seeds.mdb without write permission), empty/.
    void Prepare(const std::string& folder) {
        fs::create_directories(folder + "/empty");
        for (const auto& [fixture, name] : std::vector<std::pair<std::string, std::string>>{
                 {"scenarios/clean-v2000.mdb", "clean.mdb"},
                 {"scenarios/seeds-v2000.mdb", "seeds.mdb"},
                 {"scenarios/overflow-v2000.mdb", "overflow.mdb"},
                 {"scenarios/seeds-v2000.mdb", "readonly.mdb"},
             }) {
            dir_.CopyFixture(fixture, folder + "/" + name);
            fs::permissions(folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace);
        }
        fs::permissions(folder + "/readonly.mdb", fs::perms::owner_read, fs::perm_options::replace);
    }

};

TEST_F(ExitStatus, BitsOverAllFilesAndTheEndLineThatCountsThem) {
    struct Case {
        std::vector<std::string> arguments;  // file names within the case's folder
        int status;
        const char* end;  // after "pelmora-check: "; "" for a run over one file
    } cases[] = {
        {{"clean.mdb"}, cli::kNothingToRepair, ""},
        {{"seeds.mdb"}, cli::kRepaired, ""},
        {{"-n", "seeds.mdb"}, cli::kRepairsLeft, ""},
        {{"readonly.mdb"}, cli::kRepairsLeft, ""},
        {{"missing.mdb"}, cli::kNotChecked, ""},
        {{"-r", "empty"}, cli::kNotChecked, ""},
        {{"overflow.mdb"}, cli::kRepaired | cli::kRepairsLeft, ""},
        {{"--frobnicate", "seeds.mdb"}, cli::kUsageError, ""},
        {{"clean.mdb", "seeds.mdb"},
         cli::kRepaired,
         "2 databases checked: 1 repaired (13 tables), 0 still needing repair, 0 failed, 1 healthy"},
        {{"-n", "clean.mdb", "seeds.mdb", "overflow.mdb"},
         cli::kRepairsLeft,
         "3 databases checked: 0 repaired (0 tables), 2 still needing repair, 0 failed, 1 healthy"},
        {{"seeds.mdb", "missing.mdb", "readonly.mdb"},
         cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked,
         "3 databases checked: 1 repaired (13 tables), 1 still needing repair, 1 failed, 0 healthy"},
        {{"overflow.mdb", "clean.mdb", "-r", "empty"},
         cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked,
         "3 databases checked: 1 repaired (1 table), 1 still needing repair, 1 failed, 1 healthy"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "case" + std::to_string(n++);
        SCOPED_TRACE(folder);
        Prepare(folder);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument[0] == '-' ? argument : folder + "/" + argument);
        EXPECT_EQ(Run(arguments), c.status) << err_.str();
        const std::vector<std::string> ends = LinesWith(err_.str(), " databases checked: ");
        if (*c.end == '\0') {
            EXPECT_EQ(ends, std::vector<std::string>{}) << err_.str();
        } else {
            EXPECT_EQ(ends, std::vector<std::string>{kEnd + std::string(c.end)}) << err_.str();
            // Last of all.
            EXPECT_EQ(err_.str().substr(err_.str().size() - ends[0].size() - 1), ends[0] + "\n");
        }
    }
}

TEST_F(ExitStatus, ASearchThatFindsNoDatabaseSaysSo) {
    fs::create_directory("share");
    EXPECT_EQ(Run({"-r", "share"}), cli::kNotChecked);
    EXPECT_EQ(err_.str(), "pelmora-check: share: error 3024: No database (*.mdb, *.accdb) found in 'share'.\n");
    EXPECT_EQ(out_.str(), "");
}

// Every table is reported as a dry run reports it, then one error says why
// none was written; the file is left as it was.
TEST_F(ExitStatus, AReadOnlyDatabaseIsReportedInFull) {
    Prepare("ro");
    const auto before = test::ReadAll("ro/readonly.mdb");
    ASSERT_EQ(Run({"ro/readonly.mdb"}), cli::kRepairsLeft);
    const std::string printed = out_.str();
    EXPECT_EQ(err_.str(), "pelmora-check: ro/readonly.mdb: error 3027: Cannot update. Database or object is "
                          "read-only. (the file or its file system is read-only; 13 tables need repair, none could "
                          "be written)\n");
    EXPECT_EQ(test::ReadAll("ro/readonly.mdb"), before);

    ASSERT_EQ(Run({"-n", "ro/seeds.mdb"}), cli::kRepairsLeft);
    const auto repairs = LinesWith(printed, " => ");
    EXPECT_EQ(repairs.size(), 13u);
    EXPECT_EQ(repairs, LinesWith(out_.str(), " => "));
    EXPECT_NE(printed.find("\nThere were 13 tables with incorrect autonumber seeds, none corrected (read-only)\n"),
              std::string::npos)
        << printed;

    // One error event, after the summary.
    ASSERT_EQ(Run({"--json", "ro/readonly.mdb"}), cli::kRepairsLeft);
    std::vector<json> events;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
    ASSERT_EQ(events.size(), 1 + 13 + 1 + 1 + 1u);
    EXPECT_EQ(events[14]["event"], "summary");
    EXPECT_EQ(events[15]["event"], "error");
    EXPECT_EQ(events[15]["number"], 3027);
    EXPECT_FALSE(events[15].contains("table"));
    EXPECT_EQ(events[16]["exit_status"], cli::kRepairsLeft);
}

TEST_F(ExitStatus, QuietPrintsOnlyRepairsErrorsAndTheEnd) {
    Prepare("q");
    ASSERT_EQ(Run({"-q", "q/clean.mdb", "q/overflow.mdb"}), cli::kRepaired | cli::kRepairsLeft);
    // Each repair line names its file, as no first line does.
    EXPECT_EQ(out_.str(), "q/overflow.mdb: Alpha ID 4 => 11\n");
    EXPECT_EQ(err_.str(), "pelmora-check: q/overflow.mdb: table Beta (seed not written): error 6: Overflow (column ID "
                          "already holds 2147483647, the largest AutoNumber value)\n"
                          "pelmora-check: 2 databases checked: 1 repaired (1 table), 1 still needing repair, "
                          "0 failed, 1 healthy\n");

    ASSERT_EQ(Run({"--quiet", "--json", "-n", "q/seeds.mdb", "q/missing.mdb"}),
              cli::kRepairsLeft | cli::kNotChecked);
    std::vector<std::string> kinds;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) kinds.push_back(json::parse(line)["event"]);
    std::vector<std::string> expected(13, "repair");
    expected.insert(expected.end(), {"error", "end"});
    EXPECT_EQ(kinds, expected);
}

// A signal before the first file: nothing is opened, and the log and
// standard error say where the run stopped.
TEST_F(ExitStatus, AnInterruptStopsTheRunBeforeTheNextFile) {
    Prepare("i");
    const auto before = test::ReadAll("i/seeds.mdb");
    fs::create_directory("logs");
    const std::atomic<const char*> interrupt{"SIGTERM"};
    EXPECT_EQ(Run({"--log-dir", "logs", "--json", "i/seeds.mdb", "i/clean.mdb"}, &interrupt), cli::kInterrupted);
    EXPECT_EQ(err_.str(), "pelmora-check: interrupted by SIGTERM before the first file\n");
    json end = json::parse(out_.str());
    EXPECT_TRUE(end["duration"].is_number());
    end.erase("duration");
    EXPECT_EQ(end, (json{{"file", nullptr}, {"event", "end"}, {"checked", 0}, {"repaired", 0},
                         {"tables_repaired", 0}, {"needing_repair", 0}, {"failed", 0}, {"healthy", 0},
                         {"interrupted", 0}, {"not_checked", 2}, {"interrupted_by", "SIGTERM"},
                         {"exit_status", cli::kInterrupted}}));
    EXPECT_EQ(test::ReadAll("i/seeds.mdb"), before);
    const std::string log = test::LogsText("logs");
    EXPECT_EQ(LinesWith(log, "Verifying"), std::vector<std::string>{});
    EXPECT_EQ(LinesWith(log, "Run interrupted by SIGTERM before the first file").size(), 1u) << log;
}

// A standard output that cannot be written stops the run after the repair
// it failed to print, which the log still holds; no later file is opened.
TEST_F(ExitStatus, AFailingStandardOutputStopsTheRunAndTheLogKeepsTheRepair) {
    Prepare("o");
    const auto clean = test::ReadAll("o/clean.mdb");
    fs::create_directory("logs");
    std::ostringstream err;
    // The first line goes through; every write after it fails.
    class FailsAfterOneLine final : public std::streambuf {
    public:
        std::string written;

    private:
        bool Full() const { return written.find('\n') != std::string::npos; }
        int overflow(int c) override {
            if (Full() || c == EOF) return EOF;
            written += static_cast<char>(c);
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            if (Full()) return 0;
            written.append(s, static_cast<std::size_t>(n));
            return n;
        }
    } buffer;
    std::ostream out(&buffer);
    const int status = cli::RunCheckCommand({"--log-dir", "logs", "o/seeds.mdb", "o/clean.mdb"}, out, err);
    EXPECT_EQ(status, cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked);
    EXPECT_EQ(buffer.written, "Verifying database o/seeds.mdb\n");
    EXPECT_EQ(LinesWith(err.str(), "error 3043: Cannot write to standard output: Input/output error.").size(), 2u)
        << err.str();
    const std::string log = test::LogsText("logs");
    EXPECT_EQ(LinesWith(log, " => ").size(), 1u) << log;
    EXPECT_EQ(LinesWith(log, "Orders OrderID 57 => 121").size(), 1u) << log;
    EXPECT_EQ(test::ReadAll("o/clean.mdb"), clean);
}

// Through OrderedOutput: a write that fails is reported once, raised where
// it was written through and counted against a held file; log lines still
// go to the log.
TEST(OrderedOutputFailure, ReportedOnceAndCountedAgainstItsFile) {
    test::TempDir logs;
    std::ostream out(nullptr);  // every write fails
    std::ostringstream err;
    cli::OrderedOutput output(out, err, logs.path(), 2);
    output.Out(1, "held\n");
    output.Log(1, "held line");
    EXPECT_EQ(test::CaughtError([&] { output.Out(0, "first\n"); }).Number(), errc::IoError);
    output.Out(0, "dropped\n");  // no second error
    output.Log(0, "logged");
    output.Finish(0);
    output.Finish(1);
    ASSERT_TRUE(output.OutputFailure().has_value());
    EXPECT_EQ(output.OutputFailure()->Number(), errc::IoError);
    EXPECT_FALSE(output.LogFailed(0));
    EXPECT_FALSE(output.LogFailed(1)) << "the held output was dropped, not failed again";
    EXPECT_EQ(err.str(), "pelmora-check: error 3043: Cannot write to standard output: Input/output error.\n");
    const std::string log = test::LogsText(logs.path());
    EXPECT_EQ(LinesWith(log, "logged").size(), 1u);
    EXPECT_EQ(LinesWith(log, "held line").size(), 1u);
}

}  // namespace
}  // namespace pelmora
