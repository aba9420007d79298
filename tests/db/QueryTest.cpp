// The maximum query: what the parser accepts and refuses, and the maxima it
// computes over the scenario tables.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "DbTest.h"
#include "db/jet/Database.h"
#include "db/jet/MaxQuery.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

// MaximumQuery adds no brackets of its own: it sets the two names into the text as given, so a
// caller has to pass them through BracketName first.
TEST(MaximumQuery, IsBuiltFromTheBracketedNames) {
    EXPECT_EQ(MaximumQuery(BracketName("OrderID"), BracketName("Orders")),
              "Select max([OrderID]) as sIDMax from [Orders]");
    EXPECT_EQ(BracketName("Order Details"), "[Order Details]");
    // A closing bracket inside a name is doubled, so the query still names it.
    EXPECT_EQ(BracketName("a]b"), "[a]]b]");
    // Two closing brackets double to four, and the one that ends the name makes five. The name has
    // to come back as it was when the parser halves the pairs again.
    EXPECT_EQ(BracketName("]]"), "[]]]]]");
    EXPECT_EQ(BracketName("]a"), "[]]a]");
    EXPECT_EQ(BracketName("a]"), "[a]]]");
    // An empty name is bracketed without complaint. It is the parser that refuses it, as the cases
    // with [] in RefusesEverythingElseWith3075 show.
    EXPECT_EQ(BracketName(""), "[]");
}

// One query text and the three names the parser must take from it, written as bare names: no
// enclosing brackets, and doubled closing brackets made single.
struct Accepted {
    const char* text;
    const char* column;
    const char* alias;
    const char* table;
};

TEST(MaxQueryParserTest, AcceptsTheOneFormInItsSpellings) {
    // Inside brackets a pair of closing brackets stands for one, so [x]]]]y] reads as x]]y. An
    // opening bracket has no such rule: [[t] is the name [t. Keywords may be names when bracketed,
    // and names and the alias keep their letter case, as sIDmax does.
    const Accepted cases[] = {
        {"Select max([OrderID]) as sIDMax from [Orders]", "OrderID", "sIDMax", "Orders"},
        {"SELECT MAX(ID) AS m FROM t", "ID", "m", "t"},
        {"select Max ( [ID] )as[x]from[Order Details]", "ID", "x", "Order Details"},
        {"  Select\tmax(\r\n[a] ) as b from c  ", "a", "b", "c"},
        {"Select max([a]]b]) as sIDMax from [x]]]]y]", "a]b", "sIDMax", "x]]y"},
        {"Select max([]]]) as sIDMax from [[t]", "]", "sIDMax", "[t"},
        {"Select max([Nummer]) as sIDMax from [Größe]", "Nummer", "sIDMax", "Größe"},
        {"Select max(Größe_2) as sIDMax from T_1", "Größe_2", "sIDMax", "T_1"},
        {"Select max([select]) as [as] from [from]", "select", "as", "from"},
        // The pass's own spelling, read without tokens, and near-copies of it.
        {"Select max([ID]) as sIDMax from [T0001]", "ID", "sIDMax", "T0001"},
        {"Select max([ID]) as sIDMax from [Orders] ", "ID", "sIDMax", "Orders"},
        {"Select max([ID]) as sIDMax from [a[b]", "ID", "sIDMax", "a[b"},
        {"Select max([ID]) as sIDmax from [Orders]", "ID", "sIDmax", "Orders"},
        {"Select max([ID]) as sIDMax from [Orders]]]", "ID", "sIDMax", "Orders]"},
    };
    // A text that is refused is reported and passed over, so the remaining spellings are still
    // tried. Without the catch, the first refusal would end the test, and without the continue,
    // the empty query would add three more failures for the same cause.
    for (const Accepted& c : cases) {
        jet::MaxQuery query;
        try {
            query = jet::ParseMaxQuery(c.text);
        } catch (const Error& error) {
            ADD_FAILURE() << c.text << " raised " << error.Number();
            continue;
        }
        EXPECT_EQ(query.column, c.column) << c.text;
        EXPECT_EQ(query.alias, c.alias) << c.text;
        EXPECT_EQ(query.table, c.table) << c.text;
    }
}

