/*
 * Turns an encryption header and a password into a PageCodec that decrypts and encrypts database
 * pages in place. MakeOfficeCodec reads the version at the start of the header and picks one of
 * three codecs: RC4, AES-ECB, or AES-CBC described by XML. Each codec's constructor does the slow,
 * password-dependent hashing once, decrypts a stored verifier and compares its hash, and throws on
 * a mismatch, so a codec that exists has accepted its password. Decode and Encode then mix the
 * header's key and the page number into that stored secret, which lets pages be handled in any
 * order.
 */
#include "db/jet/OfficeCrypto.h"

#include <algorithm>
#include <array>
#include <new>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "db/jet/Crypto.h"
#include "db/jet/Rc4.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

using Buffer = std::vector<std::uint8_t>;

// Kept apart from WrongPassword so that a caller can tell a scheme that can't be handled from a
// password that doesn't match.
[[noreturn]] void Unsupported(const std::string& what) {
    throw Error(errc::UnsupportedEncryption, "Couldn't decrypt file: " + what + " is not supported.");
}

// Raised when the decrypted verifier doesn't hash to the stored hash. Verifier bytes altered in
// the file end here too, since the comparison can't tell the two cases apart.
[[noreturn]] void WrongPassword() { throw Error(errc::NotValidPassword, "Not a valid password."); }

// Keeps the derived keys off the heap's free lists once they are done with.
struct Secret : Buffer {
    using Buffer::Buffer;
    // Inherited constructors leave out the base's copy constructor, so this one is what lets a
    // Buffer returned by a hash or decrypt call initialise a Secret.
    Secret(const Buffer& other) : Buffer(other) {}
    ~Secret() { std::fill(begin(), end(), std::uint8_t{0}); }
};

