// The ACE formats (.accdb, Access 2007 and later): the catalog and seeds of
// every fixture under ace/, the password of encrypted files, seed writes in
// encrypted pages, and the encryption variants that are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "DbTest.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// Page numbers in this test turn into file offsets by this factor, so page 65 starts at byte
// 266240.
constexpr std::size_t kPage = 4096;
// Offset of the 4-byte seed counter within a table's definition page. It lies in the 16-byte AES
// block from 16 to 32, which is why the ranges given for block ciphers further down start at 16
// and not at 20.
constexpr std::size_t kCounter = 20;

// Replaces whatever the file held before. Binary mode matters on Windows, where text mode would
// turn each 0x0A byte of a page into two bytes and shift the rest.
void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first AutoNumber column of a user table, as the seed pass sees it.
struct AutoNumber {
    std::string table;
    std::string column;
    // Either adInteger or adGUID in the tables below; it decides whether a maximum is queried.
    std::int32_t adoxType;
    std::optional<std::int32_t> seed;  // long AutoNumbers only
    // Also empty for a GUID column, because the catalog test asks for the maximum of adInteger
    // columns only.
    std::optional<std::int32_t> max;   // null when the table has no rows
};

// What one fixture is expected to show. Both lists are compared position by position, so they must
// follow the catalog's order. A table without an AutoNumber has no entry in autoNumbers, and one
// with several has a single entry for the first.
struct FileFacts {
    const char* fixture;
    const char* password;
    std::vector<std::string> userTables;  // Type "TABLE", in catalog order
    std::vector<AutoNumber> autoNumbers;
};

// The order counts, since the whole vector is compared with what the catalog lists. Msys_Custom
// and ~Scratch are expected as ordinary user tables in spite of their names.
const std::vector<std::string> kScenarioTables = {"Orders",   "AtMax",    "OneAbove",    "NegativeSeed",
                                                  "EmptyNegative", "EmptyFine", "BigTable", "Größe",
                                                  "GuidKey",  "Msys_Custom", "~Scratch", "Deleted"};
// Each row gives table, column, type, seed and maximum. The seed is what the file stores and is
// not derived from the rows: Orders has seed 57 although its IDs go up to 120, while OneAbove has
// 11 after a maximum of 10. The empty braces stand for no value, as in the two tables without
// rows.
const std::vector<AutoNumber> kScenarioAutoNumbers = {
    {"Orders", "OrderID", adInteger, 57, 120},   {"AtMax", "ID", adInteger, 120, 120},
    {"OneAbove", "ID", adInteger, 11, 10},       {"NegativeSeed", "ID", adInteger, -3, 10},
    {"EmptyNegative", "ID", adInteger, -5, {}},  {"EmptyFine", "ID", adInteger, 1, {}},
    {"BigTable", "ID", adInteger, 101, 60000},   {"Größe", "Nummer", adInteger, 1, 3},
    {"GuidKey", "GUID", adGUID, {}, {}},         {"Msys_Custom", "ID", adInteger, 1, 5},
    {"~Scratch", "ID", adInteger, 1, 5},         {"Deleted", "ID", adInteger, 81, 90},
};

