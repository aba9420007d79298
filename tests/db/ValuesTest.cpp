// Variant conversions and property lookup: the values every caller reads
// seeds, maxima and settings through.
#include <gtest/gtest.h>

#include <limits>
#include <vector>
#include <vector>

#include "DbTest.h"
#include "db/Property.h"
#include "db/Variant.h"
#include "db/jet/CodePage.h"
#include "db/jet/Text.h"
#include "db/jet/Text.h"

namespace pelmora::test {
namespace {

// One conversion that must succeed. The label is printed when the row fails, since the loop below
// runs them all from one line.
struct Int32Case {
    const char* label;
    Variant value;
    std::int32_t expected;
};

// The double rows pin ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2.
// 2147483647.4 lies above the largest int32 yet is accepted, so the range applies to the rounded
// number, not to the raw double. The minimum is written as -2147483647 - 1 because 2147483648 does
// not fit a 32-bit int.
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

// Two errors are kept apart: Overflow for a number that is readable but out of range, even when it
// comes as text, and TypeMismatch for input that is no number. 2147483647.5 is a tie whose even
// neighbour is 2147483648, one past the limit, so it overflows where 2147483647.4 does not. Text
// must be a number to its end: "12x" is refused, not read as 12.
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
    // Rows are compared by error number alone, so the wording of the descriptions is left open
    // here.
    for (const Case& c : cases) EXPECT_EQ(CaughtError(c.convert).Number(), c.number) << c.label;
}

// Null is false as a Boolean and empty as text, although the numeric conversions refuse it. A
// number is true when it is not zero, -3 included, while text has to be a recognised word or it
// raises TypeMismatch.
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

// Equality compares the kind as well as the value: an int16 0 and an int32 0 differ although both
// convert to 0. The property tests below rely on this, since comparing with FromInt32 also proves
// that the kind was kept.
TEST(VariantTest, EqualityKeepsKinds) {
    EXPECT_EQ(Variant::FromInt16(0), Variant::FromInt16(0));
    EXPECT_FALSE(Variant::FromInt16(0) == Variant::FromInt32(0));
    EXPECT_FALSE(Variant::FromText("") == Variant::Null());
}

TEST(PropertiesTest, LookupIgnoresCaseAndMissingNamesRaise3265) {
    Properties properties;
    properties.Add(Property("Data Source", Variant::FromText("a.mdb")));
    EXPECT_EQ(properties.Item("data source").Value().ToText(), "a.mdb");
    // The write goes through one spelling of the name and is read back by position, which shows
    // that Item gives access to the stored property and not to a copy.
    properties.Item("DATA SOURCE").SetValue(Variant::FromText("b.mdb"));
    EXPECT_EQ(properties.Item(std::size_t{0}).Value().ToText(), "b.mdb");
    // This name is the stored one plus a letter, so a lookup that matched on a prefix would
    // wrongly find it. Position 1 below is the first past the end of a list of one.
    EXPECT_EQ(CaughtError([&] { properties.Item("Data Sources"); }).Number(), errc::ItemNotFound);
    EXPECT_EQ(CaughtError([&] { properties.Item(std::size_t{1}); }).Number(), errc::ItemNotFound);
}

// The first properties are kept in place, the others after them: every one
// is found by name and by position, in the order added, past the first two.
TEST(PropertiesTest, ManyPropertiesKeepTheirOrderAndValues) {
    Properties properties;
    const char* names[] = {"Provider", "Data Source", "Mode", "Jet OLEDB:Database Password", "Extra"};
    // Fewer places are reserved than are filled, so Reserve must not act as a limit: the fourth
    // and fifth Add still have to work.
    properties.Reserve(3);
    // Each value equals its position, so a property that is lost, doubled or moved shows up as a
    // wrong number in the loop below.
    for (int n = 0; n < 5; ++n) properties.Add(Property(names[n], Variant::FromInt32(n)));
    ASSERT_EQ(properties.Count(), 5u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(properties.Item(std::string(names[n])).Value(), Variant::FromInt32(n)) << names[n];
        EXPECT_EQ(properties.Item(static_cast<std::size_t>(n)).Name(), names[n]);
    }
    properties.Item("extra").SetValue(Variant::FromInt32(40));
    EXPECT_EQ(properties.Item(std::size_t{4}).Value(), Variant::FromInt32(40));
    // A neighbour is read after the write to "extra" to show that only the last property changed.
    EXPECT_EQ(properties.Item("mode").Value(), Variant::FromInt32(2));
    EXPECT_EQ(CaughtError([&] { properties.Item(std::size_t{5}); }).Number(), errc::ItemNotFound);
    EXPECT_EQ(CaughtError([&] { properties.Item("Modes"); }).Number(), errc::ItemNotFound);
}

// A live property calls its getter on each read and keeps no value. The getter counts its calls,
// so the reads give 1, then 2. The refused write in between does not call it, which is why the
// last read gives 3 and not 4.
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

namespace pelmora::test {
namespace {

// Stored text in each of its forms, the ASCII ones (decoded without UTF-16
// between) and those that leave ASCII part-way, which must come out as they
// always did.
TEST(StoredTextTest, DecodesEveryFormAsciiOrNot) {
    const jet::TextEncoding kUcs2{};
    struct Case {
        const char* label;
        std::vector<std::uint8_t> stored;
        jet::TextEncoding encoding;
        std::string expected;
    } cases[] = {
        {"UCS-2, ASCII", {'T', 0, '1', 0}, kUcs2, "T1"},
        {"UCS-2, stray last byte", {'T', 0, '1'}, kUcs2, "T"},
        {"UCS-2, empty", {}, kUcs2, ""},
        {"UCS-2, umlaut after ASCII", {'G', 0, 0xF6, 0}, kUcs2, "G\xC3\xB6"},
        {"UCS-2, DEL is ASCII", {0x7F, 0}, kUcs2, "\x7F"},
        {"UCS-2, high byte set", {'A', 0x01}, kUcs2, "\xC5\x81"},
        {"compressed, ASCII", {0xFF, 0xFE, 'a', 'b'}, kUcs2, "ab"},
        {"compressed, a UCS-2 run", {0xFF, 0xFE, 'a', 0, 'b', 0, 0, 'c'}, kUcs2, "abc"},
        {"compressed, non-ASCII byte", {0xFF, 0xFE, 'a', 0xE9}, kUcs2, "a\xC3\xA9"},
        {"compressed, non-ASCII in the UCS-2 run", {0xFF, 0xFE, 'a', 0, 0xAC, 0x20}, kUcs2,
         "a\xE2\x82\xAC"},
        {"compressed, stray last byte", {0xFF, 0xFE, 'a', 0, 'b'}, kUcs2, "a"},
        {"code page 1252", {'a', 0x80}, jet::TextEncoding{&jet::kCodePage1252}, "a\xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jet::DecodeText(jet::Bytes(c.stored.data(), c.stored.size()), c.encoding), c.expected) << c.label;

    // Text around the size an ASCII name is decoded on the stack for (128
    // stored bytes): the same whichever side of it.
    for (const std::size_t characters : {63, 64, 65, 127, 128, 129, 300}) {
        std::vector<std::uint8_t> ucs2, compressed{0xFF, 0xFE};
        std::string expected;
        for (std::size_t n = 0; n < characters; ++n) {
            const char c = static_cast<char>('a' + n % 26);
            ucs2.insert(ucs2.end(), {static_cast<std::uint8_t>(c), 0});
            compressed.push_back(static_cast<std::uint8_t>(c));
            expected.push_back(c);
        }
        EXPECT_EQ(jet::DecodeText(jet::Bytes(ucs2.data(), ucs2.size()), kUcs2), expected) << characters;
        EXPECT_EQ(jet::DecodeText(jet::Bytes(compressed.data(), compressed.size()), kUcs2), expected) << characters;
        // Leaving ASCII at the last character.
        ucs2.insert(ucs2.end(), {0xF6, 0});
        EXPECT_EQ(jet::DecodeText(jet::Bytes(ucs2.data(), ucs2.size()), kUcs2), expected + "\xC3\xB6") << characters;
    }
}

}  // namespace
}  // namespace pelmora::test
