// Text as Jet stores it (the header's code page in Jet 3, UCS-2 or its
// compressed form in Jet 4 and ACE) turned into the UTF-8 the rest of the
// program speaks, and the case-insensitive name comparison Jet applies.
#pragma once

#include <cstdint>
#include <string>

#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"

namespace pelmora::jet {

std::string Utf16ToUtf8(const std::u16string& text);
// Malformed UTF-8 gives U+FFFD; characters beyond U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(const std::string& text);

// A stored text value (a column value, or a name in a table definition).
std::string DecodeText(Bytes stored, TextEncoding encoding);

// Names compare without regard to letter case, as Jet compares them.
bool SameName(const std::string& a, const std::string& b);
// The name with its letter case folded: equal for exactly the names that
// SameName takes as the same, so it can key a lookup.
std::string FoldedName(const std::string& name);

}  // namespace pelmora::jet
