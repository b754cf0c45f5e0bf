// SPDX-License-Identifier: MIT
#include "cli/OutputPlace.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mff {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;
// Far deeper than any path the system accepts.
constexpr int kMostLevels = 1 << 16;

struct SearchedFolder
{
    dev_t device;
    ino_t inode;
    std::string path;
};

std::string parentOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t cut = trimmed.rfind('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? std::string("/") : trimmed.substr(0, cut);
}

// The path that opening outputPath for writing reaches: a symbolic link in
// its last place is followed there, even one that points nowhere yet.
std::string writtenPath(std::string path)
{
    for (int i = 0; i < kMostLinks; ++i) {
        struct stat st
        {
        };
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0)
            return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : parentOf(path) + "/" + target;
    }
    return path;
}

} // namespace

std::string OutputFileClash(const std::string& outputPath, const std::vector<std::string>& folders)
{
    std::vector<SearchedFolder> searched;
    for (const std::string& folder : folders) {
        struct stat st
        {
        };
        if (stat(folder.c_str(), &st) == 0)
            searched.push_back({st.st_dev, st.st_ino, folder});
    }
    const std::string target = writtenPath(outputPath);
    struct stat file
    {
    };
    if (stat(target.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_nlink > 1)
        return "has other names (hard links), which may lie inside the searched folders";

    // Up from the file's folder by "..", which leads to the folder that holds
    // it whatever path reached it.
    int fd = open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened cannot take the file either; the check
    // of the destination says so.
    for (int level = 0; fd >= 0 && level < kMostLevels; ++level) {
        struct stat here
        {
        };
        if (fstat(fd, &here) != 0)
            break;
        for (const SearchedFolder& folder : searched)
            if (folder.device == here.st_dev && folder.inode == here.st_ino) {
                close(fd);
                return "is inside the searched folder " + folder.path;
            }
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        struct stat above
        {
        };
        if (fd >= 0 && fstat(fd, &above) == 0 && above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            break; // the root
    }
    if (fd >= 0)
        close(fd);
    return {};
}

} // namespace mff
