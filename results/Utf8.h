// SPDX-License-Identifier: MIT
#pragma once

// Paths are bytes; the exports that write text need to know where a byte
// string is well-formed UTF-8 and where it is not.

#include <string>

namespace mff {

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point,
// or 0 when the byte there does not start one. Overlong forms, surrogates and
// values above U+10FFFF are not well-formed.
std::size_t decodeUtf8(const std::string& bytes, std::size_t i, char32_t& codePoint);

bool isValidUtf8(const std::string& bytes);

} // namespace mff
