/*
 * Checks how the largest value of a column is looked up, from the text of the query to its result
 * on a real database. BracketName makes names fit for the query, MaximumQuery and GetColumnMax
 * take them already bracketed, and NullToDefault supplies a value where there is none. The query
 * tests share a fixture that opens a copy of a database for reading only.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "run/DatabaseConnection.h"
#include "seeds/ColumnMax.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

TEST(MaximumQuery, IsBuiltFromTheBracketedNames) {
    EXPECT_EQ(MaximumQuery(BracketName("OrderID"), BracketName("Orders")),
              "Select max([OrderID]) as sIDMax from [Orders]");
    EXPECT_EQ(BracketName("Order Details"), "[Order Details]");
    // A closing bracket inside a name is doubled, so the query still names it.
    EXPECT_EQ(BracketName("a]b"), "[a]]b]");
    // Each of the two brackets is doubled to four, and the enclosing one makes five at the end.
    EXPECT_EQ(BracketName("]]"), "[]]]]]");
    EXPECT_EQ(BracketName("]a"), "[]]a]");
    EXPECT_EQ(BracketName("a]"), "[a]]]");
    EXPECT_EQ(BracketName(""), "[]");
}

// With no default given, null becomes a 16-bit zero; any given default is returned with its own
// kind.
TEST(NullToDefault, ReplacesOnlyNull) {
    struct Case {
        Variant value;
        std::optional<Variant> valueIfNull;
        Variant expected;
    } cases[] = {
        {Variant::Null(), Variant::FromInt16(0), Variant::FromInt16(0)},
        {Variant::FromInt32(41), Variant::FromInt16(0), Variant::FromInt32(41)},
        {Variant::Null(), std::nullopt, Variant::FromInt16(0)},
        {Variant::Null(), Variant::FromText("abc"), Variant::FromText("abc")},
        {Variant::FromText(""), Variant::FromInt16(0), Variant::FromText("")},  // empty text is not null
    };
    for (const Case& c : cases) {
        const Variant result = NullToDefault(c.value, c.valueIfNull);
        // The kind is checked as well as the value, so a zero of another integer width does not
        // pass for the expected one.
        EXPECT_EQ(result.GetKind(), c.expected.GetKind());
        EXPECT_TRUE(result == c.expected) << result.ToText();
    }
}

class GetColumnMaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.CopyFixture("scenarios/seeds-v2000.mdb");
        // The settings must be in members_ before ConnectCatalog uses them.
        ConfigureConnection(members_, path_.string(), "", adModeRead);
        ConnectCatalog(members_);
    }
    test::TempDir dir_;
    std::filesystem::path path_;
    DatabaseMembers members_;
};

// An empty table gives null, not zero, which keeps EmptyZero distinct from ZeroMax, whose largest
// value really is 0.
TEST_F(GetColumnMaxTest, LargestStoredValueOrNull) {
    struct Case {
        const char* table;
        const char* column;
        Variant expected;
    } cases[] = {
        {"Orders", "OrderID", Variant::FromInt32(120)},
        {"ZeroMax", "ID", Variant::FromInt32(0)},
        {"AllNegative", "ID", Variant::FromInt32(-7)},
        {"DeletedTail", "ID", Variant::FromInt32(90)},  // deleted rows do not count
        {"Order Details", "DetailID", Variant::FromInt32(5)},
        {"EmptyZero", "ID", Variant::Null()},
    };
    for (const Case& c : cases) {
        // Column first, then table, the reverse of the order in the cases.
        const Variant max = GetColumnMax(members_, BracketName(c.column), BracketName(c.table));
        EXPECT_TRUE(max == c.expected) << c.table << ": " << max.ToText();
    }
}

TEST_F(GetColumnMaxTest, UnknownNamesAndAClosedConnectionRaise) {
    const struct {
        const char* column;
        const char* table;
        bool closed;
        std::int32_t number;
    } cases[] = {
        {"[ID]", "[NoSuchTable]", false, errc::NoSuchTable},
        {"[ItemNotFound]", "[Orders]", false, errc::ItemNotFound},
        {"[Label]", "[Orders]", false, errc::TypeMismatch},
        {"[OrderID]", "[Orders]", true, errc::ObjectClosed},
    };
    for (const auto& c : cases) {
        // Closes the connection for good, so a case with closed set has to stay last; any after it
        // would fail for that reason alone.
        if (c.closed) CloseDatabase(members_);
        try {
            GetColumnMax(members_, c.column, c.table);
            ADD_FAILURE() << c.column << " of " << c.table << " raised nothing";
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), c.number) << c.column << " of " << c.table << ": " << error.Description();
        }
    }
}

}  // namespace
}  // namespace pelmora
