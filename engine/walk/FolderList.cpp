// SPDX-License-Identifier: MIT
#include "engine/walk/FolderList.h"

#include "engine/walk/DirectoryWalk.h"

#include <algorithm>

namespace mff {

namespace {

unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Only the sign of the result counts: it is the difference of the first unequal upper-cased bytes,
// so "abc" against "ABD" gives 'C' - 'D' = -1, and "ab" against "abc" gives -1.
int ListaCompare(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = static_cast<int>(upperAscii(static_cast<unsigned char>(a[i]))) -
                      static_cast<int>(upperAscii(static_cast<unsigned char>(b[i])));
        if (d != 0)
            return d;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

void addDroppedFolders(std::vector<std::string>& list, const std::vector<std::string>& dropped, FileSystem& fs)
{
    for (const std::string& item : dropped) {
        if (item.empty())
            continue;
        // With the separator added, prefix tests compare whole components: "/a/b/" is not a prefix
        // of "/a/bc/", where "/a/b" would be.
        const std::string path = WithTrailingBackslash(item, fs.separator());
        if (!fs.directoryExists(path))
            continue;
        if (std::find(list.begin(), list.end(), path) != list.end())
            continue;
        bool metInside = false; // a listed folder lies inside the dropped one
        bool metHolder = false; // the dropped folder lies inside a listed one
        for (auto it = list.begin(); it != list.end();) {
            // An entry edited in place may lack its separator; compare whole
            // path components all the same.
            const std::string entry = it->empty() ? *it : WithTrailingBackslash(*it, fs.separator());
            // A listed folder inside the dropped one: the first takes the dropped path in place,
            // and any further one is erased, so the list holds the dropped folder once.
            if (!entry.empty() && startsWith(entry, path)) {
                if (!metInside) {
                    *it = path;
                    metInside = true;
                    ++it;
                } else {
                    it = list.erase(it);
                }
                continue;
            }
            // The dropped folder lies inside this entry, so it adds nothing and is not appended.
            if (!entry.empty() && startsWith(path, entry))
                metHolder = true;
            ++it;
        }
        if (!metInside && !metHolder)
            list.push_back(path);
    }
    // The sort is stable, so entries that differ only in ASCII letter case keep the order they
    // had.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return ListaCompare(a, b) < 0; });
}

} // namespace mff
