// A code page table against a platform's converter, every byte and every
// pair: where the converter has a character, the table must have the same;
// where it has none, a C1 control or a user-defined (private use)
// character, the table must have U+FFFD. Header only: the tests that use it
// link the engine.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "db/jet/CodePage.h"

namespace pelmora::test {

// The converter's characters for stored: as many as it gives, none when it
// refuses the bytes.
using Converter = std::function<std::u16string(const char* stored, std::size_t length)>;

// The differences, each of the first few reported as a test failure.
inline int CountCodePageDifferences(const jet::CodePage& codePage, const Converter& converter) {
    int differences = 0;
    const auto compare = [&](const char* stored, std::size_t length) {
        const std::u16string theirs = converter(stored, length);
        char16_t expected = 0xFFFD;
        if (theirs.size() == 1 && !(theirs[0] >= 0x80 && theirs[0] < 0xA0) &&
            !(theirs[0] >= 0xE000 && theirs[0] < 0xF900))
            expected = theirs[0];
        std::u16string ours;
        jet::DecodeCodePage(codePage, jet::Bytes(reinterpret_cast<const std::uint8_t*>(stored), length), ours);
        // A pair without a character whose trail is ASCII decodes as two
        // characters here, the second the trail itself.
        if (length == 2 && ours.size() == 2 && ours[0] == 0xFFFD && ours[1] == static_cast<unsigned char>(stored[1]) &&
            ours[1] < 0x80)
            ours.resize(1);
        if (ours.size() == 1 && ours[0] == expected) return;
        if (differences++ < 5)
            ADD_FAILURE() << std::hex << "bytes " << (static_cast<unsigned>(stored[0]) & 0xFF) << " "
                          << (length == 2 ? static_cast<unsigned>(stored[1]) & 0xFF : 0u) << ": converter "
                          << int{expected} << ", table " << (ours.empty() ? -1 : int{ours[0]});
    };
    for (int lead = 0x80; lead < 0x100; ++lead) {
        if (codePage.high[lead - 0x80] != 0) {
            const char stored[1] = {static_cast<char>(lead)};
            compare(stored, 1);
            continue;
        }
        for (int trail = jet::CodePage::kFirstTrail; trail < 0x100; ++trail) {
            const char stored[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            compare(stored, 2);
        }
    }
    return differences;
}

}  // namespace pelmora::test
