// SPDX-License-Identifier: MIT
#include "platform/posix/PosixEntryPath.h"

#include "platform/posix/PosixCalls.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixSafeRename.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <vector>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace mff {

namespace {

// O_PATH lets a folder be passed through with search right alone, as a path
// lookup would; the descriptor serves only as the base of *at() calls.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif
constexpr int kFolderFlags = kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The folder the user listed is reached as the user named it.
constexpr int kListedFolderFlags = kPathOnly | O_DIRECTORY | O_CLOEXEC;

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
    return failedOutcome(error, code);
}

// Where the folders of a path are opened from: a folder held open (the
// listed one), below which nothing may lead out, or the root or the working
// folder for a path recorded without its listed folder.
struct Start
{
    int base = AT_FDCWD;
    std::string prefix;
    bool beneath = false;
};

UniqueFd openStart(const Start& start)
{
    if (start.base != AT_FDCWD)
        return UniqueFd(fcntl(start.base, F_DUPFD_CLOEXEC, 0));
    return UniqueFd(open(start.prefix.c_str(), kFolderFlags));
}

// The folders in one call that refuses a link anywhere on the way, where the
// kernel offers it: a walk folder by folder costs a few calls per level. An
// invalid descriptor, with errno set, when it fails or is not offered.
UniqueFd openFoldersRefusingLinks(const Start& start, const std::vector<std::string>& folders)
{
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    std::string path = start.prefix;
    for (const std::string& folder : folders) {
        if (!path.empty() && path.back() != '/')
            path.push_back('/');
        path += folder;
    }
    struct open_how how
    {
    };
    how.flags = static_cast<std::uint64_t>(kFolderFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (start.beneath ? RESOLVE_BENEATH : 0);
    return UniqueFd(static_cast<int>(syscall(SYS_openat2, start.base, path.c_str(), &how, sizeof how)));
#else
    (void)start;
    (void)folders;
    errno = ENOSYS;
    return UniqueFd();
#endif
}

// The same, folder by folder, each opened relative to the one before it;
// tells apart why a folder could not be opened.
FileOutcome walkToFolder(const Start& start, const std::vector<std::string>& folders, UniqueFd& out, SysError* error)
{
    UniqueFd folder = openStart(start);
    if (!folder.valid())
        return failedOutcome(error, errno);
    for (const std::string& part : folders) {
        if (start.beneath && part == "..")
            return failedOutcome(error, "The path leads out of the folder that was listed");
        UniqueFd next(openat(folder.get(), part.c_str(), kFolderFlags));
        if (!next.valid())
            return folderOpenFailure(folder.get(), part, errno, error);
        folder = std::move(next);
    }
    out = std::move(folder);
    return FileOutcome::Unchanged;
}

FileOutcome openFolders(const Start& start, const std::vector<std::string>& folders, UniqueFd& out, SysError* error)
{
    if (folders.empty()) {
        out = openStart(start);
        return out.valid() ? FileOutcome::Unchanged : failedOutcome(error, errno);
    }
    out = openFoldersRefusingLinks(start, folders);
    if (out.valid())
        return FileOutcome::Unchanged;
    // A plain absence needs no walk; a link or anything else on the way is
    // told apart by it.
    if (errno == ENOENT)
        return FileOutcome::Missing;
    return walkToFolder(start, folders, out, error);
}

// Which mount a folder is on: its device, and the mount's own number where
// the system tells it, as a bind mount shares its device with another.
struct MountOf
{
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    FileIdentity identity;
    bool operator==(const MountOf& other) const { return device == other.device && mount == other.mount; }
};

bool mountOf(int folder, MountOf& out)
{
    struct stat st
    {
    };
    if (fstat(folder, &st) != 0)
        return false;
    out.identity = identityOf(st);
    out.device = out.identity.device;
    out.mount = 0;
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx sx
    {
    };
    if (statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        out.mount = sx.stx_mnt_id;
#endif
    return true;
}

// The folder's path as the system names it: no link, no "..", from the root
// of this process. Checked against the folder itself.
bool pathOfFolder(int folder, std::string& path)
{
    char buffer[PATH_MAX + 1];
#if defined(__linux__)
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return false;
    path.assign(buffer, static_cast<std::size_t>(length));
#elif defined(F_GETPATH)
    if (fcntl(folder, F_GETPATH, buffer) != 0)
        return false;
    path = buffer;
#else
    (void)folder;
    (void)buffer;
    return false;
#endif
    struct stat named
    {
    }, held{};
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &named) == 0 && fstat(folder, &held) == 0 &&
           identityOf(named) == identityOf(held);
}

// base followed by the folders, with "." and ".." taken away as the
// system takes them along a path without links.
std::string joinedPath(std::string base, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        if (folder == "..") {
            const std::size_t slash = base.find_last_of('/');
            base.erase(slash == 0 ? 1 : slash);
            continue;
        }
        if (base.back() != '/')
            base.push_back('/');
        base += folder;
    }
    return base;
}

