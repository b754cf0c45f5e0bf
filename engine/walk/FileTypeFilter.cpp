// SPDX-License-Identifier: MIT
#include "engine/walk/FileTypeFilter.h"

namespace mff {

namespace {

// Strips every byte from 0 to 32 (control characters and the space) from both ends; the cast to
// unsigned char keeps bytes above 127, so non-ASCII letters are never trimmed, and text made only
// of such low bytes becomes empty.
std::string trimControlAndBlanks(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

std::string asciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string fileExtension(const std::string& name)
{
    // The last dot counts and is kept: "a.tar.gz" gives ".GZ", and ".bashrc" gives ".BASHRC".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return asciiUpper(name.substr(dot));
}

// Parts are cut at each separator, trimmed, and dropped when empty, then given a leading dot and
// upper-cased: " pdf; ;bmp;zip " with ";" gives .PDF, .BMP, .ZIP. An empty separator makes the
// whole trimmed text one part.
ArrOfStr SplitFileTypes(const std::string& separator, const std::string& text)
{
    ArrOfStr list;
    std::string rest = trimControlAndBlanks(text);
    if (rest.empty())
        return list;
    if (!separator.empty()) {
        std::size_t at;
        while ((at = rest.find(separator)) != std::string::npos) {
            std::string part = trimControlAndBlanks(rest.substr(0, at));
            if (!part.empty())
                list.push_back(std::move(part));
            rest.erase(0, at + separator.size());
        }
    }
    if (!rest.empty()) {
        std::string part = trimControlAndBlanks(rest);
        if (!part.empty())
            list.push_back(std::move(part));
    }
    for (std::string& element : list)
        element = '.' + asciiUpper(element);
    return list;
}

// An exact match after upper-casing, so the extension must carry its dot as fileExtension gives
// it; the first matching position, or -1.
int IndexOfFileType(const std::string& extension, const ArrOfStr& filter)
{
    const std::string wanted = asciiUpper(extension);
    for (std::size_t i = 0; i < filter.size(); ++i) {
        if (filter[i] == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace mff