// The header's key XOR the page number, as 4 little-endian bytes: what the
// key or IV of each page is derived from.
std::array<std::uint8_t, 4> PageBlock(std::uint32_t encodingKey, std::uint32_t page) {
    // Page 5 with key 0x01020304 gives 0x01020301, stored as 01 03 02 01. Page 0 gives the key
    // itself.
    const std::uint32_t v = encodingKey ^ page;
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The password as UTF-16LE without a length or terminator, the form in which it is hashed: "A"
// becomes 41 00. An empty password gives an empty buffer, and the hash then covers the salt alone.
Buffer PasswordBytes(const std::string& password) {
    std::u16string units = Utf8ToUtf16(password);
    // The limit counts UTF-16 units, not characters, so a character outside the basic plane uses
    // up two of the 255.
    if (units.size() > 255) units.resize(255);  // Office's limit
    Buffer bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

using crypto::AesMode;
using crypto::AesVariant;
using crypto::HashKind;

// Hash helper bound to one algorithm for its lifetime. Its hashing methods are not const, which is
// why the codecs hold it as mutable or through a pointer to use it from their const page methods.
class Digest {
public:
    explicit Digest(HashKind kind) : hasher_(kind) {}

    std::size_t Size() const { return hasher_.Size(); }

    // H(a || b)
    Buffer Hash(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b = nullptr, std::size_t bLength = 0) {
        Buffer out;
        hasher_.Hash(a, aLength, b, bLength, out);
        return out;
    }
    Buffer Hash(const Buffer& a, const Buffer& b) { return Hash(a.data(), a.size(), b.data(), b.size()); }

    // H0 = H(salt || password); Hn = H(LE32(n-1) || Hn-1).
    Buffer Iterated(const Buffer& salt, const Buffer& password, std::uint32_t iterations) {
        // With zero iterations this first hash is the result, which the AES variant without rounds
        // depends on.
        Buffer hash = Hash(salt, password);
        for (std::uint32_t n = 0; n < iterations; ++n) {
            // The counter starts at 0 and goes in front of the previous hash. Both the byte order
            // and the position are part of the derivation, so changing either gives other keys for
            // the same password.
            const std::uint8_t counter[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            // Hash writes to a new buffer before the assignment, so the old hash can be its input
            // without being overwritten midway.
            hash = Hash(counter, sizeof counter, hash.data(), hash.size());
        }
        return hash;
    }

private:
    crypto::Hasher hasher_;
};

// Truncates or pads with `fill` to `length` bytes.
Buffer FixLength(Buffer bytes, std::size_t length, std::uint8_t fill) {
    // A 20-byte SHA-1 result asked for as a 32-byte key gains 12 fill bytes; asked for as a
    // 16-byte IV it loses its last 4.
    bytes.resize(length, fill);
    return bytes;
}

class Cipher {
public:
    // In place over whole blocks, no padding.
    void Run(AesVariant cipher, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data,
             std::size_t size) {
        // With no padding the output is as long as the input, so a page must be a multiple of 16
        // bytes: 4096 is accepted, 4100 is rejected before any byte changes.
        if (size % 16 != 0 || size > static_cast<std::size_t>(INT32_MAX)) Damaged(kNoPage, "encryption: data not in whole blocks");
        aes_.Run(cipher, encrypt, key, iv, data, size);
    }

private:
    crypto::AesCipher aes_;
};

// The single gate for AES key sizes: a size read from a header has to pass here before it can
// become a cipher variant.
AesVariant Aes(AesMode mode, std::size_t keyBits) {
    if (keyBits != 128 && keyBits != 192 && keyBits != 256)
        Unsupported("an AES key of " + std::to_string(keyBits) + " bits");
    return {mode, keyBits};
}

AesVariant AesCbc(std::size_t keyBits) { return Aes(AesMode::Cbc, keyBits); }

AesVariant AesEcb(std::size_t keyBits) { return Aes(AesMode::Ecb, keyBits); }

// ---- Standard (CryptoAPI) encryption: a binary header and verifier ----

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagExternal = 0x10;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kAlgAes128 = 0x660E;
constexpr std::uint32_t kAlgAes192 = 0x660F;
constexpr std::uint32_t kAlgAes256 = 0x6610;
constexpr std::uint32_t kHashSha1 = 0x8004;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kVerifierSize = 16;

enum class StandardCipher { Rc4, Aes };

// Fields of the binary header copied into owned buffers, so the codecs don't depend on the input
// bytes. The verifier and its hash stay encrypted until a codec constructor works on copies of
// them.
struct StandardHeader {
    StandardCipher cipher;
    std::size_t keyBits;
    Buffer salt;
    Buffer verifier;       // encrypted
    std::uint32_t verifierHashSize;
    Buffer verifierHash;   // encrypted
};

// `at` points at the header's size field (after version and flags).
StandardHeader ReadStandardHeader(Bytes info, std::size_t at) {
    StandardHeader header{};
    const std::size_t headerSize = info.U32(at);
    // The declared header size bounds this slice, and the offsets below are relative to it: flags
    // at 0, algorithm at 8, hash at 12, key size at 16, provider name from 32.
    const Bytes fields = info.Slice(at + 4, headerSize);
    const std::uint32_t flags = fields.U32(0);
    const std::uint32_t algorithm = fields.U32(8);
    const std::uint32_t hash = fields.U32(12);
    std::uint32_t keyBits = fields.U32(16);
    if (flags & kFlagExternal) Unsupported("encryption by an external provider");
    if (hash != 0 && hash != kHashSha1) Unsupported("this hash algorithm");
    switch (algorithm) {
    // Algorithm 0 leaves the choice to the flags, so the AES flag alone decides between the two
    // ciphers.
    case 0: header.cipher = (flags & kFlagAes) ? StandardCipher::Aes : StandardCipher::Rc4; break;
    case kAlgRc4: header.cipher = StandardCipher::Rc4; break;
    case kAlgAes128:
    case kAlgAes192:
    case kAlgAes256: header.cipher = StandardCipher::Aes; break;
    default: Unsupported("this encryption algorithm");
    }
    if (keyBits == 0) {
        if (header.cipher == StandardCipher::Aes) {
            // Algorithm 0 with the AES flag also lands on 128 here. A key size that the header
            // does state is kept as it is and meets the check in Aes later.
            keyBits = algorithm == kAlgAes256 ? 256 : algorithm == kAlgAes192 ? 192 : 128;
        } else {
            // The provider's default: 40 bits for the base provider (or none named), else 128.
            std::string provider;
            // The name is UTF-16 and ends at a zero unit or at the end of the header. ASCII
            // letters are lowered so that the search for " base " ignores case, and other
            // characters become '?', which can't match it.
            for (std::size_t n = 32; n + 1 < fields.size(); n += 2) {
                const std::uint16_t unit = fields.U16(n);
                if (unit == 0) break;
                provider.push_back(unit < 0x80 ? static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit + 32 : unit) : '?');
            }
            keyBits = provider.empty() || provider.find(" base ") != std::string::npos ? 40 : 128;
        }
    }
    // RC4 sizes are checked here because they never pass through Aes. Whole bytes are required
    // since the codec stores the size divided by 8.
    if (header.cipher == StandardCipher::Rc4 && (keyBits < 40 || keyBits > 512 || keyBits % 8 != 0))
        Unsupported("an RC4 key of " + std::to_string(keyBits) + " bits");
    header.keyBits = keyBits;

    // From here `at` marks the verifier part: salt size at +0, salt at +4, verifier at +20, hash
    // size at +36 and encrypted hash at +40.
    at += 4 + headerSize;
    Require(info.U32(at) == kSaltSize, 0, "encryption header: salt of the wrong size");
    const Bytes salt = info.Slice(at + 4, kSaltSize);
    const Bytes verifier = info.Slice(at + 4 + kSaltSize, kVerifierSize);
    header.verifierHashSize = info.U32(at + 4 + kSaltSize + kVerifierSize);
    Require(header.verifierHashSize == 20, 0, "encryption header: verifier hash of the wrong size");  // SHA-1
    // AES works in 16-byte blocks, so the 20-byte SHA-1 hash is stored as 32 bytes. RC4 is a
    // stream cipher and keeps it at 20.
    const std::size_t hashLength = header.cipher == StandardCipher::Aes ? 32 : 20;
    const Bytes verifierHash = info.Slice(at + 8 + kSaltSize + kVerifierSize, hashLength);
    header.salt.assign(salt.data(), salt.data() + salt.size());
    header.verifier.assign(verifier.data(), verifier.data() + verifier.size());
    header.verifierHash.assign(verifierHash.data(), verifierHash.data() + verifierHash.size());
    return header;
}

// RC4 CryptoAPI: the page key is SHA-1(H0 || block), cut to the key size.
class Rc4CryptoApiCodec final : public PageCodec {
public:
    Rc4CryptoApiCodec(const StandardHeader& header, std::uint32_t encodingKey, const Buffer& password)
        : encodingKey_(encodingKey), keyBytes_(header.keyBits / 8), sha1_(HashKind::Sha1) {
        base_ = sha1_.Hash(header.salt, password);
        // The verifier uses a block of four zero bytes, not PageBlock of page 0, so the header's
        // encoding key plays no part in the password check.
        const std::uint8_t zero[4] = {};
        Rc4 stream = Stream(zero);
        Buffer verifier = header.verifier;
        Buffer hash = header.verifierHash;
        // One stream covers both values: the verifier takes its first 16 bytes and the hash the
        // next 20. Swapping the calls, or starting a new stream for the hash, would make the right
        // password fail.
        stream.Apply(verifier.data(), verifier.size());
        stream.Apply(hash.data(), hash.size());
        const Buffer expected = sha1_.Hash(verifier.data(), verifier.size());
        if (std::memcmp(expected.data(), hash.data(), header.verifierHashSize) != 0) WrongPassword();
    }
    void Decode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override {
        // The array from PageBlock is a temporary that lives until the end of this statement, long
        // enough for Stream to read it.
        Stream(PageBlock(encodingKey_, page).data()).Apply(data, size);
    }
    // RC4 XORs the data with a key stream, and the stream starts afresh for each call, so the same
    // operation undoes itself.
    void Encode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Decode(page, data, size); }

private:
    Rc4 Stream(const std::uint8_t* block) const {
        Secret key = sha1_.Hash(base_.data(), base_.size(), block, 4);
        // A 128-bit key keeps the first 16 of the 20 hash bytes. A 40-bit key keeps 5 and then
        // gets 11 zero bytes below.
        key.resize(keyBytes_);
        // A 40-bit key is used as 128 bits with the rest zero.
        if (keyBytes_ == 5) key.resize(16, 0);
        return Rc4(key.data(), key.size());
    }

    std::uint32_t encodingKey_;
    std::size_t keyBytes_;
    mutable Digest sha1_;
    Secret base_;
};

// Standard AES: 50,000 SHA-1 rounds (none in the non-standard variant),
// then per page a key from SHA-1(Hn || block) stretched through the 0x36 and
// 0x5C pads; each page is AES-ECB.
class StandardAesCodec final : public PageCodec {
public:
    StandardAesCodec(const StandardHeader& header, std::uint32_t encodingKey, const Buffer& password,
                     std::uint32_t iterations)
        : encodingKey_(encodingKey), keyBits_(header.keyBits), sha1_(HashKind::Sha1) {
        // The costly step, done once here. Page calls reuse the result and add only the three
        // hashes made in Key.
        iterated_ = sha1_.Iterated(header.salt, password, iterations);
        const std::uint8_t zero[4] = {};
        const Secret key = Key(zero);
        Buffer verifier = header.verifier;
        Buffer hash = header.verifierHash;
        cipher_.Run(AesEcb(keyBits_), false, key.data(), nullptr, verifier.data(), verifier.size());
        cipher_.Run(AesEcb(keyBits_), false, key.data(), nullptr, hash.data(), hash.size());
        const Buffer expected = sha1_.Hash(verifier.data(), verifier.size());
        // Compares the 20 bytes of the SHA-1 hash; the last 12 of the 32 decrypted bytes are block
        // padding and are ignored.
        if (std::memcmp(expected.data(), hash.data(), header.verifierHashSize) != 0) WrongPassword();
    }
    void Decode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Run(page, data, size, false); }
    void Encode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Run(page, data, size, true); }

