// SPDX-License-Identifier: MIT
#include "results/Utf8.h"

namespace mff {

// Returns the byte count of the well-formed sequence starting at i and stores its code point, or
// returns 0 and leaves codePoint untouched. The caller must keep i below bytes.size().
std::size_t decodeUtf8(const std::string& bytes, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    const std::size_t left = bytes.size() - i;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The leads C0 and C1 could only start overlong forms, and leads from F5 up could only give
    // values above U+10FFFF, so both fall to the rejecting branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string fails.
    if (left < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), values above U+10FFFF
    // and surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool isValidUtf8(const std::string& bytes)
{
    // An empty string is valid, and any single bad sequence makes the whole string invalid.
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t ignored = 0;
        const std::size_t length = decodeUtf8(bytes, i, ignored);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace mff
