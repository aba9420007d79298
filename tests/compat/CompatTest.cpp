// The engine against mdbtools, an independent Jet reader, on every fixture:
// the same tables, columns and AutoNumber maxima; and after a seed write,
// a file that mdbtools still reads exactly as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "EngineView.h"
#include "MdbTools.h"
#include "db/Catalog.h"
#include "core/Error.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora::compat {
namespace {

// The list is kept by hand. A protected fixture missing from it would be expected to open with any
// password, and PasswordIsCheckedOnlyWhereOneIsSet would fail on it.
bool IsPasswordProtected(const std::string& fixture) {
    static const std::set<std::string> protectedFiles = {"real/password-v2000.mdb", "real/password-v2003.mdb",
                                                         "scenarios/password-broken-v2000.mdb"};
    return protectedFiles.count(fixture) != 0;
}

// The ADOX type numbers a type name of mdb-schema's mysql backend can stand
// for (it prints single, double and currency alike as "float"). Empty for a
// name this map does not know: such a column's type is not compared.
std::set<std::int32_t> AdoxTypesFor(const std::string& mysqlType) {
    // The keys are what precedes the first space of a type name: "varchar (100)" is looked up as
    // "varchar", while "char(38)" has no space and is its own key. Where several numbers are
    // listed, the engine's type may be any one of them.
    static const std::map<std::string, std::set<std::int32_t>> byFirstWord = {
        {"boolean", {adBoolean}},
        {"tinyint", {adUnsignedTinyInt}},
        {"smallint", {adSmallInt}},
        {"int", {adInteger}},
        {"float", {adSingle, adDouble, adCurrency}},
        {"datetime", {adDate}},
        {"date", {adDate}},
        {"varchar", {adVarWChar, adBinary, adLongVarBinary}},
        {"text", {adLongVarWChar}},
        {"blob", {adBinary, adLongVarBinary}},
        {"char(38)", {adGUID}},
        {"numeric", {adNumeric}},
    };
    // Without a space find returns npos, and substr then takes the whole name.
    auto it = byFirstWord.find(mysqlType.substr(0, mysqlType.find(' ')));
    return it == byFirstWord.end() ? std::set<std::int32_t>{} : it->second;
}

// Takes a copy, so the caller's list keeps its order. Duplicates stay, so a name listed twice on
// one side only still makes a comparison fail.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The largest value of one integer column as mdb-export prints it; nullopt
// when no row holds a value.
std::optional<std::int32_t> ExportedMax(const MdbRows& rows, const std::string& column) {
    // A column absent from the header throws instead of returning nullopt; otherwise a wrong name
    // would pass for a column without values.
    auto at = std::find(rows.header.begin(), rows.header.end(), column);
    if (at == rows.header.end()) throw std::runtime_error("mdb-export has no column " + column);
    std::size_t index = static_cast<std::size_t>(at - rows.header.begin());
    std::optional<std::int32_t> max;
    for (const auto& row : rows.rows) {
        // An empty cell counts as no value, not as zero, which would be a wrong maximum for a
        // column of negative numbers.
        if (row.at(index).empty()) continue;
        std::int32_t value = static_cast<std::int32_t>(std::stol(row.at(index)));
        // The first value is taken whatever its sign: -7 followed by -3 gives -3, where a start at
        // 0 would give 0.
        if (!max || value > *max) max = value;
    }
    return max;
}

// Null gets its own word so that failure messages do not ask a null value for its text.
std::string Describe(const Variant& v) { return v.IsNull() ? "null" : v.ToText(); }

// The match is exact, including case. The pointer refers into the caller's vector, so it is usable
// only while that vector lives unchanged; nullptr means no such table.
const EngineTable* FindTable(const std::vector<EngineTable>& tables, const std::string& name) {
    for (const auto& t : tables) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

// Every fixture, opened the way the program opens it: from a private copy,
// with the one configured password.
class FixtureTest : public ::testing::TestWithParam<std::string> {
protected:
    // A missing mdbtools program is a failure and not a skip, since nothing could be compared
    // without it. A fatal failure here also keeps the test body from running.
    void SetUp() override {
        PELMORA_REQUIRE_FIXTURE(GetParam());
        auto missing = MdbTools::MissingPrograms();
        std::string names;
        for (const auto& m : missing) names += " " + m;
        ASSERT_TRUE(missing.empty()) << "mdbtools programs not on PATH:" << names
                                     << " (install the Debian package mdbtools)";
        // GoogleTest builds a new fixture object for each test, so each one gets its own copy and
        // the seed writes of one test cannot reach another.
        copy_ = temp_.CopyFixture(GetParam());
    }

    test::TempDir temp_;
    fs::path copy_;
};

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. "scenarios/seeds-v2000.mdb" loses its extension and becomes "scenarios_seeds_v2000". Two
// fixtures that differ only in extension or punctuation would therefore collide.
std::string FixtureName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    if (name.back() == '/') name.pop_back();  // the stand-in for an absent folder
    name = name.substr(0, name.size() - fs::path(name).extension().string().size());
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // outside ASCII can have.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// Compares by name in both directions for user tables and queries. For the remaining mdbtools
// tables it checks one direction only: each must be in the engine's catalog, which may list more.
TEST_P(FixtureTest, TablesAndQueriesMatchMdbtools) {
    auto engine = ReadCatalog(OpenJet(copy_, kPassword, adModeRead));

    std::vector<std::string> userTables;
    std::vector<std::string> views;
    for (const auto& t : engine) {
        if (t.type == "TABLE") userTables.push_back(t.name);
        if (t.type == "VIEW") views.push_back(t.name);
        // A type outside this set fails the test, so a table of an unexpected type cannot drop
        // silently out of the comparisons below.
        static const std::set<std::string> knownTypes = {"TABLE", "SYSTEM TABLE", "ACCESS TABLE",
                                                         "LINK",  "PASS-THROUGH", "VIEW"};
        EXPECT_TRUE(knownTypes.count(t.type)) << t.name << " has type " << t.type;
    }
    const auto mdbUser = MdbTools::UserTables(copy_);
    // Only the names have to agree; the two readers may list them in different orders.
    EXPECT_EQ(Sorted(userTables), Sorted(mdbUser));
    EXPECT_EQ(Sorted(views), Sorted(MdbTools::Queries(copy_)));

    // mdbtools' system tables are the engine's and Access's own objects:
    // listed by the catalog, but never as a user table.
    for (const auto& name : MdbTools::AllTables(copy_)) {
        if (std::count(mdbUser.begin(), mdbUser.end(), name)) continue;
        const EngineTable* t = FindTable(engine, name);
        // Has to be fatal, because the next line dereferences t.
        ASSERT_NE(t, nullptr) << "system table " << name << " is not in the catalog";
        EXPECT_TRUE(t->type == "SYSTEM TABLE" || t->type == "ACCESS TABLE") << name << " has type " << t->type;
    }
}

// Walks the tables mdbtools reports and compares columns by position, so the engine must give the
// same column order as well as the same names and types.
TEST_P(FixtureTest, ColumnsAndAutoNumbersMatchMdbtools) {
    auto engine = ReadCatalog(OpenJet(copy_, kPassword, adModeRead));
    for (const auto& mdbTable : MdbTools::Schema(copy_)) {
        SCOPED_TRACE("table " + mdbTable.name);
        const EngineTable* t = FindTable(engine, mdbTable.name);
        ASSERT_NE(t, nullptr);
        // The loop uses one index for both lists, so a difference in length has to end the test
        // here.
        ASSERT_EQ(t->columns.size(), mdbTable.columns.size());
        for (std::size_t i = 0; i < t->columns.size(); ++i) {
            const EngineColumn& mine = t->columns[i];
            const MdbColumn& theirs = mdbTable.columns[i];
            SCOPED_TRACE("column " + theirs.name + " (" + theirs.type + ")");
            EXPECT_EQ(mine.name, theirs.name);
            auto types = AdoxTypesFor(theirs.type);
            if (!types.empty()) {
                EXPECT_TRUE(types.count(mine.type)) << "engine type " << mine.type;
            }
            // mdbtools marks long AutoNumbers only; a GUID AutoNumber shows as
            // a plain GUID column there.
            bool engineLong = mine.autoincrement && mine.type == adInteger;
            EXPECT_EQ(engineLong, theirs.longAutoNumber);
            // An autoincrement column that is not a long may only be a GUID; any other type fails.
            if (mine.autoincrement && !engineLong) {
                EXPECT_EQ(mine.type, adGUID);
            }
        }
    }
}

// Cuts the type at the first space as AdoxTypesFor does. The three words are the types whose
// exported text ExportedMax can read into 32 bits; floats, dates and booleans are left out.
bool IsIntegerColumn(const MdbColumn& column) {
    const std::string word = column.type.substr(0, column.type.find(' '));
    return word == "int" || word == "smallint" || word == "tinyint";
}

// Row counts and the maxima of every integer column, AutoNumbers first among
// them: deleted rows, moved (overflow) rows, deleted and added columns all
// show here.
TEST_P(FixtureTest, RowCountsAndMaximaMatchMdbExport) {
    auto connection = OpenJet(copy_, kPassword, adModeRead);
    const auto engineCounts = EngineRowCounts(copy_);
    for (const auto& mdbTable : MdbTools::Schema(copy_)) {
        SCOPED_TRACE("table " + mdbTable.name);
        const MdbRows rows = MdbTools::Export(copy_, mdbTable.name);

        auto count = engineCounts.find(mdbTable.name);
        // A table missing from the engine's counts ends the test before the iterator is used.
        ASSERT_NE(count, engineCounts.end());
        EXPECT_EQ(count->second.scanned, rows.rows.size()) << "rows the engine's scan visits";
        // mdb-count prints the definition's stored count, which may be wrong
        // (calculated-v2010.accdb stores 3 for 4 rows): compared as stored.
        EXPECT_EQ(static_cast<long>(count->second.stored), MdbTools::Count(copy_, mdbTable.name))
            << "row count in the table definition";

        for (const auto& column : mdbTable.columns) {
            if (!IsIntegerColumn(column)) continue;
            SCOPED_TRACE("column " + column.name);
            auto expected = ExportedMax(rows, column.name);
            Variant max = EngineMax(*connection, mdbTable.name, column.name);
            // No value in the export must match a null maximum, not 0, so that an empty column
            // stays distinct from one whose largest value is 0.
            if (!expected) {
                EXPECT_TRUE(max.IsNull()) << "engine max " << Describe(max) << ", mdbtools has no value";
            } else {
                ASSERT_FALSE(max.IsNull()) << "engine max null, mdbtools " << *expected;
                EXPECT_EQ(max.ToInt32(), *expected);
            }
        }
    }
}

// Tries one list of passwords on each fixture. The variants in case and with a trailing space show
// that the match is exact. An unprotected file must open with all of them, including the empty and
// the wrong one.
TEST_P(FixtureTest, PasswordIsCheckedOnlyWhereOneIsSet) {
    // mdbtools reads every file regardless of its password; the engine must
    // refuse a protected one unless the password matches exactly.
    const bool isProtected = IsPasswordProtected(GetParam());
    for (const char* password : {"password", "Password", "", "wrong", "password "}) {
        SCOPED_TRACE(std::string("password '") + password + "'");
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        const bool shouldOpen = !isProtected || std::string(password) == kPassword;
        try {
            auto connection = OpenJet(copy_, password, adModeRead);
            // Reached only when OpenJet did not throw, so a wrong password that is accepted is
            // reported here, and a right one that is refused is reported in the handler.
            EXPECT_TRUE(shouldOpen) << "opened with a wrong password";
            EXPECT_EQ(connection->State(), adStateOpen);
        } catch (const Error& e) {
            EXPECT_FALSE(shouldOpen) << "Error " << e.Number() << ": " << e.Description();
            // A refusal must carry this particular number; failing to open for some other reason
            // does not count as a password check.
            EXPECT_EQ(e.Number(), errc::NotValidPassword) << e.Description();
        }
    }
}

// After seed writes on a copy, the raw file differs only in the counters that
// were written, and mdbtools reads every table exactly as before.
TEST_P(FixtureTest, SeedWriteChangesOnlyTheCounter) {
    const auto before = test::ReadAll(copy_);
    // Guards the reads of byte 0x14 that follow.
    ASSERT_GT(before.size(), 0x14u);
    // Byte 0x14 selects the layout the test expects: zero means pages of 2048 bytes with the
    // counter at offset 16 of its page, anything else pages of 4096 bytes with the counter at 20.
    const std::size_t pageSize = before[0x14] == 0 ? 2048 : 4096;
    const std::size_t counterOffset = before[0x14] == 0 ? 16 : 20;

    // Taken before the first write, and from all tables including the system ones, so that damage
    // outside the written tables shows too.
    std::map<std::string, std::string> exported;
    for (const auto& name : MdbTools::AllTables(copy_)) exported[name] = MdbTools::Export(copy_, name).raw;

    // Collected in full before any write, so the catalog is not being walked while the seeds
    // change.
    std::vector<std::pair<std::string, std::string>> autoNumbers;  // table, column
    {
        auto connection = OpenJet(copy_, kPassword);
        for (const auto& t : ReadCatalog(connection)) {
            for (const auto& c : t.columns) {
                if (c.autoincrement && c.type == adInteger) autoNumbers.emplace_back(t.name, c.name);
            }
        }
        // Files with no such column have nothing to write, and the test ends here as skipped.
        if (autoNumbers.empty()) GTEST_SKIP() << "no long AutoNumber column to write";

        // Moves forward after each write, so each comparison shows the change made for one column
        // and not the sum of all so far.
        auto previous = before;
        for (const auto& [table, column] : autoNumbers) {
            SCOPED_TRACE(table + "." + column);
            const std::int32_t seed = ReadSeed(connection, table, column).ToInt32();
            // A counter that differs from the old one in every byte (each byte
            // gains 1 or 2), so that exactly four bytes must change.
            std::uint32_t counter = static_cast<std::uint32_t>(seed) - 1u + 0x01010101u;
            // With the counter at INT32_MAX the seed, one higher, would not fit in 32 signed bits.
            // A second step takes the counter from 0x7FFFFFFF to 0x81010100, which still differs
            // from the original 0x7EFEFEFE in each byte.
            if (counter == static_cast<std::uint32_t>(INT32_MAX)) counter += 0x01010101u;
            const std::int32_t newSeed = static_cast<std::int32_t>(counter + 1u);

            WriteSeed(connection, table, column, newSeed);
            EXPECT_EQ(ReadSeed(connection, table, column).ToInt32(), newSeed);

            // Read from disk while the connection is still open, so the write must have reached
            // the file by the time WriteSeed returns.
            const auto now = test::ReadAll(copy_);
            // A seed write must change bytes in place; it may not make the file longer or shorter.
            ASSERT_EQ(now.size(), before.size());
            const auto changed = test::DifferingOffsets(previous, now);
            ASSERT_EQ(changed.size(), 4u);
            // Four differing offsets whose first and last are 3 apart must be adjacent.
            EXPECT_EQ(changed.back() - changed.front(), 3u) << "changed bytes are not one field";
            // The position within the page is checked, not which page: with 4096-byte pages a
            // change at offsets 8212 to 8215 passes, since 8212 % 4096 is 20.
            EXPECT_EQ(changed.front() % pageSize, counterOffset) << "changed bytes at file offset " << changed.front();
            previous = now;
        }
    }

    // Compares the raw export text, so a difference in formatting or row order fails as well as a
    // changed value. The connection used for writing has gone out of scope by now.
    for (const auto& [name, text] : exported) {
        EXPECT_EQ(MdbTools::Export(copy_, name).raw, text) << "mdb-export reads " << name << " differently";
    }
}

// The list of fixtures is taken when the tests are registered, before any of them runs, and each
// test above is then repeated for each entry.
INSTANTIATE_TEST_SUITE_P(AllFixtures, FixtureTest, ::testing::ValuesIn(test::AllFixtureDatabases()), FixtureName);

// Seeds the fixtures' README states ("stored last" + 1), read through the
// engine from a copy of each file.
struct SeedCase {
    const char* fixture;
    const char* table;
    const char* column;
    // The number the engine reports as the seed, not the stored one: a seed of -5 belongs to a
    // stored -6.
    std::int32_t seed;
};

// Rows of one fixture stand together because the test below makes a new copy each time the fixture
// changes. A scattered row would still be checked, at the cost of another copy.
const SeedCase kReadmeSeeds[] = {
    {"scenarios/seeds-v2000.mdb", "Orders", "OrderID", 57},
    {"scenarios/seeds-v2000.mdb", "AtMax", "ID", 120},
    {"scenarios/seeds-v2000.mdb", "OneAbove", "ID", 121},
    {"scenarios/seeds-v2000.mdb", "FarAbove", "ID", 1000},
    {"scenarios/seeds-v2000.mdb", "EmptyNegative", "ID", -5},
    {"scenarios/seeds-v2000.mdb", "EmptyZero", "ID", 0},
    {"scenarios/seeds-v2000.mdb", "EmptyPositive", "ID", 1},
    {"scenarios/seeds-v2000.mdb", "NegativeSeed", "ID", -3},
    {"scenarios/seeds-v2000.mdb", "AllNegative", "ID", -20},
    {"scenarios/seeds-v2000.mdb", "AllNegativeOk", "ID", 3},
    {"scenarios/seeds-v2000.mdb", "ZeroMax", "ID", 0},
    {"scenarios/seeds-v2000.mdb", "Msys_Custom", "ID", 1},
    {"scenarios/seeds-v2000.mdb", "~Scratch", "ID", 1},
    {"scenarios/seeds-v2000.mdb", "MSysLocal", "ID", 3},
    {"scenarios/seeds-v2000.mdb", "Abc", "ID", 2},
    {"scenarios/seeds-v2000.mdb", "Order Details", "DetailID", 1},
    {"scenarios/seeds-v2000.mdb", "SecondColumn", "ID", 4},
    {"scenarios/seeds-v2000.mdb", "DeletedTail", "ID", 81},
    {"scenarios/seeds-v2000.mdb", "BigTable", "ID", 101},
    {"scenarios/seeds-v2000.mdb", "Größe", "Nummer", 1},
    {"scenarios/seeds-v2003.mdb", "Orders", "OrderID", 57},
    {"scenarios/seeds-v2003.mdb", "AtMax", "ID", 120},
    {"scenarios/seeds-v2003.mdb", "OneAbove", "ID", 121},
    {"scenarios/seeds-v2003.mdb", "FarAbove", "ID", 1000},
    {"scenarios/seeds-v2003.mdb", "EmptyNegative", "ID", -5},
    {"scenarios/seeds-v2003.mdb", "EmptyZero", "ID", 0},
    {"scenarios/seeds-v2003.mdb", "EmptyPositive", "ID", 1},
    {"scenarios/seeds-v2003.mdb", "NegativeSeed", "ID", -3},
    {"scenarios/seeds-v2003.mdb", "AllNegative", "ID", -20},
    {"scenarios/seeds-v2003.mdb", "AllNegativeOk", "ID", 3},
    {"scenarios/seeds-v2003.mdb", "ZeroMax", "ID", 0},
    {"scenarios/seeds-v2003.mdb", "Msys_Custom", "ID", 1},
    {"scenarios/seeds-v2003.mdb", "~Scratch", "ID", 1},
    {"scenarios/seeds-v2003.mdb", "MSysLocal", "ID", 3},
    {"scenarios/seeds-v2003.mdb", "Abc", "ID", 2},
    {"scenarios/seeds-v2003.mdb", "Order Details", "DetailID", 1},
    {"scenarios/seeds-v2003.mdb", "SecondColumn", "ID", 4},
    {"scenarios/seeds-v2003.mdb", "DeletedTail", "ID", 81},
    {"scenarios/seeds-v2003.mdb", "BigTable", "ID", 101},
    {"scenarios/seeds-v2003.mdb", "Größe", "Nummer", 1},
    {"scenarios/clean-v2000.mdb", "Customers", "CustomerID", 51},
    {"scenarios/clean-v2000.mdb", "Products", "ProductID", 41},
    {"scenarios/clean-v2000.mdb", "Empty", "ID", 1},
    {"scenarios/clean-v2003.mdb", "Customers", "CustomerID", 51},
    {"scenarios/clean-v2003.mdb", "Products", "ProductID", 41},
    {"scenarios/clean-v2003.mdb", "Empty", "ID", 1},
    {"scenarios/overflow-v2000.mdb", "Alpha", "ID", 4},
    {"scenarios/overflow-v2000.mdb", "Beta", "ID", 6},
    {"scenarios/overflow-v2000.mdb", "Gamma", "ID", 4},
    {"scenarios/overflow-v2003.mdb", "Alpha", "ID", 4},
    {"scenarios/overflow-v2003.mdb", "Beta", "ID", 6},
    {"scenarios/overflow-v2003.mdb", "Gamma", "ID", 4},
    {"scenarios/encoded-v2000.mdb", "Invoices", "InvoiceID", 13},
    {"scenarios/encoded-v2000.mdb", "Payments", "PaymentID", 26},
    {"scenarios/seeds-v1997.mdb", "Table11", "id", 11},
    {"scenarios/empty-negative-v1997.mdb", "Table3", "a", -2},
    {"scenarios/password-broken-v2000.mdb", "Table1", "ID", 2},
    {"real/test-v1997.mdb", "Table3", "a", 1},
    {"real/test-v2000.mdb", "Table3", "a", 1},
    {"real/test-v2003.mdb", "Table3", "a", 1},
    {"real/index-codes-v1997.mdb", "Table11", "id", 53},
    {"real/unicode-v2003.mdb", "Table", "ID", 9},
    {"real/password-v2000.mdb", "Table1", "ID", 4},
    {"real/password-v2003.mdb", "Table1", "ID", 4},
    {"real/no-password-v2000.mdb", "Table1", "ID", 4},
};

// Reuses one connection for consecutive rows of the same fixture. Reading does not alter the
// seeds, so the order of the rows does not affect the results.
TEST(ReadmeSeeds, EngineReadsTheStatedSeed) {
    std::string lastFixture;
    test::TempDir temp;
    std::shared_ptr<Connection> connection;
    int copies = 0;
    test::AbsentFixtures absent;
    for (const SeedCase& c : kReadmeSeeds) {
        // Rows whose fixture is absent are passed over, so the others are still checked; the macro
        // after the loop deals with the absent ones.
        if (absent.Take(c.fixture)) continue;
        SCOPED_TRACE(std::string(c.fixture) + " " + c.table + "." + c.column);
        if (c.fixture != lastFixture) {
            // real/ and scenarios/ share some file names: number the copies.
            fs::path copy = temp.CopyFixture(c.fixture, std::to_string(++copies) + ".mdb");
            connection = OpenJet(copy, kPassword, adModeRead);
            lastFixture = c.fixture;
        }
        Variant seed = ReadSeed(connection, c.table, c.column);
        // The kind is checked before the conversion, so a null seed is reported as such. Being
        // fatal, it also ends the loop, and later rows go unchecked, whereas a wrong number lets
        // them continue.
        ASSERT_EQ(seed.GetKind(), Variant::Kind::Int32) << Describe(seed);
        EXPECT_EQ(seed.ToInt32(), c.seed);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

}  // namespace
}  // namespace pelmora::compat