// Where the folders of a path start from, as the system names it.
std::string startPath(const std::string& path, int listedFolder)
{
    std::string base;
    if (listedFolder >= 0) {
        if (!pathOfFolder(listedFolder, base))
            return {};
        return base;
    }
    if (!path.empty() && path.front() == '/')
        return "/";
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

FileOutcome openEntry(const std::string& path, const ListedFolder& listed, OpenedEntry& entry, SysError* error)
{
    Start start;
    std::string below = path;
    UniqueFd listedFolder;
    if (listed.known() && path.size() > listed.path.size() && path.compare(0, listed.path.size(), listed.path) == 0) {
        listedFolder.reset(open(listed.path.c_str(), kListedFolderFlags));
        if (!listedFolder.valid())
            return errno == ENOENT || errno == ENOTDIR ? FileOutcome::Missing : failedOutcome(error, errno);
        struct stat st
        {
        };
        if (fstat(listedFolder.get(), &st) != 0)
            return failedOutcome(error, errno);
        if (identityOf(st) != listed.identity)
            return FileOutcome::ListedFolderChanged;
        start.base = listedFolder.get();
        start.beneath = true;
        below = path.substr(listed.path.size());
    } else {
        start.prefix = !path.empty() && path.front() == '/' ? "/" : ".";
    }
    std::vector<std::string> folders = splitPath(below);
    if (folders.empty())
        return FileOutcome::Missing;
    entry.name = folders.back();
    folders.pop_back();
    if (const FileOutcome opened = openFolders(start, folders, entry.folder, error); opened != FileOutcome::Unchanged)
        return opened;
    const std::string base = startPath(path, listedFolder.valid() ? listedFolder.get() : -1);
    entry.folderPath = base.empty() ? std::string() : joinedPath(base, folders);
    if (fstatat(entry.folder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileOutcome::Missing : failedOutcome(error, errno);
    return FileOutcome::Unchanged;
}

FileOutcome failedOutcome(SysError* error, int code)
{
    if (error)
        *error = errnoError(code);
    return FileOutcome::Failed;
}

FileOutcome failedOutcome(SysError* error, std::string message)
{
    if (error)
        *error = SysError{0, std::move(message)};
    return FileOutcome::Failed;
}

FileOutcome compareWithStamp(const struct stat& status, const FileStamp& stamp)
{
    const FileOutcome moved = compareMovedWithStamp(status, stamp);
    if (moved != FileOutcome::Unchanged || !stamp.known())
        return moved;
    return statusOf(status).changedNs == stamp.changedNs ? FileOutcome::Unchanged : FileOutcome::Modified;
}

FileOutcome compareMovedWithStamp(const struct stat& status, const FileStamp& stamp)
{
    if (!stamp.known())
        return S_ISDIR(status.st_mode) ? FileOutcome::Replaced : FileOutcome::Unchanged;
    const FileStatus now = statusOf(status);
    if (now.identity != stamp.identity || !S_ISREG(status.st_mode))
        return FileOutcome::Replaced;
    if (now.size != stamp.size || now.modifiedNs != stamp.modifiedNs)
        return FileOutcome::Modified;
    return FileOutcome::Unchanged;
}

FileOutcome recheckEntry(OpenedEntry& entry, const FileStamp& stamp, SysError* error)
{
    if (fstatat(entry.folder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileOutcome::Missing : failedOutcome(error, errno);
    return compareWithStamp(entry.status, stamp);
}

FileOutcome moveAsideAndCheck(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, std::string& aside,
                              SysError* error)
{
    const int folder = entry.folder.get();
    aside.clear();
    if (moveAside(folder, entry.name, aside) != 0) {
        const int code = errno;
        aside.clear();
        return code == ENOENT ? FileOutcome::Missing : failedOutcome(error, code);
    }
    if (hook)
        hook(ActStep::Moved);
    struct stat moved
    {
    };
    return fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 ? compareMovedWithStamp(moved, stamp)
                                                                            : failedOutcome(error, errno);
}

FileOutcome removeCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, SysError* error)
{
    if (hook)
        hook(ActStep::Checked);
    const int folder = entry.folder.get();
    std::string aside;
    if (moveAside(folder, entry.name, aside) != 0)
        return errno == ENOENT ? FileOutcome::Missing : failedOutcome(error, errno);
    if (hook)
        hook(ActStep::Moved);
    struct stat moved
    {
    };
    FileOutcome outcome = FileOutcome::Unchanged;
    if (fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only this program knows the name: nothing is left to put back.
        if (errno == ENOENT)
            return FileOutcome::Missing;
        outcome = failedOutcome(error, errno);
    } else {
        outcome = compareMovedWithStamp(moved, stamp);
    }
    if (outcome == FileOutcome::Unchanged) {
        if (unlinkat(folder, aside.c_str(), 0) == 0)
            return FileOutcome::Removed;
        outcome = failedOutcome(error, errno);
    }
    // What took the name between the check and the move, or the recorded
    // file that could not be removed, has its name back.
    if (renameToFreeName(folder, aside, folder, entry.name) == 0)
        return outcome;
    if (error)
        *error = SysError{errno, aside};
    return FileOutcome::SetAside;
}

bool mountTopOf(const OpenedEntry& entry, MountTop& top, SysError* error)
{
    const auto failed = [error](int code) {
        failedOutcome(error, code);
        return false;
    };
    MountOf here;
    if (!mountOf(entry.folder.get(), here))
        return failed(errno);
    // Up by "..", which the system takes across mounts, until the mount
    // changes or the root is reached.
    UniqueFd current(fcntl(entry.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return failed(errno);
    MountOf self = here;
    top.levelsAbove = 0;
    for (;;) {
        UniqueFd parent(openat(current.get(), "..", kPathOnly | O_DIRECTORY | O_CLOEXEC));
        MountOf above;
        if (!parent.valid() || !mountOf(parent.get(), above))
            return failed(errno);
        if (above.identity == self.identity || !(above == here))
            break;
        current = std::move(parent);
        self = above;
        ++top.levelsAbove;
    }
    // The folder's path must show as many levels as were climbed.
    std::size_t levels = 0;
    for (const char c : entry.folderPath)
        levels += c == '/' ? 1 : 0;
    if (entry.folderPath == "/")
        levels = 0;
    if (entry.folderPath.empty() || top.levelsAbove > levels) {
        failedOutcome(error, "Can not tell the path of the file's folder");
        return false;
    }
    top.folder = std::move(current);
    return true;
}

} // namespace mff
