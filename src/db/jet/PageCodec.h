// How the stored bytes of a page become its plain bytes and back. Page 0 is
// never encoded; PageFile does not hand it to a codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

}  // namespace pelmora::jet
