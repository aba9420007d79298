// Which codec a database's header calls for: the page protections of the
// formats side by side, above the codecs themselves.
#pragma once

#include <memory>
#include <string>

#include "db/jet/Header.h"
#include "db/jet/PageCodec.h"

namespace pelmora::jet {

// The codec the header calls for, or null when the pages are stored plain.
// For an encrypted ACE file this derives the keys from `password` and
// checks them against the encryption header: Error 3031 when they do not
// open it, 3161 for an encryption this engine does not read, FormatError
// when the header does not hold together.
std::unique_ptr<PageCodec> MakePageCodec(const Header& header, const std::string& password);

}  // namespace pelmora::jet
