#include "db/jet/Header.h"

#include <cmath>
#include <cstring>

#include "db/jet/CodePage.h"
#include "db/jet/Rc4.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

constexpr std::size_t kSignatureLength = 20;
constexpr std::uint8_t kJetMagic[kSignatureLength] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                                      'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
constexpr std::uint8_t kAceMagic[kSignatureLength] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                                      'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::size_t kMaskedStart = 0x18;
constexpr std::uint8_t kHeaderKey[] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::size_t kCodePageOffset = 0x3C;
// This offset and those of the password and date count from the start of the page, not from
// kMaskedStart.
constexpr std::size_t kEncodingKeyOffset = 0x3E;
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kPlainPasswordLength = 20;
constexpr std::size_t kMaskedPasswordLength = 40;
constexpr std::size_t kCreationDateOffset = 0x72;
// Outside the masked part: a 2-byte length, then the encryption header.
constexpr std::size_t kEncryptionInfoOffset = 0x299;

}  // namespace

Header ParseHeader(Bytes page0) {
    Require(page0.size() >= kHeaderBytes, 0, "header: shorter than a header");
    const bool jetSignature = std::memcmp(page0.data(), kJetMagic, kSignatureLength) == 0;
    const bool aceSignature = std::memcmp(page0.data(), kAceMagic, kSignatureLength) == 0;
    Require(jetSignature || aceSignature, 0, "header: no Jet signature");

    Header header;
    header.layout = Layout::ForVersionByte(page0.U8(kVersionOffset));
    if (header.layout == nullptr)
        Damaged(0, "header: unknown format version " + std::to_string(page0.U8(kVersionOffset)));
    const Layout& layout = *header.layout;
    // The signature names the family; a version byte of the other is damage.
    Require(aceSignature == (layout.protection == PageProtection::OfficeCrypto), 0,
            "header: format version of the other signature");

    std::uint8_t plain[kHeaderBytes];
    std::memcpy(plain, page0.data(), kHeaderBytes);
    Rc4(kHeaderKey, sizeof kHeaderKey).Apply(plain + kMaskedStart, layout.headerMaskLength);
    Bytes fields(plain, kHeaderBytes, 0);

    header.encodingKey = fields.U32(kEncodingKeyOffset);

    header.text = layout.text;
    if (layout.text.codePage != nullptr) {
        // Every Jet 3 file made by Access names its code page; 0 is read
        // as the Western one that such files hold.
        const std::uint16_t number = fields.U16(kCodePageOffset);
        if (number != 0) header.text.codePage = FindCodePage(number);
        if (header.text.codePage == nullptr)
            Damaged(0, "header: text in code page " + std::to_string(number) + ", which is not one read here");
    }

    switch (layout.password) {
    case PasswordScheme::HeaderPlain: {
        std::size_t length = 0;
        while (length < kPlainPasswordLength && fields.U8(kPasswordOffset + length) != 0) ++length;
        DecodeCodePage(*header.text.codePage, fields.Slice(kPasswordOffset, length), header.password);
        break;
    }
    case PasswordScheme::HeaderDateMasked: {
        // The password is also masked with the whole days of the creation date.
        double created;
        std::memcpy(&created, plain + kCreationDateOffset, sizeof created);
        Require(std::isfinite(created) && created > -2147483648.0 && created < 2147483648.0, 0,
                "header: creation date out of range");
        const std::uint32_t days = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
        for (std::size_t n = 0; n < kMaskedPasswordLength; n += 2) {
            std::uint16_t unit = fields.U16(kPasswordOffset + n);
            unit ^= static_cast<std::uint16_t>(days >> (8 * (n % 4)));
            if (unit == 0) break;
            header.password.push_back(static_cast<char16_t>(unit));
        }
        break;
    }
    case PasswordScheme::EncryptionHeader:
        if (header.encodingKey != 0) {
            Require(page0.size() >= kEncryptionInfoOffset + 2, 0, "header: too short for its encryption header");
            const std::size_t length = page0.U16(kEncryptionInfoOffset);
            const Bytes info = page0.Slice(kEncryptionInfoOffset + 2, length);
            header.encryptionInfo.assign(info.data(), info.data() + info.size());
        }
        break;
    }
    return header;
}

Layout FileLayout(const Header& header) {
    Layout layout = *header.layout;
    layout.text = header.text;
    return layout;
}

bool PasswordMatches(const Header& header, const std::string& configured) {
    if (header.password.empty()) return true;
    return Utf16ToUtf8(header.password) == configured;
}

}  // namespace pelmora::jet
