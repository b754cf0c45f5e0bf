// SPDX-License-Identifier: MIT
#include "cli/ScanFolders.h"

#include "engine/FolderList.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mff {

namespace {

std::string currentFolder()
{
    std::string buffer(4096, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.c_str());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Why a path cannot be listed as a folder, and whether it is there but out
// of the user's reach.
std::string whyNotFolder(const std::string& path, bool* accessDenied)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0) {
        const int code = errno;
        *accessDenied = code == EACCES || code == EPERM;
        return std::strerror(code);
    }
    return "Not a directory";
}

} // namespace

std::string absoluteFolderPath(const std::string& path, const std::string& current)
{
    if (path.empty())
        return path;
    std::string whole;
    if (path.front() == '/')
        whole = path;
    else if (current.empty())
        return path; // the current folder is gone: keep what was typed
    else
        whole = current + "/" + path;

    std::string result;
    std::size_t at = 0;
    while (at < whole.size()) {
        const std::size_t slash = whole.find('/', at);
        const std::size_t end = slash == std::string::npos ? whole.size() : slash;
        const std::string part = whole.substr(at, end - at);
        if (!part.empty() && part != ".") {
            result.push_back('/');
            result.append(part);
        }
        at = end + 1;
    }
    return result.empty() ? std::string("/") : result;
}

ScanFolders buildScanFolders(const std::vector<std::string>& arguments, FileSystem& fs)
{
    ScanFolders folders;
    const std::string current = currentFolder();
    std::vector<std::string> dropped;
    for (const std::string& argument : arguments) {
        const std::string path = absoluteFolderPath(argument, current);
        if (path.empty() || !fs.directoryExists(path)) {
            bool accessDenied = false;
            folders.warnings.push_back(
                argument + ": " +
                (path.empty() ? std::string("No such file or directory") : whyNotFolder(path, &accessDenied)) +
                ", skipped");
            // The user named it: none of its files is compared, which the
            // exit status must tell as it does for a listed folder the search
            // could not read.
            folders.unreadable = folders.unreadable || accessDenied;
            continue;
        }
        dropped.push_back(path);
    }
    addDroppedFolders(folders.list, dropped, fs);
    return folders;
}

} // namespace mff
