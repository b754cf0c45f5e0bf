// SPDX-License-Identifier: MIT
#include "cli/ScanFolders.h"

#include "engine/walk/DirectoryWalk.h"
#include "engine/walk/FolderList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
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

// Why a path cannot be listed as a folder; empty when it may well be one
// that cannot be reached (access to a folder on its way denied): the walk
// then gives it the row of a listed folder it cannot read, and the run fails,
// instead of a note that it names no folder and a run that succeeds.
std::string whyNotFolder(const std::string& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) == 0)
        return "Not a directory";
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        return std::strerror(errno);
    return {};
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
    std::vector<std::string> unreachable;
    for (const std::string& argument : arguments) {
        const std::string path = absoluteFolderPath(argument, current);
        if (path.empty()) {
            folders.warnings.push_back(argument + ": No such file or directory, skipped");
            continue;
        }
        if (!fs.directoryExists(path)) {
            const std::string why = whyNotFolder(path);
            if (why.empty())
                unreachable.push_back(WithTrailingBackslash(path, fs.separator()));
            else
                folders.warnings.push_back(argument + ": " + why + ", skipped");
            continue;
        }
        dropped.push_back(path);
    }
    addDroppedFolders(folders.list, dropped, fs);
    if (unreachable.empty())
        return folders;
    // Listed as given, also inside another listed folder: whatever hides it
    // from the walk of that folder hides it as a subfolder, without a row.
    for (const std::string& path : unreachable)
        if (std::find(folders.list.begin(), folders.list.end(), path) == folders.list.end())
            folders.list.push_back(path);
    std::stable_sort(folders.list.begin(), folders.list.end(),
                     [](const std::string& a, const std::string& b) { return ListaCompare(a, b) < 0; });
    return folders;
}

ProtectedFolders findProtectedFolders(const std::vector<std::string>& arguments, const std::vector<std::string>& list,
                                      FileSystem& fs)
{
    ProtectedFolders found;
    const std::string current = currentFolder();
    const auto identityOf = [&fs](const std::string& path) -> std::optional<FileIdentity> {
        const std::unique_ptr<OpenFolder> folder = fs.openFolder(path, nullptr);
        if (!folder)
            return std::nullopt;
        return folder->identity();
    };
    for (const std::string& argument : arguments) {
        const std::string path = WithTrailingBackslash(absoluteFolderPath(argument, current), fs.separator());
        auto entry = std::find(list.begin(), list.end(), path);
        if (entry == list.end()) {
            if (const std::optional<FileIdentity> wanted = identityOf(path))
                entry = std::find_if(list.begin(), list.end(),
                                     [&](const std::string& listed) { return identityOf(listed) == wanted; });
        }
        if (entry == list.end()) {
            // A folder inside a searched one is searched as part of it, but
            // is no entry of the list: say which entry holds it.
            const auto holder = std::find_if(list.begin(), list.end(), [&path](const std::string& listed) {
                return path.size() > listed.size() && path.compare(0, listed.size(), listed) == 0;
            });
            found.error = "the folder to protect " + argument + " is not one of the searched folders";
            if (holder != list.end())
                found.error += " (it lies inside " + *holder + "; protect that folder or search this one)";
            return found;
        }
        if (std::find(found.list.begin(), found.list.end(), *entry) == found.list.end())
            found.list.push_back(*entry);
    }
    return found;
}

} // namespace mff
