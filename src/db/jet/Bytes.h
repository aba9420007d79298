// Bounds-checked little-endian reads over bytes taken from the file. Every
// offset and count in a Jet file is data, so every read is checked.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Error.h"

namespace pelmora::jet {

using pelmora::FormatError;
inline constexpr std::uint32_t kNoPage = FormatError::kNoPage;

// Raised where the file contradicts itself, naming the page and the check;
// jet::Database adds the file's name on the way out. Kept out of line so
// that the checks in the row loops cost a compare and a branch only.
[[noreturn, gnu::cold, gnu::noinline]] inline void Damaged(std::uint32_t page, const std::string& check) {
    throw FormatError("", page, check);
}

// The text is built out of line too, away from the loops that check.
[[noreturn, gnu::cold, gnu::noinline]] inline void DamagedText(std::uint32_t page, const char* check) {
    Damaged(page, std::string(check));
}

inline void Require(bool condition, std::uint32_t page, const char* check) {
    if (!condition) [[unlikely]]
        DamagedText(page, check);
}

// Room for pages about to be read into: not zero-filled first, since every
// byte is overwritten by the read (a pass reads thousands of such pages).
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using PageBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// Little-endian words at `at`, bounds checked by the caller: one load each
// in the loops below, where assembling them byte by byte costs registers.
template <typename Word>
inline Word LoadLittleEndian(const std::uint8_t* at) {
    Word value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, at, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof value; ++i) value = static_cast<Word>(value | Word{at[i]} << (8 * i));
    }
    return value;
}
inline std::uint16_t Le16(const std::uint8_t* at) { return LoadLittleEndian<std::uint16_t>(at); }
inline std::uint32_t Le32(const std::uint8_t* at) { return LoadLittleEndian<std::uint32_t>(at); }

class Bytes {
public:
    Bytes() = default;
    // `page`: where the bytes come from, named when a read runs past them.
    Bytes(const std::uint8_t* data, std::size_t size, std::uint32_t page = kNoPage)
        : data_(data), size_(size), page_(page) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::uint32_t page() const { return page_; }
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
        return Bytes(data_ + at, length, page_);
    }

private:
    void Check(std::size_t at, std::size_t length) const {
        if (at > size_ || length > size_ - at) [[unlikely]]
            OutOfBounds(at, length);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void OutOfBounds(std::size_t at, std::size_t length) const {
        Damaged(page_, std::to_string(length) + " bytes at offset " + std::to_string(at) + " run past a field of " +
                           std::to_string(size_) + " bytes");
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t page_ = kNoPage;
};

}  // namespace pelmora::jet
