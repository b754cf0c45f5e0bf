// SPDX-License-Identifier: MIT
#pragma once

// Where the report of --output would be written: never inside a folder the
// search reads. There the search would hash the old report, or the file the
// name stands for, and the new report then overwrite it.

#include <string>
#include <vector>

namespace mff {

// Empty when the output file may be written; otherwise why not, as a clause
// to follow the file's name ("is inside the searched folder ..."). Decided by
// the identity (device and inode) of the folder the file is, or would be
// created, in and of each folder above it, so that a different spelling of
// the path, a symbolic link on the way or a link in the file's own place
// cannot hide it; and by where in its file system that folder lies, so that
// a bind mount cannot either, whether it shows part of a searched folder
// elsewhere or shows another folder inside a searched one. A file outside
// whose other name (hard link) may be inside is refused too: writing through
// either name overwrites the same content.
std::string OutputFileClash(const std::string& outputPath, const std::vector<std::string>& folders);

// The path that opening outputPath for writing reaches: a symbolic link in
// its last place is followed there, even one that points nowhere yet.
std::string WrittenPath(std::string outputPath);

} // namespace mff
