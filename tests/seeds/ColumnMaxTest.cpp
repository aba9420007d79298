#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "core/Error.h"
#include "run/DatabaseConnection.h"
#include "db/jet/Database.h"
#include "seeds/ColumnMax.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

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
        ConfigureConnection(members_, path_.string(), "", adModeRead);
        ConnectCatalog(members_);
    }
    // The table as the pass holds it, and its column named `column`.
    std::pair<jet::LoadedTable, const jet::ColumnDefinition*> Load(const std::string& table, const std::string& column) {
        jet::Database& engine = members_.DbCatalog().Database();
        for (const jet::CatalogObject& object : engine.Objects()) {
            if (object.name != table) continue;
            jet::LoadedTable loaded = engine.ReadTable(object.definitionPage);
            const jet::ColumnDefinition* named = loaded.definition->Find(column);
            if (named == nullptr) throw std::runtime_error("no column " + column);
            return {std::move(loaded), named};
        }
        throw std::runtime_error("no table " + table);
    }
    test::TempDir dir_;
    std::filesystem::path path_;
    DatabaseMembers members_;
};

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
        auto [table, column] = Load(c.table, c.column);
        const Variant max = GetColumnMax(members_, *column, table);
        EXPECT_TRUE(max == c.expected) << c.table << ": " << max.ToText();
    }
}

TEST_F(GetColumnMaxTest, ATextColumnAndAClosedConnectionRaise) {
    const struct {
        const char* column;
        bool closed;
        std::int32_t number;
    } cases[] = {
        {"Label", false, errc::TypeMismatch},
        {"OrderID", true, errc::ObjectClosed},
    };
    for (const auto& c : cases) {
        auto [table, column] = Load("Orders", c.column);
        if (c.closed) CloseDatabase(members_);
        try {
            GetColumnMax(members_, *column, table);
            ADD_FAILURE() << c.column << " raised nothing";
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), c.number) << c.column << ": " << error.Description();
        }
    }
}

}  // namespace
}  // namespace pelmora
