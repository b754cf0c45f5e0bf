// SPDX-License-Identifier: MIT
#include "engine/PosixTrash.h"

#include "engine/PosixCalls.h"
#include "engine/PosixFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace mff {

namespace {

constexpr const char* kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;
// Room kept for the ".N" that tells apart files trashed under one name.
constexpr std::size_t kNumberRoom = 8;
constexpr int kMaxNameAttempts = 100000;

FileOutcome fail(SysError* error, int code)
{
    if (error)
        *error = errnoError(code);
    return FileOutcome::Failed;
}

FileOutcome fail(SysError* error, std::string message)
{
    if (error)
        *error = SysError{0, std::move(message)};
    return FileOutcome::Failed;
}

// A trash's two folders and how its info files name the original place.
struct Trash
{
    UniqueFd files;
    UniqueFd info;
    // The home trash keeps absolute paths; a volume's trash keeps them
    // relative to the volume's top folder.
    std::size_t skippedParts = 0;
    bool absolute = true;
};

std::string homeTrashPath()
{
    // A relative XDG_DATA_HOME is not valid and is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

// The device of path, or of its nearest folder that exists.
bool deviceOfNearest(std::string path, dev_t* device)
{
    for (;;) {
        struct stat st
        {
        };
        if (stat(path.c_str(), &st) == 0) {
            *device = st.st_dev;
            return true;
        }
        if (errno != ENOENT || path == "/")
            return false;
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

// The home trash lies among the user's own folders: they are made as any
// program makes them, and followed where they are links.
bool makeFolders(const std::string& path, int* code)
{
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = end == std::string::npos ? path : path.substr(0, end);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            *code = errno;
            return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

UniqueFd openFolderBelow(int parent, const std::string& name, int* code)
{
    UniqueFd fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        *code = errno;
    return fd;
}

// files and info inside an open trash folder, made when missing.
FileOutcome openTrashFolders(int trashFolder, Trash& trash, SysError* error)
{
    for (const char* name : {"files", "info"}) {
        if (mkdirat(trashFolder, name, 0700) != 0 && errno != EEXIST)
            return fail(error, errno);
        int code = 0;
        UniqueFd fd = openFolderBelow(trashFolder, name, &code);
        if (!fd.valid())
            return fail(error, code);
        (name[0] == 'f' ? trash.files : trash.info) = std::move(fd);
    }
    return FileOutcome::Unchanged;
}

FileOutcome openHomeTrash(const std::string& path, Trash& trash, SysError* error)
{
    int code = 0;
    if (!makeFolders(path, &code))
        return fail(error, code);
    UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return fail(error, errno);
    trash.absolute = true;
    return openTrashFolders(folder.get(), trash, error);
}

// A per-user folder of a volume's trash, made when missing. Another user
// could have made it first, to read what is put there: it must be ours.
FileOutcome openOwnFolder(int parent, const std::string& name, UniqueFd& folder, SysError* error)
{
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, errno);
    int code = 0;
    folder = openFolderBelow(parent, name, &code);
    if (!folder.valid())
        return fail(error, code);
    struct stat st
    {
    };
    if (fstat(folder.get(), &st) != 0)
        return fail(error, errno);
    if (st.st_uid != geteuid())
        return fail(error, "the trash folder of this volume belongs to another user");
    return FileOutcome::Unchanged;
}

FileOutcome openVolumeTrash(const OpenedEntry& entry, Trash& trash, SysError* error)
{
    const std::string uid = std::to_string(geteuid());
    const int top = entry.topFolder.get();
    trash.absolute = false;
    trash.skippedParts = entry.topDepth;
    // An administrator's shared .Trash counts only as a real folder with the
    // sticky bit, never through a link.
    struct stat shared
    {
    };
    if (fstatat(top, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        int code = 0;
        UniqueFd sharedFolder = openFolderBelow(top, ".Trash", &code);
        UniqueFd own;
        if (sharedFolder.valid() && openOwnFolder(sharedFolder.get(), uid, own, nullptr) == FileOutcome::Unchanged &&
            openTrashFolders(own.get(), trash, nullptr) == FileOutcome::Unchanged)
            return FileOutcome::Unchanged;
    }
    UniqueFd own;
    if (const FileOutcome outcome = openOwnFolder(top, ".Trash-" + uid, own, error); outcome != FileOutcome::Unchanged)
        return outcome;
    return openTrashFolders(own.get(), trash, error);
}

std::string originalPath(const OpenedEntry& entry, const Trash& trash)
{
    std::string path;
    for (std::size_t i = trash.absolute ? 0 : trash.skippedParts; i < entry.parts.size(); ++i) {
        if (!path.empty() || trash.absolute)
            path.push_back('/');
        path += entry.parts[i];
    }
    return path;
}

// Reserves a name in the trash by making its info file exclusively, as the
// freedesktop.org trash rules ask, so that two programs trashing files of one name at
// once never share a trash name.
FileOutcome reserveName(const Trash& trash, const std::string& name, const std::string& infoText,
                        std::string& trashName, SysError* error)
{
    const std::size_t room = kNameMax - std::char_traits<char>::length(kInfoSuffix) - kNumberRoom;
    const std::string base = name.size() > room ? name.substr(0, room) : name;
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        trashName = attempt == 1 ? base : base + "." + std::to_string(attempt);
        const std::string infoName = trashName + kInfoSuffix;
        UniqueFd info(
            openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.valid()) {
            if (errno == EEXIST)
                continue;
            return fail(error, errno);
        }
        struct stat taken
        {
        };
        if (fstatat(trash.files.get(), trashName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            // A file left in the trash without its info file keeps its name.
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            continue;
        }
        int code = writeAll(info.get(), infoText) ? 0 : errno;
        if (close(info.release()) != 0 && code == 0)
            code = errno;
        if (code != 0) {
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            return fail(error, code);
        }
        return FileOutcome::Unchanged;
    }
    return fail(error, EEXIST);
}

int renameWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // The name was found free while its info file was made; only this user
    // writes there.
    return renameat(fromFolder, from.c_str(), toFolder, to.c_str());
}

} // namespace

std::string trashInfoPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string trashInfoText(const std::string& path, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + trashInfoPath(path) + "\nDeletionDate=" + date + "\n";
}

FileOutcome moveEntryToTrash(OpenedEntry& entry, const FileStamp& stamp, SysError* error)
{
    Trash trash;
    const std::string home = homeTrashPath();
    dev_t homeDevice = 0;
    const bool useHome = !home.empty() && deviceOfNearest(home, &homeDevice) && homeDevice == entry.status.st_dev;
    const FileOutcome opened = useHome ? openHomeTrash(home, trash, error) : openVolumeTrash(entry, trash, error);
    if (opened != FileOutcome::Unchanged)
        return opened;

    std::string trashName;
    const std::string infoText = trashInfoText(originalPath(entry, trash), std::time(nullptr));
    if (const FileOutcome reserved = reserveName(trash, entry.name, infoText, trashName, error);
        reserved != FileOutcome::Unchanged)
        return reserved;
    const std::string infoName = trashName + kInfoSuffix;
    FileOutcome outcome = recheckEntry(entry, stamp, error);
    if (outcome == FileOutcome::Unchanged) {
        if (renameWithoutReplacing(entry.folder.get(), entry.name, trash.files.get(), trashName) == 0)
            return FileOutcome::Removed;
        outcome = errno == ENOENT ? FileOutcome::Missing : fail(error, errno);
    }
    unlinkat(trash.info.get(), infoName.c_str(), 0);
    return outcome;
}

} // namespace mff
