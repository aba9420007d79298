#include "db/jet/Layout.h"

#include "db/jet/CodePage.h"

namespace pelmora::jet {

namespace {

// Access 97.
constexpr Layout kJet3{
    .pageSize = 2048,
    .headerMaskLength = 126,
    .password = PasswordScheme::HeaderPlain,
    .protection = PageProtection::Rc4PageKey,
    .text = {&kCodePage1252},  // until the header names the file's own
    .lockFileExtension = ".ldb",
    .rowCount = 12,
    .counter = 16,
    .variableColumnCount = 23,
    .columnCount = 25,
    .realIndexCount = 31,
    .usedPages = 35,
    .firstRealIndex = 43,
    .realIndexSize = 8,
    .columnSize = 18,
    .columnNumber = 1,
    .columnVariableIndex = 3,
    .columnFlags = 13,
    .columnFixedOffset = 14,
    .columnLength = 16,
    .nameLengthSize = 1,
    .pageRowCount = 8,
    .pageRowTable = 10,
    .rowColumnCountSize = 1,
    .variableOffsetSize = 1,
};

// Access 2000 to 2003.
constexpr Layout kJet4{
    .pageSize = 4096,
    .headerMaskLength = 128,
    .password = PasswordScheme::HeaderDateMasked,
    .protection = PageProtection::Rc4PageKey,
    .text = {},
    .lockFileExtension = ".ldb",
    .rowCount = 16,
    .counter = 20,
    .variableColumnCount = 43,
    .columnCount = 45,
    .realIndexCount = 51,
    .usedPages = 55,
    .firstRealIndex = 63,
    .realIndexSize = 12,
    .columnSize = 25,
    .columnNumber = 5,
    .columnVariableIndex = 7,
    .columnFlags = 15,
    .columnFixedOffset = 21,
    .columnLength = 23,
    .nameLengthSize = 2,
    .pageRowCount = 12,
    .pageRowTable = 14,
    .rowColumnCountSize = 2,
    .variableOffsetSize = 2,
};

// Access 2007 and later: Jet 4's pages, with the password turned into
// encryption of the whole file.
constexpr Layout MakeAce() {
    // Starts from a copy, so a field not reassigned below keeps Jet 4's value, and a changed
    // offset in kJet4 also changes this layout.
    Layout ace = kJet4;
    ace.password = PasswordScheme::EncryptionHeader;
    ace.protection = PageProtection::OfficeCrypto;
    ace.lockFileExtension = ".laccdb";
    return ace;
}
constexpr Layout kAce = MakeAce();

}  // namespace

// Several versions may share one table: bytes 2 to 6 all return &kAce, so the pointer tells the
// family and not the exact version.
const Layout* Layout::ForVersionByte(std::uint8_t version) {
    switch (version) {
    case 0: return &kJet3;
    case 1: return &kJet4;
    case 2:  // Access 2007
    case 3:  // 2010
    case 4:  // 2013
    case 5:  // 2016
    case 6:  // 2019 and later
        return &kAce;
    // Null is the only sign of an unknown byte, such as 7, so test the result before reading a
    // field.
    default: return nullptr;
    }
}

}  // namespace pelmora::jet
