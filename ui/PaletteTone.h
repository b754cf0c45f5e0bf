// SPDX-License-Identifier: MIT
#pragma once

// Whether a palette is a dark one: its window colour darker than its text.
// The fixed colours of the lists (white rows, pale stripes, the pale hint)
// are for light desktops; under a dark one the palette's own roles serve.

#include <QPalette>

namespace mff {

inline bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace mff
