// The Windows build's hashes and AES: the system's CNG provider (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "db/jet/Crypto.h"
#include "platform/win32/WinError.h"

namespace pelmora::jet::crypto {

namespace {

constexpr std::size_t kMaxLength = 0xFFFFFFFFu;  // the calls take a ULONG length

// Errors and warnings have the top bit set, so they are negative as a signed NTSTATUS: 0xC0000001
// fails, 0 passes.
bool Ok(NTSTATUS status) { return status >= 0; }

// The failed call, its status and the system's text for it.
std::string Cause(const char* call, NTSTATUS status) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(status));
    // The message texts for NTSTATUS codes are in ntdll.dll, hence its module handle here.
    const std::string text = platform::win32::SystemText(static_cast<DWORD>(status), GetModuleHandleW(L"ntdll.dll"));
    return std::string(call) + " returned NTSTATUS " + number + (text.empty() ? "" : ": " + text);
}

const wchar_t* AlgorithmName(HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case HashKind::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case HashKind::Sha384: return BCRYPT_SHA384_ALGORITHM;
    case HashKind::Sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return BCRYPT_SHA1_ALGORITHM;
}

// Hash sizes its output by this, and BCryptFinishHash accepts only the algorithm's exact digest
// length, so the numbers must agree with AlgorithmName.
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

// A null algorithm means that opening failed, and opened then holds the status that Hash reports.
struct Hasher::State {
    HashKind kind;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS opened = 0;  // what opening the algorithm gave
};

// A provider that can't be opened raises nothing here; the error comes from the first Hash, while
// Size works regardless.
Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
    state_->kind = kind;
    state_->opened = BCryptOpenAlgorithmProvider(&state_->algorithm, AlgorithmName(kind), nullptr, 0);
    if (!Ok(state_->opened)) state_->algorithm = nullptr;  // every Hash then fails
}

Hasher::~Hasher() {
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

std::size_t Hasher::Size() const { return DigestSize(state_->kind); }

// Each call makes its own hash object from the shared algorithm handle, so nothing carries over
// from one Hash to the next.
void Hasher::Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                  std::vector<std::uint8_t>& out) {
    // Named only when it fails: this runs for every spin of a password's key.
    const auto failed = [&](std::string cause) { LibraryFailed(HashName(state_->kind), std::move(cause)); };
    if (!state_->algorithm) failed(Cause("BCryptOpenAlgorithmProvider", state_->opened));
    // Must come before the casts to ULONG below, which would cut a longer length short:
    // 0x100000001 would become 1.
    if (aLength > kMaxLength || bLength > kMaxLength) failed("more than a ULONG of bytes");
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (const NTSTATUS status = BCryptCreateHash(state_->algorithm, &hash, nullptr, 0, nullptr, 0, 0); !Ok(status))
        failed(Cause("BCryptCreateHash", status));
    out.resize(Size());
    // Follows the step that status belongs to, so that the error at the end names the right call.
    const char* call = "BCryptHashData";
    NTSTATUS status = BCryptHashData(hash, const_cast<PUCHAR>(a), static_cast<ULONG>(aLength), 0);
    if (Ok(status) && bLength != 0) status = BCryptHashData(hash, const_cast<PUCHAR>(b), static_cast<ULONG>(bLength), 0);
    if (Ok(status)) {
        call = "BCryptFinishHash";
        status = BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0);
    }
    // Released before the status is examined, because failed throws and would skip it.
    BCryptDestroyHash(hash);
    if (!Ok(status)) failed(Cause(call, status));
}

// The chaining mode is a property of the algorithm handle, so each mode has a handle set up once
// instead of being switched on every Run.
struct AesCipher::State {
    BCRYPT_ALG_HANDLE cbc = nullptr;
    BCRYPT_ALG_HANDLE ecb = nullptr;
    // Why a handle is missing: the call that failed and its status.
    std::string cbcFailure, ecbFailure;
};

