// SPDX-License-Identifier: MIT
#pragma once

// Paths are bytes; on screen they become text. Bytes that are not UTF-8 show
// as the replacement character, and control characters (a newline in a file
// name) as their visible pictures, so that one path stays on one line.

#include "results/TextBytes.h"

#include <QString>
#include <string>

namespace mff {

inline QString displayText(const std::string& bytes)
{
    QString text = textFromBytes(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return text;
}

} // namespace mff
