// OpenSSL is loaded on first use rather than linked: mapping and relocating
// libcrypto costs every run a few milliseconds at start-up, and only
// encrypted ACE files need it. The headers still type every function, so a
// changed signature fails to compile.
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <atomic>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/Error.h"
#include "db/jet/Crypto.h"
#include "db/jet/testing/CryptoLibrary.h"

namespace pelmora::jet::crypto {

namespace {

#define PELMORA_TEXT(x) #x
#define PELMORA_NUMBER_TEXT(x) PELMORA_TEXT(x)
// The soname of the major version the headers describe, found where the
// loader finds a linked library; the program names no path of its own.
constexpr const char kSoname[] = "libcrypto.so." PELMORA_NUMBER_TEXT(OPENSSL_VERSION_MAJOR);
#undef PELMORA_NUMBER_TEXT
#undef PELMORA_TEXT

#define PELMORA_CRYPTO_FUNCTIONS(X) \
    X(EVP_sha1)                     \
    X(EVP_sha256)                   \
    X(EVP_sha384)                   \
    X(EVP_sha512)                   \
    X(EVP_MD_get_size)              \
    X(EVP_MD_CTX_new)               \
    X(EVP_MD_CTX_free)              \
    X(EVP_DigestInit_ex)            \
    X(EVP_DigestUpdate)             \
    X(EVP_DigestFinal_ex)           \
    X(EVP_aes_128_cbc)              \
    X(EVP_aes_192_cbc)              \
    X(EVP_aes_256_cbc)              \
    X(EVP_aes_128_ecb)              \
    X(EVP_aes_192_ecb)              \
    X(EVP_aes_256_ecb)              \
    X(ERR_clear_error)              \
    X(ERR_peek_last_error)          \
    X(ERR_error_string_n)           \
    X(EVP_CIPHER_CTX_new)           \
    X(EVP_CIPHER_CTX_free)          \
    X(EVP_CipherInit_ex)            \
    X(EVP_CIPHER_CTX_set_padding)   \
    X(EVP_CipherUpdate)

struct Functions {
#define PELMORA_POINTER(name) decltype(&::name) name = nullptr;
    PELMORA_CRYPTO_FUNCTIONS(PELMORA_POINTER)
#undef PELMORA_POINTER
};

// The functions, or why they could not be had.
struct Library {
    Functions f;
    std::string failure;  // empty when every function resolved
    std::string detail;   // the loader's own words
};

std::string LoaderMessage() {
    const char* message = dlerror();
    return message == nullptr ? std::string() : std::string(message);
}

Library Load(const char* soname, const char* absentFunction) {
    Library library;
    const std::string prefix = std::string("Couldn't decrypt file: the OpenSSL library ") + soname;
    // RTLD_LOCAL: its symbols serve these pointers alone.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        library.failure = prefix + " could not be loaded.";
        library.detail = LoaderMessage();
        return library;
    }
    const auto resolve = [&](auto& pointer, const char* name) {
        if (!library.failure.empty()) return;
        const std::string lookup = absentFunction != nullptr && std::string(absentFunction) == name
                                       ? std::string(name) + ".absent"
                                       : std::string(name);
        void* symbol = dlsym(handle, lookup.c_str());
        if (symbol == nullptr) {
            library.failure = prefix + " has no function " + name + ".";
            library.detail = LoaderMessage();
            return;
        }
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
    };
#define PELMORA_RESOLVE(name) resolve(library.f.name, #name);
    PELMORA_CRYPTO_FUNCTIONS(PELMORA_RESOLVE)
#undef PELMORA_RESOLVE
    if (!library.failure.empty()) {
        dlclose(handle);
        library.f = Functions{};
    }
    // Otherwise the library stays for the life of the process: the pointers
    // are held in statics and any object may still use them.
    return library;
}

std::atomic<const Library*> substitute{nullptr};

// Raises Error 3161 naming what is missing; called before an object takes
// any resource from the library, so a file that needs it fails as it opens.
const Functions& Lib() {
    if (const Library* library = substitute.load(std::memory_order_acquire)) {
        if (!library->failure.empty()) throw Error(errc::UnsupportedEncryption, library->failure, library->detail);
        return library->f;
    }
    static const Library loaded = Load(kSoname, nullptr);
    if (!loaded.failure.empty()) throw Error(errc::UnsupportedEncryption, loaded.failure, loaded.detail);
    return loaded.f;
}

const EVP_MD* Md(const Functions& lib, HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return lib.EVP_sha1();
    case HashKind::Sha256: return lib.EVP_sha256();
    case HashKind::Sha384: return lib.EVP_sha384();
    case HashKind::Sha512: return lib.EVP_sha512();
    }
    return nullptr;
}

const EVP_CIPHER* Cipher(const Functions& lib, AesVariant variant) {
    const bool cbc = variant.mode == AesMode::Cbc;
    switch (variant.keyBits) {
    case 128: return cbc ? lib.EVP_aes_128_cbc() : lib.EVP_aes_128_ecb();
    case 192: return cbc ? lib.EVP_aes_192_cbc() : lib.EVP_aes_192_ecb();
    case 256: return cbc ? lib.EVP_aes_256_cbc() : lib.EVP_aes_256_ecb();
    default: return nullptr;
    }
}

}  // namespace

