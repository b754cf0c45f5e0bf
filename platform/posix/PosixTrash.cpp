// SPDX-License-Identifier: MIT
#include "platform/posix/PosixTrash.h"

#include "platform/posix/PosixCalls.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixSafeRename.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace mff {

namespace {

constexpr const char* kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;
// Room kept for the ".N" that tells apart files trashed under one name.
constexpr std::size_t kNumberRoom = 8;
constexpr int kMaxNameAttempts = 100000;

// A trash's two folders, and where its files folder is, to say where a
// file stays when it could not have its name back.
struct Trash
{
    UniqueFd files;
    UniqueFd info;
    std::string filesPath;
};

std::string homeTrashPath()
{
    // A relative XDG_DATA_HOME is not valid and is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share/Trash";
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

std::string below(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// files and info inside an open trash folder, made when missing.
FileOutcome openTrashFolders(int trashFolder, const std::string& trashPath, Trash& trash, SysError* error)
{
    for (const char* name : {"files", "info"}) {
        if (mkdirat(trashFolder, name, 0700) != 0 && errno != EEXIST)
            return failedOutcome(error, errno);
        int code = 0;
        UniqueFd fd = openFolderBelow(trashFolder, name, &code);
        if (!fd.valid())
            return failedOutcome(error, code);
        (name[0] == 'f' ? trash.files : trash.info) = std::move(fd);
    }
    trash.filesPath = below(trashPath, "files");
    return FileOutcome::Unchanged;
}

FileOutcome openHomeTrash(const std::string& path, Trash& trash, SysError* error)
{
    int code = 0;
    if (!makeFolders(path, &code))
        return failedOutcome(error, code);
    UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return failedOutcome(error, errno);
    return openTrashFolders(folder.get(), path, trash, error);
}

// A per-user folder of a mount's trash, made when missing. Another user
// could have made it first, to read what is put there: it must be ours.
FileOutcome openOwnFolder(int parent, const std::string& name, UniqueFd& folder, SysError* error)
{
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return failedOutcome(error, errno);
    int code = 0;
    folder = openFolderBelow(parent, name, &code);
    if (!folder.valid())
        return failedOutcome(error, code);
    struct stat st
    {
    };
    if (fstat(folder.get(), &st) != 0)
        return failedOutcome(error, errno);
    if (st.st_uid != geteuid())
        return failedOutcome(error, "the trash folder of this volume belongs to another user");
    return FileOutcome::Unchanged;
}

// The top folder's path, from the folder's path and the levels climbed.
std::string topPathOf(const std::string& folderPath, const MountTop& mountTop)
{
    std::string top = folderPath;
    for (std::size_t level = 0; level < mountTop.levelsAbove; ++level)
        top.erase(top.find_last_of('/'));
    return top.empty() ? std::string("/") : top;
}

FileOutcome openMountTrash(const std::string& folderPath, const MountTop& mountTop, Trash& trash, SysError* error)
{
    const std::string uid = std::to_string(geteuid());
    const int top = mountTop.folder.get();
    const std::string topPath = topPathOf(folderPath, mountTop);
    // An administrator's shared .Trash counts only as a real folder with the
    // sticky bit, never through a link; the folder opened is the one looked
    // at, so that it cannot be swapped in between.
    int code = 0;
    if (UniqueFd shared = openFolderBelow(top, ".Trash", &code); shared.valid()) {
        struct stat st
        {
        };
        UniqueFd own;
        if (fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
            openOwnFolder(shared.get(), uid, own, nullptr) == FileOutcome::Unchanged &&
            openTrashFolders(own.get(), below(below(topPath, ".Trash"), uid), trash, nullptr) == FileOutcome::Unchanged)
            return FileOutcome::Unchanged;
    }
    UniqueFd own;
    const std::string name = ".Trash-" + uid;
    if (const FileOutcome outcome = openOwnFolder(top, name, own, error); outcome != FileOutcome::Unchanged)
        return outcome;
    return openTrashFolders(own.get(), below(topPath, name), trash, error);
}

// The original path as the info file gives it: from the root for the home
// trash, from the mount's top folder for the mount's own trash.
std::string originalPath(const std::string& folderPath, const MountTop* mountTop, const std::string& name)
{
    if (!mountTop)
        return below(folderPath, name);
    std::size_t start = folderPath.size();
    for (std::size_t level = 0; level < mountTop->levelsAbove; ++level)
        start = folderPath.find_last_of('/', start - 1);
    const std::string folder = mountTop->levelsAbove == 0 ? std::string() : folderPath.substr(start + 1);
    return folder.empty() ? name : folder + "/" + name;
}

// Reserves a name in the trash by making its info file exclusively, as the
// freedesktop.org trash rules ask, so that two programs trashing files of
// one name at once never share a trash name.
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
            return failedOutcome(error, errno);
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
            return failedOutcome(error, code);
        }
        return FileOutcome::Unchanged;
    }
    return failedOutcome(error, EEXIST);
}