private:
    // ECB takes no IV, hence the null pointer. Pages differ because each gets its own key, while
    // equal 16-byte blocks within one page encrypt alike.
    void Run(std::uint32_t page, std::uint8_t* data, std::size_t size, bool encrypt) const {
        const Secret key = Key(PageBlock(encodingKey_, page).data());
        cipher_.Run(AesEcb(keyBits_), encrypt, key.data(), nullptr, data, size);
    }
    Secret Key(const std::uint8_t* block) const {
        const Buffer final = sha1_.Hash(iterated_.data(), iterated_.size(), block, 4);
        std::uint8_t pad[64];
        Secret key;
        for (std::uint8_t fill : {std::uint8_t{0x36}, std::uint8_t{0x5C}}) {
            std::memset(pad, fill, sizeof pad);
            // Only the first 20 pad bytes are XORed with the hash; the other 44 keep the fill
            // value.
            for (std::size_t n = 0; n < final.size(); ++n) pad[n] ^= final[n];
            const Buffer part = sha1_.Hash(pad, sizeof pad);
            key.insert(key.end(), part.begin(), part.end());
        }
        // The two passes give 40 bytes, enough for the 32 of a 256-bit key. A 128-bit key comes
        // wholly from the 0x36 pass, so the order of the fills matters.
        key.resize(keyBits_ / 8);
        return key;
    }

    std::uint32_t encodingKey_;
    std::size_t keyBits_;
    mutable Digest sha1_;
    mutable Cipher cipher_;
    Secret iterated_;
};

