// SPDX-License-Identifier: MIT
#include "cli/OutputPlace.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

// A mount as /proc/self/mountinfo gives it: the file system, the folder of
// it that the mount shows, and where.
struct Mount
{
    std::string device;
    std::string root;
    std::string point;
};

// A field of mountinfo, where a blank, tab, newline and backslash are written
// as three octal digits after a backslash.
std::string unescapedField(const std::string& field)
{
    const auto octalDigit = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octalDigit(i + 1) && octalDigit(i + 2) && octalDigit(i + 3)) {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// The mounts this process sees, in the order they were made; none where the
// system does not tell.
std::vector<Mount> readMounts()
{
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        Mount mount;
        if (fields >> id >> parent >> mount.device >> mount.root >> mount.point) {
            mount.root = unescapedField(mount.root);
            mount.point = unescapedField(mount.point);
            mounts.push_back(std::move(mount));
        }
    }
    return mounts;
}

// Whether path is folder or lies below it; both are whole absolute paths
// without a trailing separator ("/" alone for the root).
bool isWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string joined(const std::string& folder, const std::string& rest)
{
    if (rest.empty())
        return folder;
    return folder == "/" ? rest : folder + rest;
}

// A folder as a place in a file system: the file system, and the folder's
// path from that file system's own root.
struct Place
{
    std::string device;
    std::string path;
};

// Where the folder at path (a real path, no link on it) lies: the last mount
// made at the deepest point on its path shows it.
bool placeOf(const std::vector<Mount>& mounts, const std::string& path, Place& place)
{
    const Mount* shows = nullptr;
    for (const Mount& mount : mounts)
        if (isWithin(path, mount.point) && (!shows || mount.point.size() >= shows->point.size()))
            shows = &mount;
    if (!shows)
        return false;
    const std::string below = shows->point == "/" ? path : path.substr(shows->point.size());
    place = Place{shows->device, below == "/" ? shows->root : joined(shows->root, below)};
    return true;
}

std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The searched folder the file system place lies in, reached through any
// mount: the folder itself, or one of the mounts made inside it. Empty when
// none.
std::string searchedFolderHolding(const std::vector<Mount>& mounts, const Place& target,
                                  const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        const std::string real = realPath(folder);
        Place place;
        if (real.empty() || !placeOf(mounts, real, place))
            continue;
        if (place.device == target.device && isWithin(target.path, place.path))
            return folder;
        // The walk goes on into whatever is mounted below the folder.
        for (const Mount& mount : mounts)
            if (mount.point != real && isWithin(mount.point, real) && mount.device == target.device &&
                isWithin(target.path, mount.root))
                return folder;
    }
    return {};
}

} // namespace

std::string WrittenPath(std::string path)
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
    const std::string target = WrittenPath(outputPath);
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

    const std::string folder = realPath(parentOf(target));
    const std::vector<Mount> mounts = readMounts();
    Place place;
    if (!folder.empty() && placeOf(mounts, folder, place)) {
        const std::string holder = searchedFolderHolding(mounts, place, folders);
        if (!holder.empty())
            return "is inside the searched folder " + holder;
    }
    return {};
}

} // namespace mff
