// SPDX-License-Identifier: MIT
#pragma once

// Reaching a recorded file again without trusting its path: the folders are
// opened one by one from the root, each relative to the one before it and
// never through a symbolic link, so that a folder swapped for a link since
// the search cannot lead outside the searched tree. What is then done to the
// file is done relative to the last folder.

#include "engine/FileSystem.h"
#include "engine/UniqueFd.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace mff {

struct OpenedEntry
{
    // The path's folders and name, without empty and "." parts.
    std::vector<std::string> parts;
    // The last folder, and the entry's name in it.
    UniqueFd folder;
    std::string name;
    // The entry itself, not followed.
    struct stat status
    {
    };
    // The highest folder of the path on the last folder's device (its mount
    // point, as far as the path shows it) and how many parts lead to it.
    // Filled only when asked for.
    UniqueFd topFolder;
    std::size_t topDepth = 0;
};

// Missing, LinkOnPath or Failed, or Unchanged once entry holds the folder
// and the entry's status (not yet compared with any stamp).
FileOutcome openEntry(const std::string& path, bool withTopFolder, OpenedEntry& entry, SysError* error);

// Unchanged, Replaced or Modified: status against what the search recorded.
// A stamp not known asks only for an entry other than a folder.
FileOutcome compareWithStamp(const struct stat& status, const FileStamp& stamp);

// Looks at the entry's name again, relative to its folder, just before it is
// acted upon: Unchanged, Missing, Replaced, Modified or Failed.
FileOutcome recheckEntry(OpenedEntry& entry, const FileStamp& stamp, SysError* error);

} // namespace mff
