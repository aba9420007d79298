// Page 0: the format version, the encoding key and the database password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/jet/Bytes.h"

namespace pelmora::jet {

enum class JetVersion { Jet3, Jet4 };

struct Header {
    JetVersion version = JetVersion::Jet4;
    std::uint32_t pageSize = 0;
    std::uint32_t encodingKey = 0;  // 0: the pages are stored plain
    std::u16string password;        // empty: the database has none
};

// How many bytes of page 0 ParseHeader needs.
inline constexpr std::size_t kHeaderBytes = 0x100;

// Unmasks and reads the header. Anything but a Jet 3 or Jet 4 header is a
// FormatError; the later ACE formats are refused as well, since their pages
// may be encrypted in ways this engine does not read.
Header ParseHeader(Bytes page0);

// The configured password, UTF-8, against the stored one: exact and
// case-sensitive; a database without a password takes any.
bool PasswordMatches(const Header& header, const std::string& configured);

}  // namespace pelmora::jet
