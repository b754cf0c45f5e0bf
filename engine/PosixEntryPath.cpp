// SPDX-License-Identifier: MIT
#include "engine/PosixEntryPath.h"

#include "engine/PosixCalls.h"
#include "engine/PosixFileSystem.h"

#include <cerrno>
#include <fcntl.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace mff {

namespace {

// O_PATH lets a folder be passed through with search right alone, as a path
// lookup would; the descriptor serves only as the base of *at() calls.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

FileOutcome fail(SysError* error, int code)
{
    if (error)
        *error = errnoError(code);
    return FileOutcome::Failed;
}

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            std::string part = path.substr(start, end - start);
            if (part != ".")
                parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

// Why a folder of the path could not be opened without following a link.
FileOutcome folderOpenFailure(int parent, const std::string& name, int code, SysError* error)
{
    if (code == ENOENT)
        return FileOutcome::Missing;
    if (code == ELOOP || code == ENOTDIR) {
        struct stat st
        {
        };
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return FileOutcome::LinkOnPath;
        // Something other than a folder has the folder's name: the path
        // leads nowhere now.
        if (code == ENOTDIR)
            return FileOutcome::Missing;
    }
    return fail(error, code);
}

// The folder part of the path in one call that refuses a link anywhere on
// the way, where the kernel offers it: a walk folder by folder costs a few
// calls per level. -1 with errno set when it fails or is not offered.
int openFolderRefusingLinks(const std::string& path, const std::vector<std::string>& parts)
{
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    std::string folder = !path.empty() && path.front() == '/' ? "/" : ".";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (folder.back() != '/')
            folder.push_back('/');
        folder += parts[i];
    }
    struct open_how how
    {
    };
    how.flags = static_cast<std::uint64_t>(kFolderFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
#else
    (void)path;
    (void)parts;
    errno = ENOSYS;
    return -1;
#endif
}

// The walk itself: each folder opened relative to the one before it,
// noting on the way the highest folder of the last folder's device.
FileOutcome walkToFolder(const std::string& path, bool withTopFolder, OpenedEntry& entry, SysError* error)
{
    UniqueFd folder(open(!path.empty() && path.front() == '/' ? "/" : ".", kFolderFlags));
    if (!folder.valid())
        return fail(error, errno);
    dev_t topDevice = 0;
    const auto noteDevice = [&](std::size_t depth) -> bool {
        struct stat st
        {
        };
        if (fstat(folder.get(), &st) != 0)
            return false;
        if (depth == 0 || st.st_dev != topDevice) {
            entry.topFolder.reset(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
            if (!entry.topFolder.valid())
                return false;
            entry.topDepth = depth;
            topDevice = st.st_dev;
        }
        return true;
    };
    if (withTopFolder && !noteDevice(0))
        return fail(error, errno);
    for (std::size_t i = 0; i + 1 < entry.parts.size(); ++i) {
        const std::string& part = entry.parts[i];
        UniqueFd next(openat(folder.get(), part.c_str(), kFolderFlags));
        if (!next.valid())
            return folderOpenFailure(folder.get(), part, errno, error);
        folder = std::move(next);
        if (withTopFolder && !noteDevice(i + 1))
            return fail(error, errno);
    }
    entry.folder = std::move(folder);
    return FileOutcome::Unchanged;
}

} // namespace

FileOutcome openEntry(const std::string& path, bool withTopFolder, OpenedEntry& entry, SysError* error)
{
    entry.parts = splitPath(path);
    if (entry.parts.empty())
        return FileOutcome::Missing;
    entry.name = entry.parts.back();
    if (!withTopFolder)
        entry.folder.reset(openFolderRefusingLinks(path, entry.parts));
    if (!entry.folder.valid()) {
        // A plain absence needs no walk; a link or anything else on the way
        // is told apart by it.
        if (!withTopFolder && errno == ENOENT)
            return FileOutcome::Missing;
        if (const FileOutcome walked = walkToFolder(path, withTopFolder, entry, error);
            walked != FileOutcome::Unchanged)
            return walked;
    }
    if (fstatat(entry.folder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileOutcome::Missing : fail(error, errno);
    return FileOutcome::Unchanged;
}

FileOutcome compareWithStamp(const struct stat& status, const FileStamp& stamp)
{
    if (!stamp.known())
        return S_ISDIR(status.st_mode) ? FileOutcome::Replaced : FileOutcome::Unchanged;
    const FileStamp now = statusOf(status).stamp();
    if (now.identity != stamp.identity || !S_ISREG(status.st_mode))
        return FileOutcome::Replaced;
    if (now.size != stamp.size || now.modifiedNs != stamp.modifiedNs || now.changedNs != stamp.changedNs)
        return FileOutcome::Modified;
    return FileOutcome::Unchanged;
}

FileOutcome recheckEntry(OpenedEntry& entry, const FileStamp& stamp, SysError* error)
{
    if (fstatat(entry.folder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileOutcome::Missing : fail(error, errno);
    return compareWithStamp(entry.status, stamp);
}

} // namespace mff