// ---- Agile encryption: an XML descriptor ----

// The value of attribute `name` of the first element whose local name is
// `element`, searched from `from`; empty when there is none.
std::string_view Attribute(std::string_view xml, std::string_view element, std::string_view name,
                           std::size_t from = 0) {
    for (std::size_t at = xml.find('<', from); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        std::size_t nameEnd = at + 1;
        while (nameEnd < xml.size() && xml[nameEnd] != ' ' && xml[nameEnd] != '>' && xml[nameEnd] != '/') ++nameEnd;
        std::string_view tag = xml.substr(at + 1, nameEnd - at - 1);
        const std::size_t colon = tag.find(':');
        // The prefix goes, so "p:encryptedKey" matches "encryptedKey". A closing tag gives an
        // empty name, because the scan stops at its slash, and so matches no element.
        if (colon != std::string_view::npos) tag = tag.substr(colon + 1);
        if (tag != element) continue;
        const std::size_t close = xml.find('>', nameEnd);
        const std::string_view attributes = xml.substr(nameEnd, close == std::string_view::npos ? xml.npos : close - nameEnd);
        for (std::size_t n = 0; n < attributes.size();) {
            const std::size_t eq = attributes.find('=', n);
            if (eq == std::string_view::npos || eq + 1 >= attributes.size()) break;
            // The key starts after the last white space before '=', so line breaks between
            // attributes are fine.
            std::size_t keyStart = attributes.find_last_of(" \t\r\n", eq);
            keyStart = keyStart == std::string_view::npos ? n : keyStart + 1;
            const char quote = attributes[eq + 1];
            if (quote != '"' && quote != '\'') break;
            const std::size_t end = attributes.find(quote, eq + 2);
            if (end == std::string_view::npos) break;
            if (attributes.substr(keyStart, eq - keyStart) == name) return attributes.substr(eq + 2, end - eq - 2);
            n = end + 1;
        }
        // The search ends at the first matching element. An attribute missing there counts as
        // absent even if a later element of the same name has it.
        return {};
    }
    return {};
}

