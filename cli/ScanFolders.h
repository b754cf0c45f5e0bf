// SPDX-License-Identifier: MIT
#pragma once

// Turns the folders named on the command line into the folder list, as a drop
// on the window would: absolute paths, one trailing separator, existing
// folders only, none listed twice or inside another, sorted. A folder that
// cannot be reached (access to a folder on its way denied) is listed too, so
// that the search says it could not be read.

#include "engine/fs/FileSystem.h"

#include <string>
#include <vector>

namespace mff {

struct ScanFolders
{
    std::vector<std::string> list;
    // One text per argument that names no folder.
    std::vector<std::string> warnings;
};

// The path made absolute against the current folder, with "." components and
// repeated separators taken out. ".." stays: resolving it without the file
// system would be wrong after a symbolic link, and the walk meets a folder
// reached twice only once anyway.
std::string absoluteFolderPath(const std::string& path, const std::string& currentFolder);

ScanFolders buildScanFolders(const std::vector<std::string>& arguments, FileSystem& fs);

struct ProtectedFolders
{
    // Entries of the folder list, as the paths found below them begin.
    std::vector<std::string> list;
    // Why an argument names no searched folder; empty when all do.
    std::string error;
};

// The entries of the folder list that the arguments name: the same path once
// made absolute, or the same folder reached another way (a symbolic link).
ProtectedFolders findProtectedFolders(const std::vector<std::string>& arguments, const std::vector<std::string>& list,
                                      FileSystem& fs);

} // namespace mff
