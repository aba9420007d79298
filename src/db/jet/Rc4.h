// RC4 key stream: Jet masks its header and encodes its pages with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora::jet {

class Rc4 {
public:
    Rc4(const std::uint8_t* key, std::size_t keyLength);
    // Four-byte keys are all Jet uses; the key is the value in little-endian order.
    explicit Rc4(std::uint32_t key);

    // XORs the next `length` bytes of the key stream into `data`.
    void Apply(std::uint8_t* data, std::size_t length);
    // Advances the key stream without using it.
    void Skip(std::size_t length);

private:
    std::uint8_t Next();

    std::uint8_t state_[256];
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace pelmora::jet
