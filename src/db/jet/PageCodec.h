// How the stored bytes of a page become its plain bytes and back. Page 0 is
// never encoded; PageFile does not hand it to a codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "db/jet/Header.h"

namespace pelmora::jet {

class PageCodec {
public:
    virtual ~PageCodec() = default;
    // In place, over one whole page.
    virtual void Decode(std::uint32_t page, std::uint8_t* data, std::size_t size) const = 0;
    virtual void Encode(std::uint32_t page, std::uint8_t* data, std::size_t size) const = 0;
};

// Jet 3 and Jet 4 encoding: RC4 keyed by the header's key XOR the page number.
std::unique_ptr<PageCodec> MakeJetRc4Codec(std::uint32_t encodingKey);

// The codec the header calls for, or null when the pages are stored plain.
// For an encrypted ACE file this derives the keys from `password` and
// checks them against the encryption header: Error 3031 when they do not
// open it, 3161 for an encryption this engine does not read, FormatError
// when the header does not hold together.
std::unique_ptr<PageCodec> MakePageCodec(const Header& header, const std::string& password);

}  // namespace pelmora::jet
