// SPDX-License-Identifier: MIT
#include "tests/support/RemoveTree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mff::test {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes every entry of the folder that is not a folder; gives the name of a
// subfolder left, or an empty name when there is none.
bool clearFiles(int folder, std::string& subfolder)
{
    subfolder.clear();
    const int listed = dup(folder);
    if (listed < 0)
        return false;
    DIR* dir = fdopendir(listed);
    if (!dir) {
        close(listed);
        return false;
    }
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st
        {
        };
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (subfolder.empty())
                subfolder = name;
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
    closedir(dir);
    return true;
}

} // namespace

bool removeTree(const std::string& path)
{
    int fd = open(path.c_str(), kFolderFlags);
    if (fd < 0)
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    // The names of the folders entered below path.
    std::vector<std::string> down;
    std::string subfolder;
    for (;;) {
        if (!clearFiles(fd, subfolder)) {
            close(fd);
            return false;
        }
        if (!subfolder.empty()) {
            fchmodat(fd, subfolder.c_str(), 0700, 0);
            const int child = openat(fd, subfolder.c_str(), kFolderFlags);
            if (child < 0) {
                close(fd);
                return false;
            }
            close(fd);
            fd = child;
            down.push_back(subfolder);
            continue;
        }
        if (down.empty()) {
            close(fd);
            return rmdir(path.c_str()) == 0;
        }
        const int parent = openat(fd, "..", kFolderFlags);
        close(fd);
        if (parent < 0)
            return false;
        fd = parent;
        // A folder that stays is not met again: the walk would loop.
        if (unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) != 0) {
            close(fd);
            return false;
        }
        down.pop_back();
    }
}

} // namespace mff::test