// What moving the entry into one trash came to; crossDevice when that trash
// is on another mount, so that the trash of the file's own mount can be
// tried.
struct Move
{
    FileOutcome outcome = FileOutcome::Failed;
    bool crossDevice = false;
};

Move moveInto(const Trash& trash, OpenedEntry& entry, const FileStamp& stamp, const std::string& original,
              const StepHook& hook, SysError* error)
{
    std::string trashName;
    const std::string infoText = trashInfoText(original, std::time(nullptr));
    if (const FileOutcome reserved = reserveName(trash, entry.name, infoText, trashName, error);
        reserved != FileOutcome::Unchanged)
        return {reserved};
    const std::string infoName = trashName + kInfoSuffix;
    const auto dropInfo = [&] { unlinkat(trash.info.get(), infoName.c_str(), 0); };
    const FileOutcome now = recheckEntry(entry, stamp, error);
    if (now != FileOutcome::Unchanged) {
        dropInfo();
        return {now};
    }
    if (hook)
        hook(ActStep::Checked);
    std::string stranded;
    if (moveToFreeName(entry.folder.get(), entry.name, trash.files.get(), trashName, stranded) != 0) {
        const int code = errno;
        dropInfo();
        if (!stranded.empty()) {
            if (error)
                *error = SysError{code, stranded};
            return {FileOutcome::SetAside};
        }
        if (code == EXDEV)
            return {FileOutcome::Failed, true};
        return {code == ENOENT ? FileOutcome::Missing : failedOutcome(error, code)};
    }
    if (hook)
        hook(ActStep::Moved);
    // What arrived is checked: a file that took the name between the check
    // and the rename goes back where it was, and its info file goes.
    struct stat arrived
    {
    };
    // Should it not be looked at, it stays in the trash with its info file.
    if (fstatat(trash.files.get(), trashName.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0)
        return {failedOutcome(error, errno)};
    const FileOutcome outcome = compareMovedWithStamp(arrived, stamp);
    if (outcome == FileOutcome::Unchanged)
        return {FileOutcome::Removed};
    if (renameToFreeName(trash.files.get(), trashName, entry.folder.get(), entry.name) != 0) {
        // Its name was taken again: it stays in the trash, with its info
        // file, from where it can be restored.
        if (error)
            *error = SysError{errno, below(trash.filesPath, trashName)};
        return {FileOutcome::SetAside};
    }
    dropInfo();
    return {outcome};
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

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

FileOutcome moveEntryToTrash(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, SysError* error)
{
    if (entry.folderPath.empty())
        return failedOutcome(error, "Can not tell the path of the file's folder");
    const std::string home = homeTrashPath();
    dev_t homeDevice = 0;
    if (!home.empty() && deviceOfNearest(home, &homeDevice) && homeDevice == entry.status.st_dev) {
        Trash trash;
        if (const FileOutcome opened = openHomeTrash(home, trash, error); opened != FileOutcome::Unchanged)
            return opened;
        const Move move =
            moveInto(trash, entry, stamp, originalPath(entry.folderPath, nullptr, entry.name), hook, error);
        if (!move.crossDevice)
            return move.outcome;
        // The home device, but another mount of it (a bind mount): the
        // file's own mount has a trash of its own.
    }
    MountTop top;
    if (!mountTopOf(entry, top, error))
        return FileOutcome::Failed;
    Trash trash;
    if (const FileOutcome opened = openMountTrash(entry.folderPath, top, trash, error);
        opened != FileOutcome::Unchanged)
        return opened;
    const Move move = moveInto(trash, entry, stamp, originalPath(entry.folderPath, &top, entry.name), hook, error);
    return move.crossDevice ? failedOutcome(error, EXDEV) : move.outcome;
}

} // namespace mff
