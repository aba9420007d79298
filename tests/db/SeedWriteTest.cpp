// Writing the seed: exactly the 4 bytes of the table's counter change, in
// plain and encoded files alike, and nothing changes when the write must fail.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "DbTest.h"
#include "db/jet/Rc4.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Page numbers count from the start of the file, so a counter's absolute offset is page * page
// size + offset in the page. Page 24 of a 4096-byte-page file gives 24 * 4096 + 20 = 98324, and
// page 77 of a 2048-byte-page file gives 77 * 2048 + 16 = 157712.
constexpr std::size_t kJet4Page = 4096;
constexpr std::size_t kJet4Counter = 20;
constexpr std::size_t kJet3Page = 2048;
constexpr std::size_t kJet3Counter = 16;

// Reads little-endian, lowest byte first, so 78 00 00 00 in hex is 120. The top byte is widened to
// unsigned before the shift because a value of 0x80 or more would otherwise move into the sign bit
// of an int. The caller must leave four readable bytes at the offset.
std::int32_t Int32At(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// An unchanged file fails too, so the value written must differ from the one already stored. Not
// all four bytes need to differ: going from 56 to 120 alters just the lowest one.
void ExpectOnlyFieldChanged(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                            std::size_t field) {
    // A fatal assertion returns from this helper alone, so the calling test carries on with its
    // later checks.
    ASSERT_EQ(before.size(), after.size());
    const std::vector<std::size_t> changed = DifferingOffsets(before, after);
    EXPECT_FALSE(changed.empty());
    for (std::size_t offset : changed) EXPECT_TRUE(offset >= field && offset < field + 4) << "byte " << offset;
}

// The result is a reference reached through the catalog, so the catalog has to outlive its use.
Property& Seed(Catalog& catalog, const std::string& table, const std::string& column) {
    return FindColumn(FindTable(catalog, table), column).Properties().Item("Seed");
}

// Goes through a connection and catalog of its own, so the answer cannot come from state held by
// the connection that did the write.
std::int32_t ReopenedSeed(const fs::path& file, const std::string& table, const std::string& column,
                          const std::string& password = "") {
    auto connection = OpenJet(file, password, adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    return Seed(catalog, table, column).Value().ToInt32();
}

TEST(SeedWriteTest, StoresSeedMinusOneInTheCounterAlone) {
    struct Case {
        const char* fixture;
        const char* password;
        const char* table;
        const char* column;
        std::size_t field;
        // The seed is the next number to hand out, while the file holds the last one, hence the
        // stored value is seed - 1: 121 is kept as 120, and 1 as 0.
        std::int32_t seed;
    } cases[] = {
        {"scenarios/seeds-v2000.mdb", "", "Orders", "OrderID", 24 * kJet4Page + kJet4Counter, 121},
        {"scenarios/seeds-v2000.mdb", "", "EmptyNegative", "ID", 44 * kJet4Page + kJet4Counter, 1},
        {"scenarios/seeds-v2000.mdb", "", "AllNegative", "ID", 58 * kJet4Page + kJet4Counter, 1},
        {"scenarios/overflow-v2000.mdb", "", "Alpha", "ID", 24 * kJet4Page + kJet4Counter, 2147483647},
        {"scenarios/seeds-v1997.mdb", "", "Table11", "id", 77 * kJet3Page + kJet3Counter, 53},
        {"scenarios/password-broken-v2000.mdb", "password", "Table1", "ID", 45 * kJet4Page + kJet4Counter, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.table);
        // Each case gets a fresh copy, so writes to the same fixture do not add up across cases.
        TempDir dir;
        const fs::path file = dir.CopyFixture(c.fixture);
        const std::vector<unsigned char> before = ReadAll(file);
        {
            // The inner scope drops the catalog and connection before the file is read again for
            // the comparison.
            auto connection = OpenJet(file, c.password);
            Catalog catalog;
            catalog.SetActiveConnection(connection);
            Property& seed = Seed(catalog, c.table, c.column);
            seed.SetValue(Variant::FromInt32(c.seed));
            EXPECT_EQ(seed.Value(), Variant::FromInt32(c.seed)) << "read back through the open connection";
        }
        const std::vector<unsigned char> after = ReadAll(file);
        ExpectOnlyFieldChanged(before, after, c.field);
        EXPECT_EQ(Int32At(after, c.field), c.seed - 1);
        EXPECT_EQ(ReopenedSeed(file, c.table, c.column, c.password), c.seed);
    }
}

// RC4 XORs the data with a key stream, so with an unchanged key a changed plain byte alters just
// the encoded byte at the same offset. That is why the same four-byte check holds before and after
// decoding.
TEST(SeedWriteTest, EncodedFileChangesInTheFourBytesOnlyBothRawAndDecoded) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/encoded-v2000.mdb");
    const std::vector<unsigned char> before = ReadAll(file);
    {
        auto connection = OpenJet(file);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        Seed(catalog, "Invoices", "InvoiceID").SetValue(Variant::FromInt32(41));
    }
    const std::vector<unsigned char> after = ReadAll(file);
    constexpr std::uint32_t kPage = 24;
    ExpectOnlyFieldChanged(before, after, kPage * kJet4Page + kJet4Counter);

    // Decoded with the page's own key, the definition page differs in the counter alone.
    const auto decoded = [&](const std::vector<unsigned char>& bytes) {
        // Copies bytes 98304 up to 102400, page 24 alone, so decoding in place leaves the caller's
        // bytes as they were.
        std::vector<unsigned char> page(bytes.begin() + kPage * kJet4Page, bytes.begin() + (kPage + 1) * kJet4Page);
        // The key is the file's value XORed with the page number, here 0x5a3c9e17 ^ 0x18 =
        // 0x5a3c9e0f. A new cipher object for each call starts the key stream at its beginning,
        // which both pages need to decode alike.
        jet::Rc4(0x5a3c9e17u ^ kPage).Apply(page.data(), page.size());
        return page;
    };
    const std::vector<unsigned char> pageBefore = decoded(before), pageAfter = decoded(after);
    EXPECT_EQ(pageBefore[0], 0x02) << "decoded into a table definition";
    ExpectOnlyFieldChanged(pageBefore, pageAfter, kJet4Counter);
    // Counter 12 means the seed was 13 before the write; seed 41 then leaves 40.
    EXPECT_EQ(Int32At(pageBefore, kJet4Counter), 12);
    EXPECT_EQ(Int32At(pageAfter, kJet4Counter), 40);

    EXPECT_EQ(ReopenedSeed(file, "Invoices", "InvoiceID"), 41);
    // A second table in the same file keeps its own seed.
    EXPECT_EQ(ReopenedSeed(file, "Payments", "PaymentID"), 26);
}

TEST(SeedWriteTest, ReadOnlyFilesRaise3027AndStayUnchanged) {
    // The two rounds separate the causes: first the file's permissions forbid writing while the
    // mode does not ask for read-only, then the file is writable but the connection is opened for
    // reading.
    for (bool readOnlyFile : {true, false}) {
        SCOPED_TRACE(readOnlyFile ? "read-only file" : "opened for reading");
        TempDir dir;
        const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
        // Replaces the whole permission set, which removes the write bits. It has to come before
        // the connection is opened.
        if (readOnlyFile) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::vector<unsigned char> before = ReadAll(file);

        auto connection = OpenJet(file, "", readOnlyFile ? adModeUnknown : adModeRead);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        Property& seed = Seed(catalog, "Orders", "OrderID");
        const Error error = CaughtError([&] { seed.SetValue(Variant::FromInt32(121)); });
        EXPECT_EQ(error.Number(), errc::ReadOnly);
        // The refused value must not linger in the property: it still reports 57, not 121.
        EXPECT_EQ(seed.Value(), Variant::FromInt32(57));
        // Closing first means that anything written on close would also show up in the comparison.
        connection->Close();
        EXPECT_EQ(ReadAll(file), before);
    }
}

// All cases share one connection and one file, so the single comparison at the end covers every
// rejected value. The lowest int32 fails because its counter would be -2147483649, and
// 2147483648.0 is one past the highest seed.
TEST(SeedWriteTest, SeedsThatCannotBeStoredRaiseAndChangeNothing) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const std::vector<unsigned char> before = ReadAll(file);
    auto connection = OpenJet(file);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    Property& seed = Seed(catalog, "Orders", "OrderID");

    const struct {
        const char* label;
        Variant value;
        std::int32_t number;
    } cases[] = {
        {"lowest int32: its counter would be below it", Variant::FromInt32(std::numeric_limits<std::int32_t>::min()),
         errc::Overflow},
        {"past int32", Variant::FromDouble(2147483648.0), errc::Overflow},
        {"null", Variant::Null(), errc::TypeMismatch},
        {"word", Variant::FromText("next"), errc::TypeMismatch},
    };
    for (const auto& c : cases) EXPECT_EQ(CaughtError([&] { seed.SetValue(c.value); }).Number(), c.number) << c.label;
    connection->Close();
    EXPECT_EQ(ReadAll(file), before);
}