TEST(MaxQueryParserTest, RefusesEverythingElseWith3075) {
    // Bracket pairs decide several of these. In [Orders]] the pair is one bracket of the name,
    // which then never ends. In max([]]) the name runs on to the bracket after Orders, and no
    // closing parenthesis is left. A line break may stand between words, as the accepted cases
    // show, but not inside a name.
    const char* cases[] = {
        "",
        "Select max([ID]) as sIDMax from [Orders];",
        "Select max([ID]) as sIDMax from [Orders] where ID > 1",
        "Select min([ID]) as sIDMax from [Orders]",
        "Select max([ID]), max([ID]) as sIDMax from [Orders]",
        "Select max([ID]) from [Orders]",
        "Select max([ID]) sIDMax from [Orders]",
        "Select max([ID] as sIDMax from [Orders]",
        "Select max(ID)) as sIDMax from [Orders]",
        "Select max([ID) as sIDMax from [Orders]",
        "Select max([ID]) as sIDMax from [Orders",
        "Select max([]) as sIDMax from [Orders]",
        "Select max([ID]) as sIDMax from [Ord]ers]",
        "Select max([ID]) as sIDMax from Orders.x",
        "Select max(*) as sIDMax from [Orders]",
        "Select max('ID') as sIDMax from [Orders]",
        "Select max(from) as sIDMax from [Orders]",
        "Select max(1ID) as sIDMax from [Orders]",
        "Selectmax([ID]) as sIDMax from [Orders]",
        "Select max([ID]) as sIDMax from [Orders] [Other]",
        "Select max([I\nD]) as sIDMax from [Orders]",
        "Select max(ID\x7f) as sIDMax from [Orders]",
        "Select max(I-D) as sIDMax from [Orders]",
        "Select max([ID]) as sIDMax from [Orders] (",
        "Select max([ID]) as sIDMax from [Orders]]",
        "Select max([ID]) as sIDMax from [Or\001ders]",
        "Select max([ID]) as sIDMax from []",
        "Select max([]]) as sIDMax from [Orders]",
        "Delete from [Orders]",
        "Select max([ID]) as sIDMax from [Orders]; Drop table [Orders]",
    };
    for (const char* text : cases) {
        const Error error = CaughtError([&] { jet::ParseMaxQuery(text); });
        EXPECT_EQ(error.Number(), errc::QuerySyntax) << text;
        // The message must not repeat the query, and the table name serves as the probe. For the
        // few texts that do not hold the word Orders this check passes whatever the message says.
        EXPECT_EQ(error.Description().find("Orders"), std::string::npos) << "the text is not echoed: " << text;
    }
}

class MaxQueryTest : public ::testing::Test {
protected:
    // Opens for reading, so the tests can use the fixture files in place. A test that has to
    // change a database works on a copy in a TempDir instead.
    std::shared_ptr<Connection> Open(const std::string& fixture) { return OpenJet(Fixture(fixture), "", adModeRead); }
};