namespace testing {

struct ScopedLoad::Attempt : Library {
    explicit Attempt(Library library) : Library(std::move(library)) {}
};

ScopedLoad::ScopedLoad(const char* soname, const char* absentFunction, const char* failingFunction)
    : attempt_(std::make_unique<Attempt>(Load(soname == nullptr ? kSoname : soname, absentFunction))) {
    const std::string failing = failingFunction == nullptr ? "" : failingFunction;
    if (failing == "EVP_CipherUpdate")
        attempt_->f.EVP_CipherUpdate = [](EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int) { return 0; };
    else if (failing == "EVP_DigestFinal_ex")
        attempt_->f.EVP_DigestFinal_ex = [](EVP_MD_CTX*, unsigned char*, unsigned int*) { return 0; };
    else if (!failing.empty())
        throw std::logic_error("no failing stand-in for " + failing);
    previous_ = substitute.exchange(attempt_.get(), std::memory_order_acq_rel);
}

ScopedLoad::~ScopedLoad() { substitute.store(static_cast<const Library*>(previous_), std::memory_order_release); }

const std::string& ScopedLoad::Failure() const { return attempt_->failure; }

const char* LibraryName() { return kSoname; }

}  // namespace testing

// A copy of the pointers: an object made under a test's ScopedLoad may
// outlive it.
struct Hasher::State {
    Functions lib;
    HashKind kind;
    const EVP_MD* md;
    EVP_MD_CTX* ctx;
};

Hasher::Hasher(HashKind kind) {
    const Functions& lib = Lib();
    state_ = std::make_unique<State>(State{lib, kind, Md(lib, kind), lib.EVP_MD_CTX_new()});
    if (state_->ctx == nullptr) throw std::bad_alloc();
}

Hasher::~Hasher() { state_->lib.EVP_MD_CTX_free(state_->ctx); }

std::size_t Hasher::Size() const { return static_cast<std::size_t>(state_->lib.EVP_MD_get_size(state_->md)); }

namespace {

// The failed call and the last error OpenSSL queued, its own; the queue is
// emptied, so that nothing of it is taken for a later failure's.
std::string Cause(const Functions& lib, const char* call) {
    const unsigned long code = lib.ERR_peek_last_error();
    lib.ERR_clear_error();
    if (code == 0) return std::string(call) + " failed; OpenSSL queued no error";
    char text[256];
    lib.ERR_error_string_n(code, text, sizeof text);
    return std::string(call) + ": " + text;
}

}  // namespace

void Hasher::Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                  std::vector<std::uint8_t>& out) {
    const Functions& lib = state_->lib;
    const auto failed = [&](const char* call) { LibraryFailed(HashName(state_->kind), Cause(lib, call)); };
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (lib.EVP_DigestInit_ex(state_->ctx, state_->md, nullptr) != 1) failed("EVP_DigestInit_ex");
    if (lib.EVP_DigestUpdate(state_->ctx, a, aLength) != 1) failed("EVP_DigestUpdate");
    if (bLength != 0 && lib.EVP_DigestUpdate(state_->ctx, b, bLength) != 1) failed("EVP_DigestUpdate");
    if (lib.EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) failed("EVP_DigestFinal_ex");
    out.assign(digest, digest + length);
}

struct AesCipher::State {
    Functions lib;
    EVP_CIPHER_CTX* ctx;
};

AesCipher::AesCipher() {
    const Functions& lib = Lib();
    state_ = std::make_unique<State>(State{lib, lib.EVP_CIPHER_CTX_new()});
    if (state_->ctx == nullptr) throw std::bad_alloc();
}

AesCipher::~AesCipher() { state_->lib.EVP_CIPHER_CTX_free(state_->ctx); }

void AesCipher::Run(AesVariant variant, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                    std::uint8_t* data, std::size_t size) {
    const Functions& lib = state_->lib;
    const auto failed = [&](const char* call) { LibraryFailed(AesName(variant, encrypt), Cause(lib, call)); };
    const EVP_CIPHER* cipher = Cipher(lib, variant);
    if (cipher == nullptr) LibraryFailed(AesName(variant, encrypt), "no such key size");
    if (size > static_cast<std::size_t>(INT_MAX)) LibraryFailed(AesName(variant, encrypt), "more than INT_MAX bytes");
    int out = 0;
    if (lib.EVP_CipherInit_ex(state_->ctx, cipher, nullptr, key, variant.mode == AesMode::Cbc ? iv : nullptr,
                              encrypt ? 1 : 0) != 1)
        failed("EVP_CipherInit_ex");
    if (lib.EVP_CIPHER_CTX_set_padding(state_->ctx, 0) != 1) failed("EVP_CIPHER_CTX_set_padding");
    if (lib.EVP_CipherUpdate(state_->ctx, data, &out, data, static_cast<int>(size)) != 1) failed("EVP_CipherUpdate");
    if (static_cast<std::size_t>(out) != size)
        LibraryFailed(AesName(variant, encrypt), "EVP_CipherUpdate gave " + std::to_string(out) + " of " +
                                                     std::to_string(size) + " bytes");
}

}  // namespace pelmora::jet::crypto
