// The hashes and the AES block cipher that Office encryption needs, from the
// system's own library: OpenSSL on POSIX, the Windows CNG (bcrypt) on
// Windows, where the programs link nothing but the system's DLLs. OpenSSL is
// loaded on the first Hasher or AesCipher; when it or a function of it cannot
// be, their constructors raise Error 3161 naming what is missing. A call the
// library fails raises errc::CryptoFailure (LibraryFailed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"

namespace pelmora::jet::crypto {

// `operation` is what failed ("SHA-1 hash", "AES-128-ECB decryption");
// `cause` the library's own call and words for it, for Detail().
[[noreturn]] inline void LibraryFailed(const std::string& operation, std::string cause) {
    throw Error(errc::CryptoFailure, "Cryptographic library failure: " + operation + " failed.", std::move(cause));
}

enum class HashKind { Sha1, Sha256, Sha384, Sha512 };
// "SHA-1 hash", ...: what a failure names.
inline std::string HashName(HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return "SHA-1 hash";
    case HashKind::Sha256: return "SHA-256 hash";
    case HashKind::Sha384: return "SHA-384 hash";
    case HashKind::Sha512: return "SHA-512 hash";
    }
    return "hash";
}

class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    std::size_t Size() const;
    // H(a || b) into out (Size() bytes).
    void Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
              std::vector<std::uint8_t>& out);

    struct State;

private:
    std::unique_ptr<State> state_;
};

enum class AesMode { Cbc, Ecb };

// An AES key size and chaining; keyBits is 128, 192 or 256.
struct AesVariant {
    AesMode mode = AesMode::Ecb;
    std::size_t keyBits = 0;
};
// "AES-128-ECB encryption", ...: what a failure names.
inline std::string AesName(AesVariant variant, bool encrypt) {
    return "AES-" + std::to_string(variant.keyBits) + (variant.mode == AesMode::Cbc ? "-CBC " : "-ECB ") +
           (encrypt ? "encryption" : "decryption");
}

class AesCipher {
public:
    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // In place over size bytes, a whole number of blocks, no padding; iv is
    // ignored for ECB.
    void Run(AesVariant variant, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data,
             std::size_t size);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace pelmora::jet::crypto