TEST(SeedWriteTest, CounterAtInt32MaxHasNoSeed) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    {
        // This connection must be gone before the bytes are patched below, since the whole file is
        // then rewritten from outside.
        auto connection = OpenJet(file);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        // Seed 2147483647 leaves the counter one below the top.
        Seed(catalog, "Orders", "OrderID").SetValue(Variant::FromInt32(2147483647));
        EXPECT_EQ(Seed(catalog, "Orders", "OrderID").Value(), Variant::FromInt32(2147483647));
    }
    // A counter that has handed out the top value leaves no next one.
    std::vector<unsigned char> bytes = ReadAll(file);
    const std::size_t field = 24 * kJet4Page + kJet4Counter;
    // Little-endian 2147483647, the largest int32. The seed would be 2147483648, which does not
    // fit.
    bytes[field] = 0xFF, bytes[field + 1] = 0xFF, bytes[field + 2] = 0xFF, bytes[field + 3] = 0x7F;
    {
        // The scope closes the stream, so the patched bytes are flushed before the file is opened
        // again.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto connection = OpenJet(file, "", adModeRead);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // The error is expected on reading the value, with no write involved, so opening for reading
    // is enough.
    const Error error = CaughtError([&] { Seed(catalog, "Orders", "OrderID").Value(); });
    EXPECT_EQ(error.Number(), errc::Overflow);
    EXPECT_EQ(error.Description(), "Overflow");
}

}  // namespace
}  // namespace pelmora::test
