// SPDX-License-Identifier: MIT
#pragma once

// The file-type filter: the user's text "pdf;bmp;zip" becomes the list
// .PDF, .BMP, .ZIP; an empty list accepts every file.

#include "engine/run/RunState.h"

#include <string>

namespace mff {

ArrOfStr SplitFileTypes(const std::string& separator, const std::string& text);
int IndexOfFileType(const std::string& extension, const ArrOfStr& filter);

// Changes only the letters a to z.
std::string asciiUpper(std::string text);
std::string asciiLower(std::string text);
// The end of a file name from its last dot, upper-cased; empty without a dot.
std::string fileExtension(const std::string& name);

} // namespace mff
