// Variant conversions and property lookup: the values every caller reads
// seeds, maxima and settings through.
#include <gtest/gtest.h>

#include <limits>

#include "DbTest.h"
#include "db/Property.h"
#include "db/Variant.h"

namespace pelmora::test {
namespace {

struct Int32Case {
    const char* label;
    Variant value;
    std::int32_t expected;
};

TEST(VariantTest, ToInt32ConvertsNumbersTextAndBooleans) {
    const Int32Case cases[] = {
        {"int16", Variant::FromInt16(-7), -7},
        {"int32 max", Variant::FromInt32(2147483647), 2147483647},
        {"int32 min", Variant::FromInt32(-2147483647 - 1), -2147483647 - 1},
        {"double rounds half to even, down", Variant::FromDouble(2.5), 2},
        {"double rounds half to even, up", Variant::FromDouble(3.5), 4},
        {"negative double", Variant::FromDouble(-1.5), -2},
        {"largest double that fits", Variant::FromDouble(2147483647.4), 2147483647},
        {"text with blanks", Variant::FromText(" 121 "), 121},
        {"negative text", Variant::FromText("-5"), -5},
        {"true is -1", Variant::FromBoolean(true), -1},
        {"false is 0", Variant::FromBoolean(false), 0},
    };
    for (const Int32Case& c : cases) EXPECT_EQ(c.value.ToInt32(), c.expected) << c.label;
}

TEST(VariantTest, ConversionsRaiseOverflowAndTypeMismatch) {
    struct Case {
        const char* label;
        std::function<void()> convert;
        std::int32_t number;
    } cases[] = {
        {"double past int32", [] { Variant::FromDouble(2147483647.5).ToInt32(); }, errc::Overflow},
        {"double below int32", [] { Variant::FromDouble(-2147483649.0).ToInt32(); }, errc::Overflow},
        {"text past int32", [] { Variant::FromText("2147483648").ToInt32(); }, errc::Overflow},
        {"int32 past int16", [] { Variant::FromInt32(32768).ToInt16(); }, errc::Overflow},
        {"int32 below int16", [] { Variant::FromInt32(-32769).ToInt16(); }, errc::Overflow},
        {"null to int32", [] { Variant::Null().ToInt32(); }, errc::TypeMismatch},
        {"null to int16", [] { Variant::Null().ToInt16(); }, errc::TypeMismatch},
        {"null to double", [] { Variant::Null().ToDouble(); }, errc::TypeMismatch},
        {"word to int32", [] { Variant::FromText("abc").ToInt32(); }, errc::TypeMismatch},
        {"empty text to int32", [] { Variant::FromText("").ToInt32(); }, errc::TypeMismatch},
        {"trailing junk", [] { Variant::FromText("12x").ToInt32(); }, errc::TypeMismatch},
    };
    for (const Case& c : cases) EXPECT_EQ(CaughtError(c.convert).Number(), c.number) << c.label;
}

TEST(VariantTest, BooleanAndText) {
    EXPECT_FALSE(Variant::Null().ToBoolean());
    EXPECT_TRUE(Variant::FromBoolean(true).ToBoolean());
    EXPECT_TRUE(Variant::FromInt32(-3).ToBoolean());
    EXPECT_FALSE(Variant::FromInt16(0).ToBoolean());
    EXPECT_TRUE(Variant::FromText("True").ToBoolean());
    EXPECT_EQ(CaughtError([] { Variant::FromText("maybe").ToBoolean(); }).Number(), errc::TypeMismatch);

    EXPECT_EQ(Variant::Null().ToText(), "");
    EXPECT_EQ(Variant::FromInt32(-2147483647 - 1).ToText(), "-2147483648");
    EXPECT_EQ(Variant::FromInt16(0).ToText(), "0");
    EXPECT_EQ(Variant::FromDouble(0.5).ToText(), "0.5");
    EXPECT_EQ(Variant::FromBoolean(false).ToText(), "False");
}

TEST(VariantTest, EqualityKeepsKinds) {
    EXPECT_EQ(Variant::FromInt16(0), Variant::FromInt16(0));
    EXPECT_FALSE(Variant::FromInt16(0) == Variant::FromInt32(0));
    EXPECT_FALSE(Variant::FromText("") == Variant::Null());
}

TEST(PropertiesTest, LookupIgnoresCaseAndMissingNamesRaise3265) {
    Properties properties;
    properties.Add(Property("Data Source", Variant::FromText("a.mdb")));
    EXPECT_EQ(properties.Item("data source").Value().ToText(), "a.mdb");
    properties.Item("DATA SOURCE").SetValue(Variant::FromText("b.mdb"));
    EXPECT_EQ(properties.Item(std::size_t{0}).Value().ToText(), "b.mdb");
    EXPECT_EQ(CaughtError([&] { properties.Item("Data Sources"); }).Number(), errc::ItemNotFound);
    EXPECT_EQ(CaughtError([&] { properties.Item(std::size_t{1}); }).Number(), errc::ItemNotFound);
}

TEST(PropertiesTest, LivePropertyReadsEveryTimeAndWithoutSetterRefusesWrites) {
    int reads = 0;
    Property live("Seed", [&] { return Variant::FromInt32(++reads); }, nullptr);
    EXPECT_EQ(live.Value().ToInt32(), 1);
    EXPECT_EQ(live.Value().ToInt32(), 2);
    const Error refused = CaughtError([&] { live.SetValue(Variant::FromInt32(5)); });
    EXPECT_EQ(refused.Number(), 3251);
    EXPECT_EQ(refused.Description(), "Operation is not supported for this type of object.");
    EXPECT_EQ(live.Value().ToInt32(), 3);
}

}  // namespace
}  // namespace pelmora::test
