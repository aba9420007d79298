// The Windows build's hashes and AES: the system's CNG provider (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <utility>

#include "db/jet/Crypto.h"

namespace pelmora::jet::crypto {

namespace {

// Computes digests and runs AES through CNG handles that the constructors open and the destructors
// close. A provider that fails to open leaves a null handle instead of raising an error, and Hash
// or Run then returns false. Each call creates its own hash or key object from the stored handle
// and destroys it before returning, so no chaining or digest state carries over from one call to
// the next.
constexpr std::size_t kMaxLength = 0xFFFFFFFFu;  // the calls take a ULONG length

// An NTSTATUS is signed with its top bit set for warnings and errors, so 0xC000000D is negative
// and fails while zero and informational codes pass.
bool Ok(NTSTATUS status) { return status >= 0; }

const wchar_t* AlgorithmName(HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case HashKind::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case HashKind::Sha384: return BCRYPT_SHA384_ALGORITHM;
    case HashKind::Sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return BCRYPT_SHA1_ALGORITHM;
}

// Fixed by the algorithm rather than asked of the provider, so Size() answers even when the
// provider did not open.
std::size_t DigestSize(HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return 20;
    case HashKind::Sha256: return 32;
    case HashKind::Sha384: return 48;
    case HashKind::Sha512: return 64;
    }
    return 0;
}

}  // namespace

struct Hasher::State {
    HashKind kind;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    state_->kind = kind;
    if (!Ok(BCryptOpenAlgorithmProvider(&state_->algorithm, AlgorithmName(kind), nullptr, 0)))
        state_->algorithm = nullptr;  // every Hash then fails
}

Hasher::~Hasher() {
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

std::size_t Hasher::Size() const { return DigestSize(state_->kind); }

bool Hasher::Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                  std::vector<std::uint8_t>& out) {
    // Checked before the casts to ULONG, which would otherwise cut a 64-bit length of 0x100000001
    // down to 1.
    if (!state_->algorithm || aLength > kMaxLength || bLength > kMaxLength) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!Ok(BCryptCreateHash(state_->algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return false;
    out.resize(Size());
    // The && chain stops at the first failing step, yet the hash object is destroyed either way.
    // By then `out` has been resized, so after a failure here its contents mean nothing.
    const bool ok = Ok(BCryptHashData(hash, const_cast<PUCHAR>(a), static_cast<ULONG>(aLength), 0)) &&
                    (bLength == 0 || Ok(BCryptHashData(hash, const_cast<PUCHAR>(b), static_cast<ULONG>(bLength), 0))) &&
                    Ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
    BCryptDestroyHash(hash);
    return ok;
}

struct AesCipher::State {
    BCRYPT_ALG_HANDLE cbc = nullptr;
    BCRYPT_ALG_HANDLE ecb = nullptr;
};

AesCipher::AesCipher() : state_(std::make_unique<State>()) {
    // Chaining is set on the algorithm handle and inherited by the keys made from it, so each mode
    // gets a handle of its own and Run only has to pick one.
    for (auto [handle, mode] :
         {std::pair{&state_->cbc, BCRYPT_CHAIN_MODE_CBC}, std::pair{&state_->ecb, BCRYPT_CHAIN_MODE_ECB}}) {
        if (!Ok(BCryptOpenAlgorithmProvider(handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            *handle = nullptr;
            continue;
        }
        // In bytes, with the terminator: the 15 characters of "ChainingModeCBC" give 16 * 2 = 32.
        const auto length = static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t));
        if (!Ok(BCryptSetProperty(*handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                  length, 0))) {
            // A handle left in the provider's default chaining could encrypt in the wrong mode, so
            // it is dropped.
            BCryptCloseAlgorithmProvider(*handle, 0);
            *handle = nullptr;
        }
    }
}

AesCipher::~AesCipher() {
    if (state_->cbc) BCryptCloseAlgorithmProvider(state_->cbc, 0);
    if (state_->ecb) BCryptCloseAlgorithmProvider(state_->ecb, 0);
}

bool AesCipher::Run(AesVariant variant, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                    std::uint8_t* data, std::size_t size) {
    // The key must supply keyBits / 8 bytes, such as 32 for 256.
    if (variant.keyBits != 128 && variant.keyBits != 192 && variant.keyBits != 256) return false;
    if (size > kMaxLength) return false;
    const bool cbc = variant.mode == AesMode::Cbc;
    BCRYPT_ALG_HANDLE algorithm = cbc ? state_->cbc : state_->ecb;
    if (!algorithm) return false;
    BCRYPT_KEY_HANDLE keyHandle = nullptr;
    if (!Ok(BCryptGenerateSymmetricKey(algorithm, &keyHandle, nullptr, 0, const_cast<PUCHAR>(key),
                                       static_cast<ULONG>(variant.keyBits / 8), 0)))
        return false;
    // The call updates the IV it is given; the caller's stays as it was.
    UCHAR chain[16];
    if (cbc) std::memcpy(chain, iv, sizeof chain);
    ULONG done = 0;
    // Without the padding flag, a size that is not a multiple of 16 makes the call fail.
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(keyHandle, data, static_cast<ULONG>(size), nullptr, cbc ? chain : nullptr,
                                cbc ? sizeof chain : 0, data, static_cast<ULONG>(size), &done, 0)
                : BCryptDecrypt(keyHandle, data, static_cast<ULONG>(size), nullptr, cbc ? chain : nullptr,
                                cbc ? sizeof chain : 0, data, static_cast<ULONG>(size), &done, 0);
    BCryptDestroyKey(keyHandle);
    return Ok(status) && done == size;
}

}  // namespace pelmora::jet::crypto
