// Bounds-checked little-endian reads over bytes taken from the file. Every
// offset and count in a Jet file is data, so every read is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace pelmora::jet {

// Raised inside the engine when the file contradicts itself; jet::Database
// turns it into the one "unrecognized database format" error.
class FormatError : public std::exception {
public:
    const char* what() const noexcept override { return "damaged Jet file"; }
};

[[noreturn]] inline void Damaged() { throw FormatError(); }

inline void Require(bool condition) {
    if (!condition) Damaged();
}

class Bytes {
public:
    Bytes() = default;
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    std::uint8_t U8(std::size_t at) const {
        Check(at, 1);
        return data_[at];
    }
    std::uint16_t U16(std::size_t at) const {
        Check(at, 2);
        return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::uint32_t U32(std::size_t at) const {
        Check(at, 4);
        return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
               static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
    }
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

    Bytes Slice(std::size_t at, std::size_t length) const {
        Check(at, length);
        return Bytes(data_ + at, length);
    }

private:
    void Check(std::size_t at, std::size_t length) const {
        if (at > size_ || length > size_ - at) Damaged();
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace pelmora::jet
