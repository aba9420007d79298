// What differs between the file formats, chosen once from the version byte of
// the header: page size, field offsets and widths, how text and the database
// password are stored, and how pages are protected. The rest of the engine
// asks these fields and never compares version numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora::jet {

struct CodePage;

// How names and text values are stored.
struct TextEncoding {
    // Null: UCS-2, or its compressed form (FF FE, then runs). Else one byte
    // per character, or two from a double-byte code page's lead byte on.
    const CodePage* codePage = nullptr;
};

// Where the database password lives and how it is checked.
enum class PasswordScheme {
    HeaderPlain,       // 20 single-byte characters at 0x42
    HeaderDateMasked,  // 40 bytes of UCS-2 at 0x42, XORed with the creation date's days
    EncryptionHeader,  // no stored password: the key derived from it must open the
                       // encryption header (only when the pages are encrypted)
};

// How pages other than page 0 are protected when the header's key is non-zero.
enum class PageProtection {
    Rc4PageKey,    // RC4 keyed by the header's key XOR the page number
    OfficeCrypto,  // the encryption described by the header page (RC4 CryptoAPI, AES)
};

struct Layout {
    std::uint32_t pageSize;

    // Page 0.
    std::size_t headerMaskLength;  // bytes from 0x18 masked with the header key stream
    PasswordScheme password;
    PageProtection protection;
    TextEncoding text;
    // The lock file that Access keeps beside a database it has open.
    const char* lockFileExtension;

    // Every page starts with its type byte.
    static constexpr std::uint8_t kDataPage = 0x01;
    static constexpr std::uint8_t kDefinitionPage = 0x02;
    static constexpr std::uint8_t kUsageMapPage = 0x05;

    // Table definition (offsets from the start of the assembled definition).
    static constexpr std::size_t kNextDefinitionPage = 4;
    static constexpr std::size_t kContinuationHeader = 8;  // bytes skipped on continuation pages
    std::size_t rowCount;
    std::size_t counter;  // the AutoNumber counter: the last value handed out
    std::size_t variableColumnCount;
    std::size_t columnCount;
    std::size_t realIndexCount;
    std::size_t usedPages;
    std::size_t firstRealIndex;
    std::size_t realIndexSize;

    // One column block.
    std::size_t columnSize;
    static constexpr std::size_t kColumnType = 0;
    std::size_t columnNumber;
    std::size_t columnVariableIndex;
    std::size_t columnFlags;
    std::size_t columnFixedOffset;
    std::size_t columnLength;
    std::size_t nameLengthSize;  // 1 or 2 bytes before each column name

    // Data page.
    static constexpr std::size_t kOwnerPage = 4;
    std::size_t pageRowCount;
    std::size_t pageRowTable;

    // Row: the column count, then the fixed columns; at the end the
    // variable-column offsets, each this wide.
    std::size_t rowColumnCountSize;
    std::size_t variableOffsetSize;

    // The layout that the version byte at 0x14 names, or null for a byte that
    // names no format this engine reads.
    static const Layout* ForVersionByte(std::uint8_t version);
};

}  // namespace pelmora::jet