// Takes the first list by value, so the shared constants stay as they are. T is deduced from that
// argument alone, which lets callers pass the second one as a plain braced list.
template <typename T>
std::vector<T> Plus(std::vector<T> items, const std::vector<T>& more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// One entry per fixture. The scenario files share a base list that grows with the format: v2010
// adds Calculated, and v2016 and v2019 add BigNumbers after it, so the additions must stay at the
// end. An empty password goes with the files that need none.
std::vector<FileFacts> AllAceFiles() {
    const std::vector<std::string> testTables = {"Table1", "Table2", "Table3", "Table4"};
    const std::vector<AutoNumber> testAutoNumbers = {{"Table3", "a", adInteger, 1, {}},
                                                     {"Table4", "data", adGUID, {}, {}}};
    // The stored seed 3 is below the maximum 5, so reading it as maximum plus one would give 6 and
    // fail the test.
    const std::vector<AutoNumber> calculated = {{"Calculated", "ID", adInteger, 3, 5}};
    const std::vector<AutoNumber> bigNumbers = {{"BigNumbers", "ID", adInteger, 2, 5}};
    return {
        {"ace/real/test-v2007.accdb", "", testTables, testAutoNumbers},
        {"ace/real/test-v2010.accdb", "", testTables, testAutoNumbers},
        // Complex columns carry flag 0x04 and are no AutoNumbers.
        {"ace/real/complex-data-v2007.accdb", "", {"Table1"}, {}},
        {"ace/real/complex-data-v2010.accdb", "", {"Table1"}, {}},
        // Stores a row count of 3 for 4 rows.
        {"ace/real/calculated-v2010.accdb", "", {"Table1"}, {{"Table1", "ID", adInteger, 5, 4}}},
        {"ace/real/unsupported-fields-v2007.accdb", "", {"Test"}, {{"Test", "ID", adInteger, 4, 3}}},
        {"ace/real/extended-date-v2019.accdb", "", {"Table1"}, {{"Table1", "ID", adInteger, 10, 9}}},
        {"ace/real/deleted-rows-v2010.accdb", "", {"Table"}, {}},
        {"ace/real/overflow-v2010.accdb", "", {"Table1"}, {}},
        {"ace/real/emoticons-v2010.accdb", "", {"data"}, {}},
        {"ace/real/linked-v2007.accdb", "", {"Table1"}, {{"Table1", "ID", adInteger, 2, 1}}},
        {"ace/real/empty-v2016.accdb", "", {}, {}},
        {"ace/real/empty-v2019.accdb", "", {}, {}},
        {"ace/scenarios/seeds-v2007.accdb", "", kScenarioTables, kScenarioAutoNumbers},
        {"ace/scenarios/seeds-v2010.accdb", "", Plus(kScenarioTables, {"Calculated"}),
         Plus(kScenarioAutoNumbers, calculated)},
        {"ace/scenarios/seeds-v2016.accdb", "", Plus(kScenarioTables, {"Calculated", "BigNumbers"}),
         Plus(Plus(kScenarioAutoNumbers, calculated), bigNumbers)},
        {"ace/scenarios/seeds-v2019.accdb", "", Plus(kScenarioTables, {"Calculated", "BigNumbers"}),
         Plus(Plus(kScenarioAutoNumbers, calculated), bigNumbers)},
        {"ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123", {"Table1"}, {{"Table1", "ID", adInteger, 2, 1}}},
        {"ace/encrypted/agile-a-v2010.accdb", "Test123", {"Table1"}, {{"Table1", "ID", adInteger, 2, 1}}},
        {"ace/encrypted/agile-b-v2010.accdb", "1234", {"Customers"}, {{"Customers", "ID", adInteger, 8, 7}}},
        {"ace/encrypted/nonstandard-v2010.accdb", "password", {"Table_One"}, {{"Table_One", "ID", adInteger, 2, 1}}},
        {"ace/encrypted/encoded-v1997.mdb", "", {"Table1"}, {{"Table1", "ID", adInteger, 3, 2}}},
        {"ace/encrypted/encoded-b-v2000.mdb", "", {"Table1"}, {{"Table1", "ID", adInteger, 3, 2}}},
    };
}

// Turns a null Variant into an empty optional, so that a missing seed or the maximum of an empty
// table compares equal to the {} in the expected lists.
std::optional<std::int32_t> AsOptional(const Variant& value) {
    if (value.IsNull()) return std::nullopt;
    return value.ToInt32();
}

// Gathers the user tables and AutoNumbers of each fixture through the catalog first and compares
// them with the expected facts afterwards. A fixture that is not there is noted in `absent` and
// passed over, so the others are still checked.
TEST(AceCatalogTest, EveryFileListsItsUserTablesFirstAutoNumbersSeedsAndMaxima) {
    AbsentFixtures absent;
    for (const FileFacts& facts : AllAceFiles()) {
        SCOPED_TRACE(facts.fixture);
        if (absent.Take(facts.fixture)) continue;
        // This is the fixture itself and not a copy, hence the read mode.
        auto connection = OpenJet(Fixture(facts.fixture), facts.password, adModeRead);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        std::vector<std::string> userTables;
        std::vector<AutoNumber> autoNumbers;
        for (auto& table : catalog.Tables()) {
            if (table->Type() != "TABLE") continue;
            userTables.push_back(table->Name());
            for (auto& column : table->Columns()) {
                if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
                AutoNumber found{table->Name(), column.Name(), column.Type(),
                                 AsOptional(column.Properties().Item("Seed").Value()), std::nullopt};
                // A GUID column keeps the empty maximum it was created with.
                if (column.Type() == adInteger) found.max = AsOptional(ColumnMax(*connection, column.Name(), table->Name()));
                autoNumbers.push_back(found);
                // Stops at the first AutoNumber column, so a table adds at most one entry.
                break;
            }
        }
        EXPECT_EQ(userTables, facts.userTables);
        // The loop below indexes the expected list with the same n, so a difference in length has
        // to end the test here; going on could read past the end.
        ASSERT_EQ(autoNumbers.size(), facts.autoNumbers.size());
        for (std::size_t n = 0; n < autoNumbers.size(); ++n) {
            const AutoNumber& got = autoNumbers[n];
            const AutoNumber& want = facts.autoNumbers[n];
            SCOPED_TRACE(want.table);
            EXPECT_EQ(got.table, want.table);
            EXPECT_EQ(got.column, want.column);
            EXPECT_EQ(got.adoxType, want.adoxType);
            EXPECT_EQ(got.seed, want.seed);
            EXPECT_EQ(got.max, want.max);
        }
    }
    // Comes after the loop, so that the fixtures that are present have been checked by then.
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST(AcePasswordTest, EncryptedFilesOpenOnlyWithTheirPassword) {
    const struct {
        const char* fixture;
        const char* password;
    } files[] = {
        {"ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123"},
        {"ace/encrypted/agile-a-v2010.accdb", "Test123"},
        {"ace/encrypted/agile-b-v2010.accdb", "1234"},
        {"ace/encrypted/nonstandard-v2010.accdb", "password"},
    };
    AbsentFixtures absent;
    for (const auto& file : files) {
        SCOPED_TRACE(file.fixture);
        if (absent.Take(file.fixture)) continue;
        EXPECT_EQ(OpenJet(Fixture(file.fixture), file.password, adModeRead)->State(), adStateOpen);
        // The right password with one character too many, such as "Test123x".
        const std::string wrongCase = std::string(file.password) + "x";
        // Three ways to be wrong: no password, one that merely begins with the right one, and an
        // unrelated one. All must give the same error.
        for (const std::string& wrong : {std::string(), wrongCase, std::string("lorit71")}) {
            SCOPED_TRACE("password '" + wrong + "'");
            const Error error = CaughtError([&] { OpenJet(Fixture(file.fixture), wrong, adModeRead); });
            EXPECT_EQ(error.Number(), errc::NotValidPassword);
            EXPECT_EQ(error.Description(), "Not a valid password.");
        }
    }
    // Without encryption an ACE file has no password, and any configured one opens it.
    EXPECT_EQ(OpenJet(Fixture("ace/scenarios/seeds-v2010.accdb"), "lorit71", adModeRead)->State(), adStateOpen);
    PELMORA_SKIP_IF_ABSENT(absent);
}

// One seed write and the bytes it may touch. The column is not listed because the check always
// uses the one named ID.
struct EncryptedWrite {
    std::string fixture;
    const char* password;
    const char* table;
    // A page number, not an offset; it is multiplied by kPage before use.
    std::uint32_t definitionPage;
    // The range is half open: changedFrom may differ, changedTo may not. For the stream cipher it
    // is 20 to 24, for ECB 16 to 32, for CBC 16 to 4096.
    std::size_t changedFrom;  // within the page
    std::size_t changedTo;
    // The seed the file holds at the start. It must not be 1, or the first round would be taken
    // for the one that restores the file and no change would ever be checked.
    std::int32_t storedSeed;
    // The largest ID in the table, which a seed write must leave alone.
    std::int32_t max;
};

// Writing a seed into an encrypted file: only the definition page changes,
// and within it what the cipher makes change: the 4 bytes for a stream
// cipher, the counter's AES block for ECB, the rest of the page from that
// block on for CBC. Writing the stored seed back restores the file.
void ExpectWriteConfinedToThePage(const fs::path& file, const EncryptedWrite& c) {
    // Read once, before both rounds, so the second round is compared with the original bytes and
    // not with the result of the first.
    const std::vector<unsigned char> before = ReadAll(file);
    // The order matters: 1 changes the file, and the stored seed then has to undo that change.
    for (std::int32_t seed : {1, c.storedSeed}) {
        {
            // The inner scope ends the connection and the catalog before the file's bytes are read
            // back.
            auto connection = OpenJet(file, c.password);
            Catalog catalog;
            catalog.SetActiveConnection(connection);
            Property& property = FindColumn(FindTable(catalog, c.table), "ID").Properties().Item("Seed");
            property.SetValue(Variant::FromInt32(seed));
            EXPECT_EQ(property.Value(), Variant::FromInt32(seed));
        }
        const std::vector<unsigned char> after = ReadAll(file);
        const std::vector<std::size_t> changed = DifferingOffsets(before, after);
        const std::size_t pageStart = c.definitionPage * kPage;
        // Comparing whole files works because the same page content must encrypt to the same bytes
        // again; a fresh salt or IV on each write would fail here.
        if (seed == c.storedSeed) {
            EXPECT_TRUE(changed.empty()) << changed.size() << " bytes differ";
            EXPECT_EQ(after, before);
            continue;
        }
        // Without a change the loop below would have nothing to check and would pass.
        ASSERT_FALSE(changed.empty());
        EXPECT_EQ(after.size(), before.size());
        // For agile-a, page 65 starts at 266240, so offsets from 266256 up to but not including
        // 270336 may differ.
        for (std::size_t offset : changed) {
            EXPECT_GE(offset, pageStart + c.changedFrom);
            EXPECT_LT(offset, pageStart + c.changedTo);
        }
        // A new connection has to decrypt the page from the file, so the seed and the rows are not
        // taken from the state of the connection that wrote them. It ends with this round, before
        // the next one opens the file for writing.
        auto reopened = OpenJet(file, c.password, adModeRead);
        Catalog catalog;
        catalog.SetActiveConnection(reopened);
        EXPECT_EQ(FindColumn(FindTable(catalog, c.table), "ID").Properties().Item("Seed").Value(), Variant::FromInt32(1));
        EXPECT_EQ(ColumnMax(*reopened, "ID", c.table), Variant::FromInt32(c.max)) << "the rows read as before";
    }
}

TEST(AceSeedWriteTest, EncryptedFilesChangeOnlyTheCountersPage) {
    // After the table name come the definition page, the range that may change, the stored seed
    // and the maximum.
    const EncryptedWrite cases[] = {
        {"ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123", "Table1", 65, kCounter, kCounter + 4, 2, 1},
        {"ace/encrypted/nonstandard-v2010.accdb", "password", "Table_One", 64, 16, 32, 2, 1},
        {"ace/encrypted/agile-a-v2010.accdb", "Test123", "Table1", 65, 16, kPage, 2, 1},
        {"ace/encrypted/agile-b-v2010.accdb", "1234", "Customers", 41, 16, kPage, 8, 7},
    };
    AbsentFixtures absent;
    for (const EncryptedWrite& c : cases) {
        SCOPED_TRACE(c.fixture);
        if (absent.Take(c.fixture)) continue;
        // A fresh folder and copy for each case, so the writes never reach the fixture.
        TempDir dir;
        ExpectWriteConfinedToThePage(dir.CopyFixture(c.fixture), c);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// Standard AES with its 50,000 SHA-1 rounds: a file made for this project
// (tests/data/ace/README.md), since no shared fixture uses the variant.
TEST(AceSeedWriteTest, StandardAesFileOpensOnlyWithItsPasswordAndTakesAWrite) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the rest is compiled but does not run.
    GTEST_SKIP() << "the file is unpacked with the host's gzip, which a Windows test cannot run";
#endif
    TempDir dir;
    const fs::path file = dir.path() / "standard-aes-v2010.accdb";
    const fs::path packed = fs::path(PELMORA_TEST_SOURCE_DATA_DIR) / "ace" / "standard-aes-v2010.accdb.gz";
    ASSERT_TRUE(Gunzip(packed, file));

    // No password, one that differs only in the case of a letter, and one that lacks the last
    // letter.
    for (const char* wrong : {"", "Password", "passwor"}) {
        const Error error = CaughtError([&] { OpenJet(file, wrong, adModeRead); });
        EXPECT_EQ(error.Number(), errc::NotValidPassword) << wrong;
        EXPECT_EQ(error.Description(), "Not a valid password.");
    }
    // The first field is only a label here, since the function works on the path passed to it.
    // Page 64 starts at 262144, so the change must stay within 262160 to 262175.
    ExpectWriteConfinedToThePage(file, {"standard-aes", "password", "Table_One", 64, 16, 32, 2, 1});
}

TEST(AceSeedWriteTest, UnencryptedFileChangesInTheCounterAlone) {
    TempDir dir;
    const fs::path file = dir.CopyFixture("ace/scenarios/seeds-v2016.accdb");
    const std::vector<unsigned char> before = ReadAll(file);
    {
        auto connection = OpenJet(file);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        // The table starts with seed 2, so 6 is sure to change the counter.
        FindColumn(FindTable(catalog, "BigNumbers"), "ID").Properties().Item("Seed").SetValue(Variant::FromInt32(6));
    }
    const std::vector<unsigned char> after = ReadAll(file);
    const std::vector<std::size_t> changed = DifferingOffsets(before, after);
    ASSERT_FALSE(changed.empty());
    // The definition page is not known here, so it is found from the first changed byte: an offset
    // of 40980 is 20 into its page, which gives page start 40960 and field 40980. A change before
    // the counter would fail the lower bound below.
    const std::size_t field = changed.front() - changed.front() % kPage + kCounter;
    for (std::size_t offset : changed) {
        EXPECT_GE(offset, field);
        EXPECT_LT(offset, field + 4);
    }
    // The counter holds the number before the seed, lowest byte first: seed 6 is stored as 5, and
    // the earlier seed 2 as 1.
    EXPECT_EQ(after[field], 5);
    EXPECT_EQ(before[field], 1);
}

// Page 0 of agile-a-v2010.accdb with the encryption header changed by `edit`
// (which sees the header from its version on) and its length field updated.
std::vector<unsigned char> WithEncryptionHeader(const std::function<void(std::vector<unsigned char>&)>& edit) {
    // Offset in page 0 of the header's 2-byte length. The header itself follows at 0x29B, which
    // leaves it 3429 bytes up to the end of the page.
    constexpr std::size_t kInfo = 0x299;
    std::vector<unsigned char> bytes = ReadAll(Fixture("ace/encrypted/agile-a-v2010.accdb"));
    // Low byte first: 0x34 followed by 0x05 means 0x0534, or 1332 bytes.
    const std::size_t length = bytes[kInfo] | bytes[kInfo + 1] << 8;
    std::vector<unsigned char> info(bytes.begin() + kInfo + 2, bytes.begin() + kInfo + 2 + length);
    edit(info);
    // An edit may lengthen the header, and anything beyond page 0 would overwrite the start of
    // page 1.
    if (kInfo + 2 + info.size() > kPage) throw std::runtime_error("encryption header does not fit page 0");
    // Clears the rest of the page before the copy, so that no tail of the old header is left
    // behind a shorter new one.
    std::fill(bytes.begin() + kInfo + 2, bytes.begin() + kPage, 0);
    std::copy(info.begin(), info.end(), bytes.begin() + kInfo + 2);
    bytes[kInfo] = static_cast<unsigned char>(info.size());
    bytes[kInfo + 1] = static_cast<unsigned char>(info.size() >> 8);
    return bytes;
}

// Changes the first occurrence only, and the new text may differ in length. It throws when the
// text is not found, because a case would otherwise run with an unedited header and test nothing.
void Replace(std::vector<unsigned char>& info, const std::string& from, const std::string& to) {
    const std::string text(info.begin(), info.end());
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in the encryption header");
    // `at` is an index and not an iterator, so it still marks the right place for the insertion
    // after the erase.
    info.erase(info.begin() + static_cast<std::ptrdiff_t>(at), info.begin() + static_cast<std::ptrdiff_t>(at + from.size()));
    info.insert(info.begin() + static_cast<std::ptrdiff_t>(at), to.begin(), to.end());
}

TEST(AceEncryptionTest, UnsupportedVariantsRaise3161AndDamagedHeaders3343) {
    PELMORA_REQUIRE_FIXTURE("ace/encrypted/agile-a-v2010.accdb");
    // Used both in the edited header and in the expected message, which has to quote the URI.
    const std::string certificate = "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";
    const struct {
        const char* label;
        // The edit gets the header from its version on. The version is in two halves with their
        // low bytes at 0 and 2, so setting both to 9 is reported as 9.9.
        std::function<void(std::vector<unsigned char>&)> edit;
        std::int32_t number;
        std::string description;  // for 3161
    } cases[] = {
        {"certificate key encryptor",
         [&](auto& info) { Replace(info, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"", "uri=\"" + certificate + "\""); },
         errc::UnsupportedEncryption,
         "Couldn't decrypt file: a key encryptor other than the password ('" + certificate + "') is not supported."},
        {"extensible encryption", [](auto& info) { info[0] = 3; info[2] = 3; }, errc::UnsupportedEncryption,
         "Couldn't decrypt file: extensible encryption is not supported."},
        {"Office binary RC4", [](auto& info) { info[0] = 1; info[2] = 1; }, errc::UnsupportedEncryption,
         "Couldn't decrypt file: Office binary RC4 encryption is not supported."},
        {"unknown version", [](auto& info) { info[0] = 9; info[2] = 9; }, errc::UnsupportedEncryption,
         "Couldn't decrypt file: encryption version 9.9 is not supported."},
        {"other cipher", [](auto& info) { Replace(info, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"DES\""); },
         errc::UnsupportedEncryption, "Couldn't decrypt file: the cipher 'DES' is not supported."},
        {"other chaining", [](auto& info) { Replace(info, "ChainingModeCBC", "ChainingModeCFB"); },
         errc::UnsupportedEncryption, "Couldn't decrypt file: the chaining mode 'ChainingModeCFB' is not supported."},
        {"reserved value", [](auto& info) { info[4] = 0x41; }, errc::UnrecognizedFormat, ""},
        {"spin count beyond any real one", [](auto& info) { Replace(info, "spinCount=\"100000\"", "spinCount=\"999999999\""); },
         errc::UnrecognizedFormat, ""},
        {"broken base64", [](auto& info) { Replace(info, "saltValue=\"DpYj4WNbM6JWXkuaGykRtA==\"", "saltValue=\"DpYj\x01\""); },
         errc::UnrecognizedFormat, ""},
        {"no key encryptors", [](auto& info) { Replace(info, "<keyEncryptors>", "<keyEncryptorz>"); },
         errc::UnrecognizedFormat, ""},
        {"cut short", [](auto& info) { info.resize(6); }, errc::UnrecognizedFormat, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The same path serves each case, as WriteFile replaces the previous variant.
        const fs::path file = dir.path() / "variant.accdb";
        const std::vector<unsigned char> bytes = WithEncryptionHeader(c.edit);
        WriteFile(file, bytes);
        // The password is the right one for this fixture, so the error can only come from the
        // edited header. The file is opened without read mode, which gives the check for unchanged
        // bytes below its point.
        const Error error = CaughtError([&] { OpenJet(file, "Test123"); });
        EXPECT_EQ(error.Number(), c.number);
        // This message names the file, whose temporary path is known only at run time, so it is
        // built here and the table leaves the description empty.
        if (c.number == errc::UnrecognizedFormat)
            EXPECT_EQ(error.Description(), "Unrecognized database format '" + file.string() + "'.");
        else
            EXPECT_EQ(error.Description(), c.description);
        EXPECT_EQ(ReadAll(file), bytes) << "left unchanged";
    }
}

TEST(AceEncryptionTest, AnEncryptionHeaderLongerThanPageZeroIs3343) {
    PELMORA_REQUIRE_FIXTURE("ace/encrypted/rc4-cryptoapi-v2007.accdb");
    TempDir dir;
    std::vector<unsigned char> bytes = ReadAll(Fixture("ace/encrypted/rc4-cryptoapi-v2007.accdb"));
    // Both length bytes at 0xFF claim 65535 bytes, far more than the 3429 that page 0 has left
    // after the length field.
    bytes[0x299] = 0xFF;
    bytes[0x29A] = 0xFF;
    const fs::path file = dir.path() / "long.accdb";
    WriteFile(file, bytes);
    EXPECT_EQ(CaughtError([&] { OpenJet(file, "Test123"); }).Number(), errc::UnrecognizedFormat);
}

}  // namespace
}  // namespace pelmora::test