// Null and 0 are different answers: EmptyZero expects Null and ZeroMax a real 0. AllNegative
// expects -7, which a maximum started at 0 would miss, and Beta expects 2147483647, the top of the
// 32-bit range.
TEST_F(MaxQueryTest, MaximaOfScenarioTables) {
    struct Case {
        const char* fixture;
        const char* table;
        const char* column;
        Variant expected;
    } cases[] = {
        {"scenarios/seeds-v2000.mdb", "Orders", "OrderID", Variant::FromInt32(120)},
        {"scenarios/seeds-v2000.mdb", "EmptyZero", "ID", Variant::Null()},
        {"scenarios/seeds-v2000.mdb", "AllNegative", "ID", Variant::FromInt32(-7)},
        {"scenarios/seeds-v2000.mdb", "ZeroMax", "ID", Variant::FromInt32(0)},
        {"scenarios/seeds-v2000.mdb", "DeletedTail", "ID", Variant::FromInt32(90)},
        {"scenarios/seeds-v2000.mdb", "BigTable", "ID", Variant::FromInt32(200000)},
        {"scenarios/seeds-v2000.mdb", "SecondColumn", "ID", Variant::FromInt32(5)},
        {"scenarios/seeds-v2000.mdb", "Order Details", "DetailID", Variant::FromInt32(5)},
        {"scenarios/seeds-v2000.mdb", "Größe", "Nummer", Variant::FromInt32(3)},
        // Table names are looked up without regard to letter case.
        {"scenarios/seeds-v2000.mdb", "ORDER details", "DetailID", Variant::FromInt32(5)},
        {"scenarios/seeds-v2000.mdb", "GRÖße", "Nummer", Variant::FromInt32(3)},
        {"scenarios/seeds-v2003.mdb", "AllNegativeOk", "ID", Variant::FromInt32(-7)},
        {"scenarios/seeds-v2003.mdb", "BigTable", "ID", Variant::FromInt32(200000)},
        {"scenarios/overflow-v2000.mdb", "Beta", "ID", Variant::FromInt32(2147483647)},
        {"scenarios/overflow-v2003.mdb", "Gamma", "ID", Variant::FromInt32(10)},
        {"scenarios/encoded-v2000.mdb", "Invoices", "InvoiceID", Variant::FromInt32(40)},
        {"scenarios/seeds-v1997.mdb", "Table11", "id", Variant::FromInt32(52)},
        {"scenarios/empty-negative-v1997.mdb", "Table3", "a", Variant::Null()},
        {"real/test-v1997.mdb", "Table3", "a", Variant::Null()},
        {"real/unicode-v2003.mdb", "Table", "ID", Variant::FromInt32(8)},
        // A column that was deleted shifts the others; rows keep their places.
        {"real/deleted-column-v1997.mdb", "Table1", "id", Variant::FromInt32(3)},
        {"real/deleted-column-v2000.mdb", "Table1", "id2", Variant::FromInt32(5)},
    };
    // Notes the fixtures that are not there, so that one absent file does not keep the other cases
    // from running.
    AbsentFixtures absent;
    for (const Case& c : cases) {
        if (absent.Take(c.fixture)) continue;
        auto connection = Open(c.fixture);
        // ColumnMax takes the column before the table, the reverse of the order in Case. Both are
        // plain strings, so a swap would still compile.
        EXPECT_EQ(ColumnMax(*connection, c.column, c.table), c.expected) << c.fixture << " " << c.table;
    }
    // Stands after the loop, so that the cases whose fixtures are present have been checked before
    // the test can be skipped.
    PELMORA_SKIP_IF_ABSENT(absent);
}

// The count a progress display reads: the rows of every data page the
// scans reach, the big table's pages read ahead by helpers among them.
TEST_F(MaxQueryTest, ScansCountTheRowsOfThePagesTheyReach) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    // Atomic, because the helpers that read pages ahead may add to it from other threads.
    std::atomic<std::uint64_t> rows{0};
    connection->Database()->CountRowsInto(&rows);
    EXPECT_EQ(ColumnMax(*connection, "ID", "BigTable"), Variant::FromInt32(200000));
    EXPECT_EQ(rows.load(), 200000u);
    // Deleted rows keep their place in the row table and are counted.
    EXPECT_EQ(ColumnMax(*connection, "ID", "DeletedTail"), Variant::FromInt32(90));
    // The count runs on from one query to the next and is not reset: 200000 rows of BigTable and
    // 100 of DeletedTail make 200100.
    EXPECT_EQ(rows.load(), 200100u);
    // A null pointer ends the counting, so the next scan leaves the total at 200100. It also takes
    // back the address of a local that is destroyed before the connection is.
    connection->Database()->CountRowsInto(nullptr);
    EXPECT_EQ(ColumnMax(*connection, "ID", "BigTable"), Variant::FromInt32(200000));
    EXPECT_EQ(rows.load(), 200100u);
}

