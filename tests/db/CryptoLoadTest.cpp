// OpenSSL is loaded only when an encrypted ACE file is opened: when it or one
// of its functions cannot be had, that file fails to open with Error 3161
// naming what is missing, untouched, and files that need no OpenSSL open. A
// call the library fails raises the library failure, with its own number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DbTest.h"
#include "db/jet/testing/CryptoLibrary.h"
#include "support/TestSupport.h"

namespace pelmora::test {
namespace {

using jet::crypto::testing::LibraryName;
using jet::crypto::testing::ScopedLoad;

struct Encrypted {
    const char* fixture;
    const char* password;
};

// One of each codec: RC4 CryptoAPI (hashes only), agile (hashes and
// AES-CBC), the non-standard AES variant (AES-ECB).
const Encrypted kEncrypted[] = {
    {"ace/encrypted/rc4-cryptoapi-v2007.accdb", "Test123"},
    {"ace/encrypted/agile-a-v2010.accdb", "Test123"},
    {"ace/encrypted/nonstandard-v2010.accdb", "password"},
};

TEST(CryptoLoadTest, AnEncryptedFileRaises3161NamingWhatIsMissingAndIsNotWritten) {
    const std::string library = LibraryName();
    const struct {
        const char* soname;  // null: the real one
        const char* absentFunction;
        std::string description;
        const char* inDetail;  // the loader's message names it
    } cases[] = {
        {"libcrypto.so.0.absent", nullptr,
         "Couldn't decrypt file: the OpenSSL library libcrypto.so.0.absent could not be loaded.",
         "libcrypto.so.0.absent"},
        // The first function each codec calls, and the last one resolved.
        {nullptr, "EVP_MD_CTX_new",
         "Couldn't decrypt file: the OpenSSL library " + library + " has no function EVP_MD_CTX_new.",
         "EVP_MD_CTX_new"},
        {nullptr, "EVP_CipherUpdate",
         "Couldn't decrypt file: the OpenSSL library " + library + " has no function EVP_CipherUpdate.",
         "EVP_CipherUpdate"},
    };
    AbsentFixtures absent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const ScopedLoad load(c.soname, c.absentFunction);
        ASSERT_FALSE(load.Failure().empty());
        for (const Encrypted& file : kEncrypted) {
            SCOPED_TRACE(file.fixture);
            if (absent.Take(file.fixture)) continue;
            TempDir dir;
            const auto copy = dir.CopyFixture(file.fixture);
            const std::vector<unsigned char> before = ReadAll(copy);
            // Opened for writing, with the right password and a wrong one:
            // the library is missed before the password is tried.
            for (const char* password : {file.password, "wrong"}) {
                const Error error = CaughtError([&] { OpenJet(copy, password); });
                EXPECT_EQ(error.Number(), errc::UnsupportedEncryption);
                EXPECT_EQ(error.Description(), c.description);
                EXPECT_NE(error.Detail().find(c.inDetail), std::string::npos) << error.Detail();
            }
            EXPECT_EQ(ReadAll(copy), before);
        }
    }
    // With the library back the same files open: the 3161 was the load's.
    for (const Encrypted& file : kEncrypted) {
        if (WhyAbsent(file.fixture)) continue;
        EXPECT_EQ(OpenJet(Fixture(file.fixture), file.password, adModeRead)->State(), adStateOpen) << file.fixture;
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

// A call the library fails is neither a disk error nor an encryption not
// supported: it has its own number, names the operation, and Detail() the
// failed call; the file is not written.
TEST(CryptoLoadTest, ACallTheLibraryFailsRaisesTheLibrarysFailure) {
    const struct {
        const char* failing;
        Encrypted file;
        const char* operation;
    } cases[] = {
        {"EVP_DigestFinal_ex", kEncrypted[0], "SHA-1 hash"},
        {"EVP_DigestFinal_ex", kEncrypted[1], "SHA-1 hash"},
        {"EVP_CipherUpdate", kEncrypted[1], "AES-128-CBC decryption"},
        {"EVP_CipherUpdate", kEncrypted[2], "AES-256-ECB decryption"},
    };
    AbsentFixtures absent;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file.fixture) + ", " + c.failing + " failing");
        if (absent.Take(c.file.fixture)) continue;
        TempDir dir;
        const auto copy = dir.CopyFixture(c.file.fixture);
        const std::vector<unsigned char> before = ReadAll(copy);
        const ScopedLoad load(nullptr, nullptr, c.failing);
        const Error error = CaughtError([&] { OpenJet(copy, c.file.password); });
        EXPECT_EQ(error.Number(), errc::CryptoFailure);
        EXPECT_EQ(error.Description(), std::string("Cryptographic library failure: ") + c.operation + " failed.");
        EXPECT_EQ(error.Detail(), std::string(c.failing) + " failed; OpenSSL queued no error");
        EXPECT_EQ(ReadAll(copy), before);
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

TEST(CryptoLoadTest, FilesThatNeedNoOpenSslOpenWithoutIt) {
    const struct {
        const char* fixture;
        const char* table;
        const char* column;
        std::int32_t max;
    } files[] = {
        {"ace/scenarios/seeds-v2010.accdb", "Orders", "OrderID", 120},  // not encrypted
        {"ace/encrypted/encoded-v1997.mdb", "Table1", "ID", 2},         // Jet's own RC4, not OpenSSL's
        {"ace/encrypted/encoded-b-v2000.mdb", "Table1", "ID", 2},
    };
    const ScopedLoad load("libcrypto.so.0.absent");
    ASSERT_FALSE(load.Failure().empty());
    AbsentFixtures absent;
    for (const auto& file : files) {
        SCOPED_TRACE(file.fixture);
        if (absent.Take(file.fixture)) continue;
        auto connection = OpenJet(Fixture(file.fixture), "", adModeRead);
        EXPECT_EQ(ColumnMax(*connection, file.column, file.table), Variant::FromInt32(file.max));
    }
    PELMORA_SKIP_IF_ABSENT(absent);
}

}  // namespace
}  // namespace pelmora::test
