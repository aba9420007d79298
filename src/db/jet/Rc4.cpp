/*
 * Produces the RC4 key stream from a table of 256 byte values shuffled by the key. Apply and Skip
 * draw on the same state, so each call continues where the last one stopped; decoding again from
 * the start takes a new object.
 */
#include "db/jet/Rc4.h"

#include <utility>

namespace pelmora::jet {

Rc4::Rc4(const std::uint8_t* key, std::size_t keyLength) {
    for (int n = 0; n < 256; ++n) state_[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        // The key repeats over the 256 steps, so `keyLength` must not be zero.
        j = static_cast<std::uint8_t>(j + state_[n] + key[n % keyLength]);
        std::swap(state_[n], state_[j]);
    }
}

static const std::uint8_t* KeyBytes(std::uint32_t key, std::uint8_t (&bytes)[4]) {
    // 0x01020304 becomes 04 03 02 01.
    for (int n = 0; n < 4; ++n) bytes[n] = static_cast<std::uint8_t>(key >> (8 * n));
    return bytes;
}

Rc4::Rc4(std::uint32_t key) {
    std::uint8_t bytes[4];
    *this = Rc4(KeyBytes(key, bytes), 4);
}

std::uint8_t Rc4::Next() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
}

void Rc4::Apply(std::uint8_t* data, std::size_t length) {
    for (std::size_t n = 0; n < length; ++n) data[n] ^= Next();
}

void Rc4::Skip(std::size_t length) {
    for (std::size_t n = 0; n < length; ++n) Next();
}

}  // namespace pelmora::jet