// A row written before a column was added stores fewer columns; the column
// is null there. Made here by lowering the stored column count of the row
// that holds the largest ID of Table1 (ID 1..3).
TEST_F(MaxQueryTest, RowsOlderThanAColumnHoldNullInIt) {
    PELMORA_REQUIRE_FIXTURE("real/no-password-v2000.mdb");
    TempDir dir;
    const std::filesystem::path file = dir.CopyFixture("real/no-password-v2000.mdb");
    std::vector<unsigned char> bytes = ReadAll(file);
    // Both numbers fit this fixture alone: its page size, and the page of Table1's definition,
    // which a data page names from its byte 4 on.
    constexpr std::size_t kPage = 4096, kTable1 = 29;
    // Reads two bytes, low byte first, with no check that they lie inside the file.
    const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8); };
    int lowered = 0;
    for (std::size_t page = 0; page < bytes.size(); page += kPage) {
        // Keeps to data pages (type 1) that belong to Table1. The owner's number is below 256, so
        // its second byte must be 0.
        if (bytes[page] != 0x01 || bytes[page + 4] != kTable1 || bytes[page + 5] != 0) continue;
        for (std::size_t row = 0; row < u16(page + 12); ++row) {
            // The row count is at byte 12 and the slots follow from byte 14, two bytes each. The
            // mask drops the flag bits above the offset: a slot of 0x8FE0 would give 0x0FE0.
            const std::size_t start = page + (u16(page + 14 + 2 * row) & 0x1FFF);
            // Comparing the low byte of the ID is enough, as the IDs are 1 to 3.
            if (bytes[start + 2] == 3) {  // ID, the first fixed column, right after the count
                // A stored count of 0 columns puts ID itself beyond what the row holds. The value
                // 3 stays in the bytes, so a reader that ignores the count would still answer 3.
                bytes[start] = 0;
                bytes[start + 1] = 0;
                ++lowered;
            }
        }
    }
    // Shows that the edit met one row and no other. If the layout were not as assumed, the maximum
    // below would say nothing about old rows.
    ASSERT_EQ(lowered, 1);
    {
        // The inner block closes the stream, which writes out what it buffers before the database
        // is opened.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto connection = OpenJet(file, "", adModeRead);
    EXPECT_EQ(ColumnMax(*connection, "ID", "Table1"), Variant::FromInt32(2));
}

// Größe is stored with a small ö, so the last spelling needs case folding beyond ASCII. The ß is
// the same in all the spellings.
TEST_F(MaxQueryTest, NamesMatchWithoutRegardToCase) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    EXPECT_EQ(ColumnMax(*connection, "orderid", "ORDERS"), Variant::FromInt32(120));
    EXPECT_EQ(ColumnMax(*connection, "NUMMER", "größe"), Variant::FromInt32(3));
    EXPECT_EQ(ColumnMax(*connection, "nummer", "GRÖßE"), Variant::FromInt32(3));
}

// A pass asks for the tables in catalog order, which the lookup is quickest
// for; any other order, a table asked twice, and other spellings find the
// same tables.
TEST_F(MaxQueryTest, TablesAreFoundInAnyOrderAndSpelling) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    // Gives the integer column to ask for in a table. It compares the name exactly, so it must be
    // given the stored spelling; a name in another case would fall through to ID.
    const auto columnOf = [](const std::string& table) {
        return table == "Orders" ? "OrderID" : table == "Order Details" ? "DetailID" : table == "Größe" ? "Nummer" : "ID";
    };
    // The maxima of a first pass in catalog order are the reference for the other orders below.
    std::vector<std::pair<std::string, Variant>> inOrder;
    for (const jet::CatalogObject& object : connection->Database()->Objects()) {
        if (object.TypeText() != "TABLE" || object.name == "GuidKey") continue;
        inOrder.emplace_back(object.name, ColumnMax(*connection, columnOf(object.name), object.name));
    }
    // Keeps the loops below from passing on an empty list, and makes front() and inOrder[1] valid.
    ASSERT_GE(inOrder.size(), 10u);
    for (auto at = inOrder.rbegin(); at != inOrder.rend(); ++at)
        EXPECT_EQ(ColumnMax(*connection, columnOf(at->first), at->first), at->second) << "backwards: " << at->first;
    for (const auto& [table, maximum] : inOrder) {
        EXPECT_EQ(ColumnMax(*connection, columnOf(table), table), maximum) << "first of two: " << table;
        EXPECT_EQ(ColumnMax(*connection, columnOf(table), table), maximum) << "second of two: " << table;
    }
    // Upper case, then as stored: the next in order is found after a miss.
    for (const auto& [table, maximum] : inOrder) {
        std::string upper = table;
        // Raises ASCII letters only and leaves the bytes of a UTF-8 letter as they are: Größe
        // becomes GRößE.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        EXPECT_EQ(ColumnMax(*connection, columnOf(table), upper), maximum) << upper;
    }
    // A name that is not found must not upset the lookup: the second table, asked for right after,
    // still gives its maximum.
    EXPECT_EQ(CaughtError([&] { ColumnMax(*connection, "ID", inOrder.front().first + "x"); }).Number(), errc::NoSuchTable);
    EXPECT_EQ(ColumnMax(*connection, columnOf(inOrder[1].first), inOrder[1].first), inOrder[1].second);
}

