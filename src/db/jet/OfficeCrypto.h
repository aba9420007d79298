// The encryption of ACE files with a database password ("Encrypt with
// Password"): RC4 CryptoAPI and standard AES encryption (Access 2007), agile
// AES encryption (Access 2010 and later). Every hash and cipher but RC4 comes
// from OpenSSL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/jet/Bytes.h"
#include "db/jet/PageCodec.h"

namespace pelmora::jet {

// `info` is the encryption header of page 0 (from its version on). Raises
// Error 3031 when `password` (UTF-8) does not open it, Error 3161 for
// variants not read here (certificate or external key encryptors, Office
// binary RC4, unknown algorithms) and when the system's crypto library cannot
// be loaded, FormatError when it does not hold together.
std::unique_ptr<PageCodec> MakeOfficeCodec(Bytes info, std::uint32_t encodingKey, const std::string& password);

}  // namespace pelmora::jet
