// --json: every line parses, and a repair, a summary, an error and a dry run
// carry the values of the typed results; a failure's seed state in both
// outputs.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CheckCommand.h"
#include "cli/FileSinks.h"
#include "cli/OrderedOutput.h"
#include "platform/Platform.h"
#include "InProgramFolder.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class JsonOutput : public test::CheckCommandRunner {
protected:

    // The objects printed, one a line; a line that is not JSON fails here.
    std::vector<json> Run(std::vector<std::string> arguments, int expectedStatus) {
        return Parse<json>(std::move(arguments), expectedStatus);
    }

    template <typename Json>
    std::vector<Json> Parse(std::vector<std::string> arguments, int expectedStatus) {
        arguments.insert(arguments.begin(), "--json");
        EXPECT_EQ(CheckCommandRunner::Run(arguments), expectedStatus) << err_.str();
        std::vector<Json> objects;
        std::istringstream lines(out_.str());
        for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line));
        return objects;
    }

    std::string Copy(const std::string& fixture, const std::string& name) {
        dir_.CopyFixture(fixture, name);
        return name;
    }
};

// JSON carries a name as it is, its control characters in JSON's own
// escapes; only the text output spells them out.
TEST_F(JsonOutput, NamesStayExact) {
    const std::string name = Copy("scenarios/clean-v2000.mdb", "Sales\nOrders\x1B[2J\xC2\x85.mdb");
    const auto objects = Run({name}, cli::kNothingToRepair);
    ASSERT_EQ(objects.size(), 3u);  // start, summary, end
    EXPECT_EQ(objects[0]["file"], name);
    EXPECT_EQ(objects[1]["file"], name);
}

TEST_F(JsonOutput, RepairsSummaryAndErrorsAsObjects) {
    const std::string overflow = Copy("scenarios/overflow-v2000.mdb", "overflow.mdb");
    const std::string clean = Copy("scenarios/clean-v2000.mdb", "clean.mdb");
    std::ofstream("garbage.mdb") << std::string(5000, 'x');

    auto objects = Run({overflow, clean, "garbage.mdb", "missing.mdb"}, cli::kRepaired | cli::kRepairsLeft | cli::kNotChecked);
    // What the engine found wrong with the garbage is its own text; here it
    // matters only that it is there as a string.
    ASSERT_GT(objects.size(), 6u);
    EXPECT_TRUE(objects[6]["detail"].is_string());
    objects[6].erase("detail");
    // How long it took is the machine's.
    EXPECT_TRUE(objects.back()["duration"].is_number()) << objects.back();
    objects.back().erase("duration");
    const std::vector<json> expected = {
        {{"file", "overflow.mdb"}, {"event", "start"}, {"dry_run", false}},
        {{"file", "overflow.mdb"}, {"event", "repair"}, {"table", "Alpha"}, {"column", "ID"}, {"old_seed", 4},
         {"new_seed", 11}, {"written", true}},
        {{"file", "overflow.mdb"}, {"event", "error"}, {"number", 6}, {"description", "Overflow"},
         {"detail", "column ID already holds 2147483647, the largest AutoNumber value"},
         {"table", "Beta"}, {"seed_written", false}},
        {{"file", "clean.mdb"}, {"event", "start"}, {"dry_run", false}},
        {{"file", "clean.mdb"}, {"event", "summary"}, {"repaired", 0}, {"written", true}},
        {{"file", "garbage.mdb"}, {"event", "start"}, {"dry_run", false}},
        {{"file", "garbage.mdb"}, {"event", "error"}, {"number", 3343},
         {"description", "Unrecognized database format '" + (dir_.path() / "garbage.mdb").string() + "'."}},
        {{"file", "missing.mdb"}, {"event", "start"}, {"dry_run", false}},
        {{"file", "missing.mdb"}, {"event", "error"}, {"number", 3024},
         {"description", "Could not find file '" + (dir_.path() / "missing.mdb").string() + "'."},
         {"detail", "errno 2: No such file or directory"}},
        {{"file", nullptr}, {"event", "end"}, {"checked", 4}, {"repaired", 1}, {"tables_repaired", 1},
         {"needing_repair", 1}, {"failed", 2}, {"healthy", 1}, {"interrupted", 0}, {"not_checked", 0},
         {"interrupted_by", nullptr}, {"exit_status", 13}},
    };
    EXPECT_EQ(objects, expected);
    // The error events replace the text on standard error.
    EXPECT_EQ(err_.str(), "");
}

// "file" and "event" lead each line, as the manual shows them.
TEST_F(JsonOutput, FileAndEventLeadEachLine) {
    const std::string seeds = Copy("scenarios/seeds-v2000.mdb", "seeds.mdb");
    for (const auto& object : Parse<nlohmann::ordered_json>({seeds, "missing.mdb"}, cli::kRepaired | cli::kNotChecked)) {
        ASSERT_GE(object.size(), 2u);
        EXPECT_EQ(object.begin().key(), "file");
        EXPECT_EQ(std::next(object.begin()).key(), "event");
    }
}

TEST_F(JsonOutput, DryRunSaysNothingWasWritten) {
    const std::string seeds = Copy("scenarios/seeds-v2000.mdb", "Größe.mdb");
    const auto before = test::ReadAll(seeds);

    const auto objects = Run({"--dry-run", seeds}, cli::kRepairsLeft);
    ASSERT_EQ(objects.size(), 16u);
    EXPECT_EQ(objects.front(), (json{{"file", "Größe.mdb"}, {"event", "start"}, {"dry_run", true}}));
    EXPECT_EQ(objects[1], (json{{"file", "Größe.mdb"}, {"event", "repair"}, {"table", "Orders"}, {"column", "OrderID"},
                                {"old_seed", 57}, {"new_seed", 121}, {"written", false}}));
    EXPECT_EQ(objects[13]["table"], "Größe");
    EXPECT_EQ(objects[14], (json{{"file", "Größe.mdb"}, {"event", "summary"}, {"repaired", 13}, {"written", false}}));
    EXPECT_EQ(objects.back()["event"], "end");
    EXPECT_EQ(test::ReadAll(seeds), before);
}

// A name that is not UTF-8 still gives valid JSON.
TEST_F(JsonOutput, BytesThatAreNotUtf8AreReplaced) {
    const auto objects = Run({"bad\xff.mdb"}, cli::kNotChecked);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["file"], "bad\xEF\xBF\xBD.mdb");
    EXPECT_EQ(objects[1]["number"], 3024);
}

// A table's failure says whether its seed reached the file: in the text,
// and in JSON as true, false, or null when it may have.
TEST(SeedWritten, TheTextAndTheJsonTellTheThreeStates) {
    struct Case {
        CounterWrite written;
        const char* text;
        json value;
    } cases[] = {
        {CounterWrite::NotWritten, "seed not written", false},
        {CounterWrite::Written, "seed written", true},
        {CounterWrite::Unknown, "seed may have been written", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool asJson : {false, true}) {
            std::ostringstream out, err;
            cli::OrderedOutput output(out, err, std::nullopt, 1);
            const auto sink = cli::MakeFileSink(asJson, false, output, 0, "f.mdb");
            sink->OnFailure(Failure{3043, "Disk or network error", "", "Orders", c.written});
            if (asJson) {
                EXPECT_EQ(json::parse(out.str())["seed_written"], c.value);
            } else {
                EXPECT_EQ(err.str(), "pelmora-check: f.mdb: table Orders (" + std::string(c.text) +
                                         "): error 3043: Disk or network error\n");
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
