// Page 0: the format, the encoding key, the database password and, in the
// ACE formats, the description of the file's encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/jet/Bytes.h"
#include "db/jet/Layout.h"

namespace pelmora::jet {

struct Header {
    const Layout* layout = nullptr;
    // How this file stores text: its format's way, in Jet 3 with the code
    // page the header names.
    TextEncoding text;
    std::uint32_t encodingKey = 0;  // 0: the pages are stored plain
    std::u16string password;        // empty: the header stores none
    // ACE with a non-zero encoding key: the encryption header stored on page
    // 0 (its version, then the variant's own fields); empty otherwise.
    std::vector<std::uint8_t> encryptionInfo;
};

// How many bytes of page 0 ParseHeader needs at least; an encrypted ACE file
// needs its whole first page.
inline constexpr std::size_t kHeaderBytes = 0x100;
inline constexpr std::size_t kMaxHeaderBytes = 4096;

// Unmasks and reads the header. Anything but a known version byte and the
// signature, or a Jet 3 code page without a table here, is a FormatError.
Header ParseHeader(Bytes page0);

// The layout of this file: its format's, reading text as the header says.
Layout FileLayout(const Header& header);

// The configured password, UTF-8, against the one stored in the header:
// exact and case-sensitive; a header without a password takes any.
bool PasswordMatches(const Header& header, const std::string& configured);

}  // namespace pelmora::jet
