#include <openssl/evp.h>

#include <climits>
#include <new>

#include "db/jet/Crypto.h"

namespace pelmora::jet::crypto {

namespace {

const EVP_MD* Md(HashKind kind) {
    switch (kind) {
    case HashKind::Sha1: return EVP_sha1();
    case HashKind::Sha256: return EVP_sha256();
    case HashKind::Sha384: return EVP_sha384();
    case HashKind::Sha512: return EVP_sha512();
    }
    return nullptr;
}

const EVP_CIPHER* Cipher(AesVariant variant) {
    const bool cbc = variant.mode == AesMode::Cbc;
    switch (variant.keyBits) {
    case 128: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 192: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 256: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

}  // namespace

struct Hasher::State {
    const EVP_MD* md;
    EVP_MD_CTX* ctx;
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>(State{Md(kind), EVP_MD_CTX_new()})) {
    if (state_->ctx == nullptr) throw std::bad_alloc();
}

Hasher::~Hasher() { EVP_MD_CTX_free(state_->ctx); }

std::size_t Hasher::Size() const { return static_cast<std::size_t>(EVP_MD_get_size(state_->md)); }

bool Hasher::Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                  std::vector<std::uint8_t>& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex(state_->ctx, state_->md, nullptr) != 1 || EVP_DigestUpdate(state_->ctx, a, aLength) != 1 ||
        (bLength != 0 && EVP_DigestUpdate(state_->ctx, b, bLength) != 1) ||
        EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1)
        return false;
    out.assign(digest, digest + length);
    return true;
}

struct AesCipher::State {
    EVP_CIPHER_CTX* ctx;
};

AesCipher::AesCipher() : state_(std::make_unique<State>(State{EVP_CIPHER_CTX_new()})) {
    if (state_->ctx == nullptr) throw std::bad_alloc();
}

AesCipher::~AesCipher() { EVP_CIPHER_CTX_free(state_->ctx); }

bool AesCipher::Run(AesVariant variant, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                    std::uint8_t* data, std::size_t size) {
    const EVP_CIPHER* cipher = Cipher(variant);
    if (cipher == nullptr || size > static_cast<std::size_t>(INT_MAX)) return false;
    int out = 0;
    return EVP_CipherInit_ex(state_->ctx, cipher, nullptr, key, variant.mode == AesMode::Cbc ? iv : nullptr,
                             encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(state_->ctx, 0) == 1 &&
           EVP_CipherUpdate(state_->ctx, data, &out, data, static_cast<int>(size)) == 1 &&
           static_cast<std::size_t>(out) == size;
}

}  // namespace pelmora::jet::crypto
