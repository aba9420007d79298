// Jet 3 databases made on systems of other code pages: their names are
// printed, logged and put into JSON as the code page spells them, and two
// names that only a wrong code page makes alike stay two tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "InProgramFolder.h"
#include "cli/CheckCommand.h"
#include "support/Jet3Names.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSummary = "There were 1 tables with incorrect autonumber seeds, all corrected";

class CodePageNames : public test::CheckCommandRunner {
protected:
    // A copy of the Jet 3 scenario database (Table11's seed 11 is below its
    // maximum 52) made as on a system of codePage.
    std::string Make(const std::string& name, std::uint16_t codePage, const std::vector<test::Jet3Rename>& renames) {
        test::MakeJet3Copy(dir_, name, codePage, renames);
        return name;
    }

    void RemoveLogs() const {
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().extension() == ".log") fs::remove(entry.path());
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CodePageNames, ArePrintedLoggedAndInJsonAsTheirCodePageSpellsThem) {
    for (const test::Jet3Variant& c : test::Jet3CodePageVariants()) {
        SCOPED_TRACE(c.file);
        const std::string file = Make(c.file, c.codePage, c.renames);
        const std::string repair = std::string(c.table) + " " + c.column + " 11 => 53";

        ASSERT_EQ(Run({"--json", "--dry-run", file}), cli::kRepairsLeft) << err_.str();
        const std::vector<std::string> lines = Lines(out_.str());
        ASSERT_EQ(lines.size(), 4u) << out_.str();
        EXPECT_EQ(json::parse(lines[1]), (json{{"file", file},
                                               {"event", "repair"},
                                               {"table", c.table},
                                               {"column", c.column},
                                               {"old_seed", 11},
                                               {"new_seed", 53},
                                               {"written", false}}));

        RemoveLogs();
        ASSERT_EQ(Run({file}), cli::kRepaired) << err_.str();
        const std::vector<std::string> printed{"Verifying database " + file, repair, kSummary};
        EXPECT_EQ(Lines(out_.str()), printed);
        std::vector<std::string> logged = printed;
        logged.push_back("Clean up complete");
        EXPECT_EQ(test::RunLogMessages(dir_.path()), logged);
        RemoveLogs();
    }
}

// The code page as the header says it and the one Access 97 files hold
// read the same file alike, and as it read before code pages were read.
TEST_F(CodePageNames, AWesternDatabaseReadsAsItAlwaysDid) {
    const std::string original = "original.mdb";
    dir_.CopyFixture("scenarios/seeds-v1997.mdb", original);
    const std::string zero = Make("zero.mdb", 0, {});
    const std::string western = Make("western.mdb", 1252, {});
    ASSERT_EQ(Run({"--dry-run", original}), cli::kRepairsLeft) << err_.str();
    std::vector<std::string> lines = Lines(out_.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Table11 id 11 => 53");
    lines.erase(lines.begin());  // the file's name
    for (const std::string& file : {zero, western}) {
        ASSERT_EQ(Run({"--dry-run", file}), cli::kRepairsLeft) << err_.str();
        std::vector<std::string> read = Lines(out_.str());
        ASSERT_FALSE(read.empty());
        read.erase(read.begin());
        EXPECT_EQ(read, lines) << file;
    }
}

TEST_F(CodePageNames, ACodePageWithoutATableIsAFormatErrorNamingIt) {
    const std::string file = Make("johab.mdb", 1361, {});
    ASSERT_EQ(Run({"--json", file}), cli::kNotChecked);
    const std::vector<std::string> lines = Lines(out_.str());
    ASSERT_EQ(lines.size(), 3u) << out_.str();
    const json error = json::parse(lines[1]);
    EXPECT_EQ(error["number"], 3343);
    EXPECT_EQ(error["detail"], "page 0: header: text in code page 1361, which is not one read here");
}

}  // namespace
}  // namespace pelmora
