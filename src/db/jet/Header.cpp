#include "db/jet/Header.h"

#include <cmath>
#include <cstring>

#include "db/jet/Rc4.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

namespace {

constexpr std::uint8_t kMagic[] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                   ' ',  'J',  'e',  't',  ' ', 'D', 'B', 0x00};
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::size_t kMaskedStart = 0x18;
constexpr std::size_t kMaskedJet3 = 126;
constexpr std::size_t kMaskedJet4 = 128;
constexpr std::uint8_t kHeaderKey[] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::size_t kEncodingKeyOffset = 0x3E;
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kPasswordJet3 = 20;
constexpr std::size_t kPasswordJet4 = 40;
constexpr std::size_t kCreationDateOffset = 0x72;

}  // namespace

Header ParseHeader(Bytes page0) {
    Require(page0.size() >= kHeaderBytes, 0, "header: shorter than a header");
    Require(std::memcmp(page0.data(), kMagic, sizeof kMagic) == 0, 0, "header: no Jet signature");

    Header header;
    switch (page0.U8(kVersionOffset)) {
    case 0: header.version = JetVersion::Jet3; header.pageSize = 2048; break;
    case 1: header.version = JetVersion::Jet4; header.pageSize = 4096; break;
    default: Damaged(0, "header: unknown format version " + std::to_string(page0.U8(kVersionOffset)));
    }
    const bool jet3 = header.version == JetVersion::Jet3;

    std::uint8_t plain[kHeaderBytes];
    std::memcpy(plain, page0.data(), kHeaderBytes);
    Rc4(kHeaderKey, sizeof kHeaderKey).Apply(plain + kMaskedStart, jet3 ? kMaskedJet3 : kMaskedJet4);
    Bytes fields(plain, kHeaderBytes, 0);

    header.encodingKey = fields.U32(kEncodingKeyOffset);

    if (jet3) {
        for (std::size_t n = 0; n < kPasswordJet3; ++n) {
            std::uint8_t c = fields.U8(kPasswordOffset + n);
            if (c == 0) break;
            header.password.push_back(FromCodePage1252(c));
        }
    } else {
        // Jet 4 also masks the password with the whole days of the creation date.
        double created;
        std::memcpy(&created, plain + kCreationDateOffset, sizeof created);
        Require(std::isfinite(created) && created > -2147483648.0 && created < 2147483648.0, 0,
                "header: creation date out of range");
        const std::uint32_t days = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
        for (std::size_t n = 0; n < kPasswordJet4; n += 2) {
            std::uint16_t unit = fields.U16(kPasswordOffset + n);
            unit ^= static_cast<std::uint16_t>(days >> (8 * (n % 4)));
            if (unit == 0) break;
            header.password.push_back(static_cast<char16_t>(unit));
        }
    }
    return header;
}

bool PasswordMatches(const Header& header, const std::string& configured) {
    if (header.password.empty()) return true;
    return Utf16ToUtf8(header.password) == configured;
}

}  // namespace pelmora::jet