std::uint32_t Number(std::string_view text) {
    // Nine digits reach at most 999999999, which fits 32 bits, so the loop can't overflow. A
    // missing attribute arrives as empty text and is rejected here.
    Require(!text.empty() && text.size() <= 9, 0, "encryption header: number too long or empty");
    std::uint32_t value = 0;
    for (char c : text) {
        Require(c >= '0' && c <= '9', 0, "encryption header: number with a non-digit");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict decoding: white space, stray characters and '=' anywhere but at the end are refused.
// "TWE=" gives the values 19, 22, 4 and 0, the group 0x4D6100, and after dropping one padding byte
// 4D 61.
Buffer Base64(std::string_view text) {
    Require(!text.empty() && text.size() % 4 == 0 && text.size() < 4096, 0, "encryption header: base64 value of a wrong length");
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    Buffer out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // '=' counts as zero bits only in the last group's padding positions. Elsewhere it
            // goes to Base64Value, which returns -1.
            const bool pad = c == '=' && i + 4 == text.size() && j >= 4 - padding;
            const int value = pad ? 0 : Base64Value(c);
            Require(value >= 0, 0, "encryption header: base64 value that does not decode");
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    out.resize(out.size() - padding);
    return out;
}

HashKind HashNamed(std::string_view name) {
    if (name == "SHA1" || name == "SHA-1") return HashKind::Sha1;
    if (name == "SHA256") return HashKind::Sha256;
    if (name == "SHA384") return HashKind::Sha384;
    if (name == "SHA512") return HashKind::Sha512;
    Unsupported("the hash algorithm '" + std::string(name) + "'");
}

// Settings of one XML element. The codec reads two sets, one for the pages and one for unwrapping
// the file key, and their hashes and key sizes may differ.
struct AgileParameters {
    HashKind hash;
    std::size_t keyBits;
    std::size_t blockSize;
    std::size_t hashSize;
    Buffer salt;
};

AgileParameters ReadParameters(std::string_view xml, std::string_view element, std::size_t from) {
    AgileParameters p{};
    if (Attribute(xml, element, "cipherAlgorithm", from) != "AES")
        Unsupported("the cipher '" + std::string(Attribute(xml, element, "cipherAlgorithm", from)) + "'");
    if (Attribute(xml, element, "cipherChaining", from) != "ChainingModeCBC")
        Unsupported("the chaining mode '" + std::string(Attribute(xml, element, "cipherChaining", from)) + "'");
    p.hash = HashNamed(Attribute(xml, element, "hashAlgorithm", from));
    p.keyBits = Number(Attribute(xml, element, "keyBits", from));
    // Called only for its check: the result is dropped, but a key size AES doesn't have throws
    // here, before it is used to size a key.
    AesCbc(p.keyBits);
    p.blockSize = Number(Attribute(xml, element, "blockSize", from));
    Require(p.blockSize == 16, 0, "encryption header: block size other than 16");
    p.hashSize = Number(Attribute(xml, element, "hashSize", from));
    // Tying the declared size to the real one lets the constructor use hashSize as the length of
    // its memcmp without reading past the computed hash.
    Require(p.hashSize == Digest(p.hash).Size(), 0, "encryption header: hash size does not match the hash");
    p.salt = Base64(Attribute(xml, element, "saltValue", from));
    Require(p.salt.size() >= 1 && p.salt.size() <= 64, 0, "encryption header: salt of the wrong size");
    return p;
}

constexpr std::uint8_t kVerifierInputBlock[] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr std::uint8_t kVerifierValueBlock[] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr std::uint8_t kKeyValueBlock[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
// Bounds the hashing a header can ask for, since each spin costs one hash before the password can
// be checked.
constexpr std::uint32_t kMaxSpinCount = 10000000;
constexpr char kPasswordEncryptor[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// Agile: the file key is decrypted with a key derived from the password;
// each page is AES-CBC under that key with IV = H(salt || block).
class AgileCodec final : public PageCodec {
public:
    AgileCodec(Bytes info, std::uint32_t encodingKey, const Buffer& password) : encodingKey_(encodingKey) {
        Require(info.U32(4) == 0x40, 0, "encryption header: reserved field not 0x40");
        const Bytes body = info.Slice(8, info.size() - 8);
        const std::string_view xml(reinterpret_cast<const char*>(body.data()), body.size());

        // Exactly one key encryptor, and that one the password's.
        const std::size_t encryptors = xml.find("<keyEncryptors");
        Require(encryptors != std::string_view::npos, 0, "encryption header: no key encryptors");
        const std::string_view uri = Attribute(xml, "keyEncryptor", "uri", encryptors);
        Require(!uri.empty(), 0, "encryption header: key encryptor without a uri");
        if (uri != kPasswordEncryptor) Unsupported("a key encryptor other than the password ('" + std::string(uri) + "')");
        // The trailing space keeps this from matching the plural container element.
        const std::size_t first = xml.find("<keyEncryptor ", encryptors);
        if (xml.find("<keyEncryptor ", first + 1) != std::string_view::npos)
            Unsupported("more than one key encryptor");

        // keyData describes how pages are encrypted, encryptedKey how the password protects the
        // file key. Only the first set is kept after construction.
        data_ = ReadParameters(xml, "keyData", 0);
        const AgileParameters key = ReadParameters(xml, "encryptedKey", first);
        const std::uint32_t spinCount = Number(Attribute(xml, "encryptedKey", "spinCount", first));
        Require(spinCount <= kMaxSpinCount, 0, "encryption header: spin count too large");
        const Buffer hashInput = Base64(Attribute(xml, "encryptedKey", "encryptedVerifierHashInput", first));
        const Buffer hashValue = Base64(Attribute(xml, "encryptedKey", "encryptedVerifierHashValue", first));
        const Buffer keyValue = Base64(Attribute(xml, "encryptedKey", "encryptedKeyValue", first));
        // Decryption keeps lengths, so these minimums ensure that the comparison and the final key
        // are filled with decrypted bytes.
        Require(hashValue.size() >= key.hashSize && keyValue.size() >= data_.keyBits / 8, 0,
                "encryption header: encrypted key or hash too short");

        Digest digest(key.hash);
        const Secret iterated = digest.Iterated(key.salt, password, spinCount);
        const Buffer iv = FixLength(key.salt, key.blockSize, 0x36);
        // Each value gets its own key, as the 8-byte block is hashed after the iterated password
        // hash, while the IV is the same for all three. `value` is taken by copy, decrypted in
        // place and returned.
        const auto decrypt = [&](const std::uint8_t (&block)[8], Buffer value) {
            const Secret derived = FixLength(digest.Hash(iterated.data(), iterated.size(), block, sizeof block),
                                             key.keyBits / 8, 0x36);
            cipher_.Run(AesCbc(key.keyBits), false, derived.data(), iv.data(), value.data(), value.size());
            return value;
        };
        Buffer verifier = decrypt(kVerifierInputBlock, hashInput);
        // The verifier input has the salt's length, and whatever follows is block padding that
        // must stay out of the hash. With a 20-byte salt, 20 of 32 decrypted bytes are hashed.
        verifier.resize(std::min(verifier.size(), key.salt.size()));
        const Buffer expected = digest.Hash(verifier.data(), verifier.size());
        const Buffer stored = decrypt(kVerifierValueBlock, hashValue);
        if (std::memcmp(expected.data(), stored.data(), key.hashSize) != 0) WrongPassword();
        // Unwrapped only after the password check, as a wrong password would give a key of
        // plausible length but useless content.
        key_ = decrypt(kKeyValueBlock, keyValue);
        key_.resize(data_.keyBits / 8);
        cipherType_ = AesCbc(data_.keyBits);
        // Created late because the page hash is known only once the XML is read, and Digest has no
        // default constructor. The pointer also lets the const Run call its non-const Hash.
        pageDigest_ = std::make_unique<Digest>(data_.hash);
    }
    void Decode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Run(page, data, size, false); }
    void Encode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Run(page, data, size, true); }

private:
    void Run(std::uint32_t page, std::uint8_t* data, std::size_t size, bool encrypt) const {
        const auto block = PageBlock(encodingKey_, page);
        // The key is the same for all pages, so the IV alone sets them apart. A 64-byte SHA-512
        // result is cut to its first 16 bytes.
        const Buffer iv = FixLength(pageDigest_->Hash(data_.salt.data(), data_.salt.size(), block.data(), block.size()),
                                    data_.blockSize, 0x36);
        cipher_.Run(cipherType_, encrypt, key_.data(), iv.data(), data, size);
    }

    std::uint32_t encodingKey_;
    AgileParameters data_;
    Secret key_;
    AesVariant cipherType_{};
    std::unique_ptr<Digest> pageDigest_;
    mutable Cipher cipher_;
};

}  // namespace

// The header opens with two 16-bit version numbers. Errors come out as exceptions, from here or
// from the codec constructors, so the returned pointer is never null.
std::unique_ptr<PageCodec> MakeOfficeCodec(Bytes info, std::uint32_t encodingKey, const std::string& password) {
    const std::uint16_t major = info.U16(0);
    const std::uint16_t minor = info.U16(2);
    const Buffer passwordBytes = PasswordBytes(password);

    if (major == 4 && minor == 4) return std::make_unique<AgileCodec>(info, encodingKey, passwordBytes);
    if ((major == 3 || major == 4) && minor == 3) Unsupported("extensible encryption");
    if (major == 1 && minor == 1) Unsupported("Office binary RC4 encryption");
    if (major >= 2 && major <= 4 && minor == 2) {
        const std::uint32_t flags = info.U32(4);
        if ((flags & kFlagCryptoApi) == 0) Unsupported("this standard encryption variant");
        // Offset 8 skips the version and flags. The reader takes the flags inside the header
        // itself, while the choice of rounds below uses the ones at offset 4.
        const StandardHeader header = ReadStandardHeader(info, 8);
        if (header.cipher == StandardCipher::Rc4) return std::make_unique<Rc4CryptoApiCodec>(header, encodingKey, passwordBytes);
        // AES named by the algorithm but not by the flags: the non-standard
        // variant, which derives its keys without the 50,000 rounds.
        const std::uint32_t rounds = (flags & kFlagAes) ? 50000 : 0;
        return std::make_unique<StandardAesCodec>(header, encodingKey, passwordBytes, rounds);
    }
    Unsupported("encryption version " + std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace pelmora::jet