AesCipher::AesCipher() : state_(std::make_unique<State>()) {
    // Each tuple points into the state, so one loop body fills in either mode. A failure is only
    // recorded: the other mode stays usable, and Run raises the error when the missing one is
    // asked for.
    for (auto [handle, mode, failure] : {std::tuple{&state_->cbc, BCRYPT_CHAIN_MODE_CBC, &state_->cbcFailure},
                                         std::tuple{&state_->ecb, BCRYPT_CHAIN_MODE_ECB, &state_->ecbFailure}}) {
        if (const NTSTATUS status = BCryptOpenAlgorithmProvider(handle, BCRYPT_AES_ALGORITHM, nullptr, 0); !Ok(status)) {
            *handle = nullptr;
            *failure = Cause("BCryptOpenAlgorithmProvider", status);
            continue;
        }
        // The length is in bytes and includes the terminator: ChainingModeCBC has 15 characters,
        // so 16 * 2 = 32.
        const auto length = static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t));
        if (const NTSTATUS status = BCryptSetProperty(*handle, BCRYPT_CHAINING_MODE,
                                                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)), length, 0);
            !Ok(status)) {
            // Without its chaining mode the handle must not be used, so it is closed here; the
            // null then makes Run refuse it and the destructor pass over it.
            BCryptCloseAlgorithmProvider(*handle, 0);
            *handle = nullptr;
            *failure = Cause("BCryptSetProperty", status);
        }
    }
}

AesCipher::~AesCipher() {
    if (state_->cbc) BCryptCloseAlgorithmProvider(state_->cbc, 0);
    if (state_->ecb) BCryptCloseAlgorithmProvider(state_->ecb, 0);
}

// Expands the key anew on each call and keeps no chaining state, so every CBC call starts from the
// iv it is given. The argument checks come before the key handle exists, so they can throw with
// nothing to release.
void AesCipher::Run(AesVariant variant, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                    std::uint8_t* data, std::size_t size) {
    // Named only when it fails: this runs for every page decoded.
    const auto failed = [&](std::string cause) { LibraryFailed(AesName(variant, encrypt), std::move(cause)); };
    if (variant.keyBits != 128 && variant.keyBits != 192 && variant.keyBits != 256) failed("no such key size");
    if (size > kMaxLength) failed("more than a ULONG of bytes");
    const bool cbc = variant.mode == AesMode::Cbc;
    BCRYPT_ALG_HANDLE algorithm = cbc ? state_->cbc : state_->ecb;
    if (!algorithm) failed(cbc ? state_->cbcFailure : state_->ecbFailure);
    BCRYPT_KEY_HANDLE keyHandle = nullptr;
    // Reads keyBits / 8 bytes from key, 16 for AES-128, so the caller's buffer must hold at least
    // that many.
    if (const NTSTATUS status = BCryptGenerateSymmetricKey(algorithm, &keyHandle, nullptr, 0, const_cast<PUCHAR>(key),
                                                           static_cast<ULONG>(variant.keyBits / 8), 0);
        !Ok(status))
        failed(Cause("BCryptGenerateSymmetricKey", status));
    // The call updates the IV it is given; the caller's stays as it was.
    UCHAR chain[16];
    // CBC needs 16 readable bytes at iv; for ECB it is never read and may be null.
    if (cbc) std::memcpy(chain, iv, sizeof chain);
    ULONG done = 0;
    // Input and output are the same buffer. With flags 0 there is no padding, so CNG refuses a
    // size that isn't a multiple of the 16-byte block, and the output is as long as the input.
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(keyHandle, data, static_cast<ULONG>(size), nullptr, cbc ? chain : nullptr,
                                cbc ? sizeof chain : 0, data, static_cast<ULONG>(size), &done, 0)
                : BCryptDecrypt(keyHandle, data, static_cast<ULONG>(size), nullptr, cbc ? chain : nullptr,
                                cbc ? sizeof chain : 0, data, static_cast<ULONG>(size), &done, 0);
    // Destroyed ahead of both checks below, since either may throw.
    BCryptDestroyKey(keyHandle);
    if (!Ok(status)) failed(Cause(encrypt ? "BCryptEncrypt" : "BCryptDecrypt", status));
    // A short count is an error even when the call reports success; data may already have been
    // overwritten by then.
    if (done != size)
        failed(std::string(encrypt ? "BCryptEncrypt" : "BCryptDecrypt") + " gave " + std::to_string(done) +
                                " of " + std::to_string(size) + " bytes");
}

}  // namespace pelmora::jet::crypto
