// The catalog: which objects are listed with which type text, in which
// order, their columns, and the AutoNumber properties.
#include <gtest/gtest.h>

#include "DbTest.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

// Flattens the listing into (type, name) pairs in the order Tables() yields them, so that one
// comparison covers membership, order and type text at once, and a failure prints both lists in
// full.
std::vector<std::pair<std::string, std::string>> TypesAndNames(Catalog& catalog) {
    std::vector<std::pair<std::string, std::string>> listed;
    for (auto& table : catalog.Tables()) listed.emplace_back(table->Type(), table->Name());
    return listed;
}

// Goes through four ways of having no open connection: never bound, bound to a connection that was
// never opened, bound to null, and bound to one that is closed later. All of them must give the
// same error number.
TEST(CatalogTest, RaisesWhenBoundToNoOpenConnection) {
    Catalog unbound;
    EXPECT_EQ(CaughtError([&] { unbound.Tables(); }).Number(), errc::ObjectClosed);
    // Here the binding call itself has to raise. An unopened connection must not be accepted first
    // and only fail at the next Tables().
    EXPECT_EQ(CaughtError([&] { unbound.SetActiveConnection(std::make_shared<Connection>()); }).Number(),
              errc::ObjectClosed);
    EXPECT_EQ(CaughtError([&] { unbound.SetActiveConnection(nullptr); }).Number(), errc::ObjectClosed);

    auto connection = OpenJet(Fixture("scenarios/seeds-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // The reference is used again after Close(), so the Table object has to outlive the
    // connection's open state and answer with an error instead of dangling.
    Table& orders = FindTable(catalog, "Orders");
    connection->Close();
    EXPECT_EQ(CaughtError([&] { catalog.Tables(); }).Number(), errc::ObjectClosed);
    // What was handed out before the close no longer reaches the file.
    EXPECT_EQ(CaughtError([&] { orders.Columns(); }).Number(), errc::ObjectClosed);
}

TEST(CatalogTest, ListsTablesInStoredOrderWithTheirTypeTexts) {
    auto connection = OpenJet(Fixture("scenarios/seeds-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // The order is not alphabetical: Orders stands before AtMax, and Abc comes late. The type text
    // does not follow from the name either: MSysLocal and Msys_Custom look like system tables but
    // are plain TABLE, while MSysAccessObjects is ACCESS TABLE.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SYSTEM TABLE", "MSysObjects"}, {"SYSTEM TABLE", "MSysACEs"},  {"SYSTEM TABLE", "MSysQueries"},
        {"SYSTEM TABLE", "MSysRelationships"}, {"ACCESS TABLE", "MSysAccessObjects"}, {"TABLE", "Orders"},
        {"TABLE", "AtMax"}, {"TABLE", "OneAbove"}, {"TABLE", "FarAbove"}, {"TABLE", "EmptyNegative"},
        {"TABLE", "EmptyZero"}, {"TABLE", "EmptyPositive"}, {"TABLE", "NegativeSeed"}, {"TABLE", "AllNegative"},
        {"TABLE", "AllNegativeOk"}, {"TABLE", "ZeroMax"}, {"TABLE", "GuidKey"}, {"TABLE", "Msys_Custom"},
        {"TABLE", "~Scratch"}, {"TABLE", "MSysLocal"}, {"TABLE", "Abc"}, {"TABLE", "Order Details"},
        {"TABLE", "SecondColumn"}, {"TABLE", "NoAutoNumber"}, {"TABLE", "DeletedTail"}, {"TABLE", "BigTable"},
        {"TABLE", "Größe"},
    };
    EXPECT_EQ(TypesAndNames(catalog), expected);
}

TEST(CatalogTest, AccessSystemTablesAndQueriesAreNoUserTables) {
    PELMORA_REQUIRE_FIXTURE("real/navpane-v2000.mdb");
    auto navpane = OpenJet(Fixture("real/navpane-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(navpane);
    int userTables = 0;
    for (auto& table : catalog.Tables()) {
        // rfind with position 0 can match only at index 0, which makes this a prefix test.
        if (table->Name().rfind("MSysNavPane", 0) == 0) {
            EXPECT_EQ(table->Type(), "ACCESS TABLE") << table->Name();
        }
        // The name check alone would also pass if no user table were listed, so the matches are
        // counted and must come to exactly one.
        if (table->Type() == "TABLE") {
            EXPECT_EQ(table->Name(), "Table1");
            ++userTables;
        }
    }
    EXPECT_EQ(userTables, 1);

    auto queries = OpenJet(Fixture("real/queries-v2000.mdb"), "", adModeRead);
    // The same Catalog is bound a second time. The listing below must come from the new file, with
    // nothing kept from the first.
    catalog.SetActiveConnection(queries);
    std::vector<std::string> views;
    for (auto& table : catalog.Tables()) {
        if (table->Type() == "VIEW") {
            views.push_back(table->Name());
            // Queries appear among the tables as VIEW but carry no columns, so a caller looping
            // over columns passes over them without a special case.
            EXPECT_EQ(table->Columns().Count(), 0u);
        }
    }
    EXPECT_EQ(views, (std::vector<std::string>{"SelectQuery", "UpdateQuery", "AppendQuery", "DeleteQuery",
                                               "MakeTableQuery", "CrosstabQuery", "UnionQuery", "PassthroughQuery",
                                               "DataDefinitionQuery"}));
}

TEST(CatalogTest, ColumnsComeInColumnNumberOrderWithAdoxTypes) {
    auto connection = OpenJet(Fixture("scenarios/seeds-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<std::pair<std::string, std::int32_t>> columns;
    // Label comes before ID here, so code that takes the first column for the AutoNumber would
    // pick the wrong one.
    for (auto& column : FindTable(catalog, "SecondColumn").Columns()) columns.emplace_back(column.Name(), column.Type());
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, std::int32_t>>{{"Label", adVarWChar}, {"ID", adInteger}}));
    EXPECT_EQ(FindColumn(FindTable(catalog, "GuidKey"), "ID").Type(), adGUID);

    // Stands after the first checks, so those have already run when this fixture is absent.
    PELMORA_REQUIRE_FIXTURE("real/deleted-column-v1997.mdb");
    auto v1997 = OpenJet(Fixture("real/deleted-column-v1997.mdb"), "", adModeRead);
    catalog.SetActiveConnection(v1997);
    std::vector<std::string> names;
    for (auto& column : FindTable(catalog, "Table1").Columns()) names.push_back(column.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"id", "id2", "data", "data2"}));
}

TEST(CatalogTest, AutoincrementMarksLongAndGuidAutoNumbers) {
    auto connection = OpenJet(Fixture("scenarios/seeds-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // Looks the column up afresh on each call and returns the whole Variant. An ordinary column
    // must therefore give a real False; the property may not be missing.
    const auto autoincrement = [&](const char* table, const char* column) {
        return FindColumn(FindTable(catalog, table), column).Properties().Item("Autoincrement").Value();
    };
    EXPECT_EQ(autoincrement("Orders", "OrderID"), Variant::FromBoolean(true));
    EXPECT_EQ(autoincrement("Orders", "Label"), Variant::FromBoolean(false));
    EXPECT_EQ(autoincrement("GuidKey", "ID"), Variant::FromBoolean(true));
    EXPECT_EQ(autoincrement("NoAutoNumber", "ID"), Variant::FromBoolean(false));
}

// The stored counter is the last number given out and Seed is the next one: a seed of 57 stands
// for a counter of 56, -5 for -6, and 0 for -1. Empty tables with a negative or zero seed are
// listed because their seed cannot be worked out from any row.
TEST(CatalogTest, SeedIsTheCounterPlusOne) {
    struct Case {
        const char* fixture;
        const char* password;
        const char* table;
        const char* column;
        std::int32_t seed;
    } cases[] = {
        {"scenarios/seeds-v2000.mdb", "", "Orders", "OrderID", 57},
        {"scenarios/seeds-v2000.mdb", "", "AtMax", "ID", 120},
        {"scenarios/seeds-v2000.mdb", "", "EmptyNegative", "ID", -5},
        {"scenarios/seeds-v2000.mdb", "", "EmptyZero", "ID", 0},
        {"scenarios/seeds-v2000.mdb", "", "MSysLocal", "ID", 3},
        {"scenarios/seeds-v2003.mdb", "", "DeletedTail", "ID", 81},
        {"scenarios/seeds-v2003.mdb", "", "BigTable", "ID", 101},
        {"real/index-codes-v1997.mdb", "", "Table11", "id", 53},
        {"scenarios/seeds-v1997.mdb", "", "Table11", "id", 11},
        {"real/test-v1997.mdb", "", "Table3", "a", 1},
        {"scenarios/empty-negative-v1997.mdb", "", "Table3", "a", -2},
        {"scenarios/encoded-v2000.mdb", "", "Invoices", "InvoiceID", 13},
        {"scenarios/password-broken-v2000.mdb", "password", "Table1", "ID", 2},
        {"real/unicode-v2003.mdb", "", "Table", "ID", 9},
    };
    // An absent fixture drops only its own rows. The skip is raised after the loop, so the files
    // that are present are still checked.
    AbsentFixtures absent;
    for (const Case& c : cases) {
        if (absent.Take(c.fixture)) continue;
        auto connection = OpenJet(Fixture(c.fixture), c.password, adModeRead);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        const Variant seed = FindColumn(FindTable(catalog, c.table), c.column).Properties().Item("Seed").Value();
        EXPECT_EQ(seed, Variant::FromInt32(c.seed)) << c.fixture << " " << c.table;
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST(CatalogTest, ColumnsWithoutLongAutoNumberHaveNoWritableSeed) {
    auto connection = OpenJet(Fixture("scenarios/seeds-v2000.mdb"), "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // The two columns differ on purpose: Label is no AutoNumber at all, while the GUID column has
    // Autoincrement true and still no counter. Autoincrement alone therefore does not promise a
    // Seed. Both pointers are taken before the loop, so the second lookup must leave the first
    // column in place.
    for (Column* column : {&FindColumn(FindTable(catalog, "Orders"), "Label"),
                           &FindColumn(FindTable(catalog, "GuidKey"), "ID")}) {
        // Item must find the property even here: a column without a counter has a Seed that reads
        // Null, not a missing one.
        Property& seed = column->Properties().Item("Seed");
        EXPECT_TRUE(seed.Value().IsNull()) << column->Name();
        const Error refused = CaughtError([&] { seed.SetValue(Variant::FromInt32(5)); });
        EXPECT_EQ(refused.Number(), 3251) << column->Name();
        EXPECT_EQ(refused.Description(), "Operation is not supported for this type of object.") << column->Name();
    }
}

}  // namespace
}  // namespace pelmora::test
