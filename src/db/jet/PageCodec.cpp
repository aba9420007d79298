/*
 * Codes pages with RC4, a new cipher built for every call, so no state passes between calls or
 * pages.
 */
#include "db/jet/PageCodec.h"

#include "db/jet/Rc4.h"

namespace pelmora::jet {

namespace {

class JetRc4Codec final : public PageCodec {
public:
    explicit JetRc4Codec(std::uint32_t key) : key_(key) {}
    void Decode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override {
        // With key 0x1234, page 5 gets 0x1234 ^ 5 = 0x1231, so pages decode in any order.
        Rc4(key_ ^ page).Apply(data, size);
    }
    // A stream cipher: encoding is the same XOR.
    void Encode(std::uint32_t page, std::uint8_t* data, std::size_t size) const override { Decode(page, data, size); }

private:
    std::uint32_t key_;
};

}  // namespace

std::unique_ptr<PageCodec> MakeJetRc4Codec(std::uint32_t encodingKey) { return std::make_unique<JetRc4Codec>(encodingKey); }

}  // namespace pelmora::jet
