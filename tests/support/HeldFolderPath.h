// SPDX-License-Identifier: MIT
#pragma once

// The path of a folder this process holds open, found by its identity among
// the process's descriptors: tests that watch what the walk opens relative to
// a folder name the files by their whole path.

#include "engine/fs/FileSystem.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace mff::test {

inline std::string heldFolderPath(const FileIdentity& identity)
{
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st
        {
        };
        if (::stat(fd.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == identity)
            return std::filesystem::read_symlink(fd.path()).string() + "/";
    }
    return "?/";
}

} // namespace mff::test