TEST_F(MaxQueryTest, FieldIsNamedByTheAlias) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    Recordset recordset;
    // Opens the recordset with a text of its own, since MaximumQuery always writes the alias
    // sIDMax.
    recordset.Open("Select max(ID) as Highest from AtMax", *connection, -1, -1, -1);
    ASSERT_EQ(recordset.Fields().Count(), 1u);
    EXPECT_EQ(recordset.Fields().Item(0).Name(), "Highest");
    EXPECT_EQ(recordset.Fields().Item(0).Value(), Variant::FromInt32(120));
    // Fields are counted from 0, so with one field, index 1 is the first that does not exist.
    EXPECT_EQ(CaughtError([&] { recordset.Fields().Item(1); }).Number(), errc::ItemNotFound);
    recordset.Close();
    EXPECT_EQ(CaughtError([&] { recordset.Fields(); }).Number(), errc::ObjectClosed);
}

TEST_F(MaxQueryTest, UnknownNamesAndUnsupportedColumns) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    const Error table = CaughtError([&] { ColumnMax(*connection, "ID", "Nowhere"); });
    EXPECT_EQ(table.Number(), errc::NoSuchTable);
    // Unlike a syntax error, which keeps the query text to itself, this message names the table
    // that was asked for.
    EXPECT_NE(table.Description().find("Nowhere"), std::string::npos);
    // Names compare without case; a prefix or a longer name is another name.
    EXPECT_EQ(ColumnMax(*connection, "OrderID", "oRDERS"), Variant::FromInt32(120));
    // The trailing space in the second name counts: names are not trimmed before they are
    // compared.
    for (const char* other : {"Order", "Orders ", "OrdersX", "Orders2"})
        EXPECT_EQ(CaughtError([&] { ColumnMax(*connection, "OrderID", other); }).Number(), errc::NoSuchTable) << other;

    const Error column = CaughtError([&] { ColumnMax(*connection, "Missing", "Orders"); });
    EXPECT_EQ(column.Number(), errc::ItemNotFound);
    EXPECT_NE(column.Description().find("Missing"), std::string::npos);

    // A text column has no integer maximum here.
    const Error text = CaughtError([&] { ColumnMax(*connection, "Label", "Orders"); });
    EXPECT_EQ(text.Number(), errc::TypeMismatch);
    EXPECT_EQ(text.Description(), "Type mismatch: the maximum is supported for integer columns only.");

    // Queries are not tables to this engine.
    AbsentFixtures absent;
    if (!absent.Take("real/queries-v2000.mdb")) {
        auto queries = Open("real/queries-v2000.mdb");
        EXPECT_EQ(CaughtError([&] { ColumnMax(*queries, "ID", "SelectQuery"); }).Number(), errc::NoSuchTable);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST_F(MaxQueryTest, ClosedConnectionRaises3704) {
    auto connection = Open("scenarios/seeds-v2000.mdb");
    // The shared pointer still holds the connection object after Close, so the query reaches a
    // live object and must be refused by its closed state.
    connection->Close();
    EXPECT_EQ(CaughtError([&] { ColumnMax(*connection, "OrderID", "Orders"); }).Number(), errc::ObjectClosed);
}

}  // namespace
}  // namespace pelmora::test
