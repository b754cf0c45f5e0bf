// SPDX-License-Identifier: MIT
#include "platform/posix/PosixFileSystem.h"

#include "platform/posix/DescriptorLimit.h"
#include "platform/posix/FolderEntries.h"
#include "platform/posix/PosixCalls.h"
#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace mff {

SysError errnoError(int code)
{
    return SysError{code, std::strerror(code)};
}

namespace {

void setError(SysError* error, int code)
{
    if (error)
        *error = errnoError(code);
}

void setError(SysError* error, std::string message)
{
    if (error)
        *error = SysError{0, std::move(message)};
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISREG(mode))
        return EntryKind::RegularFile;
    return EntryKind::Other;
}

// What fstatat says of an entry, as the walk takes it.
void takeDetails(DirEntry& entry, const struct stat& st)
{
    entry.kind = kindOfMode(st.st_mode);
    entry.size = static_cast<std::int64_t>(st.st_size);
    entry.identity = identityOf(st);
    entry.modifiedNs = nanosecondsOf(st.st_mtim);
    entry.changedNs = nanosecondsOf(st.st_ctim);
    entry.linkCount = static_cast<std::uint64_t>(st.st_nlink);
    entry.detailsKnown = true;
}

EntryKind kindOfDirentType(unsigned char type, bool* known)
{
    *known = true;
    switch (type) {
    case DT_DIR:
        return EntryKind::Directory;
    case DT_REG:
        return EntryKind::RegularFile;
    case DT_UNKNOWN:
        *known = false;
        return EntryKind::Other;
    default:
        return EntryKind::Other;
    }
}

std::unique_ptr<ReadableFile> openRegularFileAt(int folder, const char* name, SysError* error);

class PosixDirectoryListing final : public DirectoryListing
{
public:
    PosixDirectoryListing(UniqueFd fd, FileIdentity identity, bool withDetails)
        : m_entries(std::move(fd)), m_withDetails(withDetails), m_identity(identity)
    {}

    bool next(DirEntry& entry) override
    {
        const char* name = nullptr;
        unsigned char type = DT_UNKNOWN;
        if (!m_entries.next(name, type))
            return false;
        entry.name.assign(name);
        entry.detailsKnown = false;
        entry.size = 0;
        entry.modifiedNs = 0;
        entry.changedNs = 0;
        entry.linkCount = 1;
        entry.identity = {};
        const bool dots = entry.name == "." || entry.name == "..";
        bool typeKnown = false;
        entry.kind = kindOfDirentType(type, &typeKnown);
        if (dots) {
            entry.kind = EntryKind::Directory;
            return true;
        }
        // Only a file's details are asked for: a folder tells its identity
        // once it is opened, and a link, FIFO or device is passed over
        // unopened. One call per file, none per anything else.
        const bool wanted = m_withDetails && entry.kind == EntryKind::RegularFile;
        if (wanted || !typeKnown) {
            struct stat st
            {
            };
            if (fstatat(m_entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                takeDetails(entry, st);
            } else if (!typeKnown) {
                // Vanished between the listing and fstatat: nothing to take part.
                entry.kind = EntryKind::Other;
            }
        }
        return true;
    }

    bool failed(SysError* error) const override
    {
        if (m_entries.failure() == 0)
            return false;
        setError(error, m_entries.failure());
        return true;
    }

    FileIdentity identity() const override { return m_identity; }
    int fd() const { return m_entries.fd(); }

    // The folder `name` relative to dirFd, opened with `flags` and read as a
    // listing of its own.
    static std::unique_ptr<DirectoryListing> openAt(int dirFd, const char* name, int flags, bool withDetails,
                                                    SysError* error)
    {
        UniqueFd fd(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
        if (!fd) {
            setError(error, errno);
            return nullptr;
        }
        return of(std::move(fd), withDetails, error);
    }

    // A folder's descriptor just opened, as a listing.
    static std::unique_ptr<DirectoryListing> of(UniqueFd fd, bool withDetails, SysError* error)
    {
        struct stat st
        {
        };
        if (fstat(fd.get(), &st) != 0) {
            setError(error, errno);
            return nullptr;
        }
        return std::make_unique<PosixDirectoryListing>(std::move(fd), identityOf(st), withDetails);
    }

    std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) override
    {
        return openAt(m_entries.fd(), name.c_str(), O_NOFOLLOW, m_withDetails, error);
    }

    bool removeFile(const std::string& name) override { return unlinkat(m_entries.fd(), name.c_str(), 0) == 0; }

    bool removeChildDirectory(const std::string& name) override
    {
        return unlinkat(m_entries.fd(), name.c_str(), AT_REMOVEDIR) == 0;
    }

    std::unique_ptr<ReadableFile> openFile(const std::string& name, SysError* error) override
    {
        return openRegularFileAt(m_entries.fd(), name.c_str(), error);
    }

private:
    FolderEntries m_entries;
    bool m_withDetails;
    FileIdentity m_identity;
};

// What the kernel reads ahead of a file's first read by itself.
constexpr std::int64_t kKernelReadAhead = 128 * 1024;
// Asked ahead of a file at most: the rest of a large one comes as it is read.
constexpr std::int64_t kMostAdvised = 16 * 1024 * 1024;

class PosixReadableFile final : public ReadableFile
{
public:
    PosixReadableFile(int fd, const struct stat& opened)
        : m_fd(fd), m_openedSize(static_cast<std::int64_t>(opened.st_size)), m_opened(statusOf(opened))
    {}
    ~PosixReadableFile() override { close(m_fd); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    std::int64_t currentSize(SysError* error) override
    {
        struct stat st
        {
        };
        if (fstat(m_fd, &st) != 0) {
            setError(error, errno);
            return -1;
        }
        return static_cast<std::int64_t>(st.st_size);
    }

    void willRead(std::int64_t length) override
    {
        // A file within the kernel's own read-ahead comes in the one read
        // that asks for it; the advice would only be one more call.
        if (length <= 0 || m_openedSize <= kKernelReadAhead)
            return;
        posix_fadvise(m_fd, 0, static_cast<off_t>(std::min<std::int64_t>(length, kMostAdvised)), POSIX_FADV_WILLNEED);
    }

    bool status(FileStatus& status, SysError* error) override
    {
        // The status taken to open the file answers the first ask: nothing
        // was read in between, and a change since moves the change time
        // that the status after the reading is compared with.
        if (m_opened) {
            status = *m_opened;
            m_opened.reset();
            return true;
        }
        struct stat st
        {
        };
        if (fstat(m_fd, &st) != 0) {
            setError(error, errno);
            return false;
        }
        status = statusOf(st);
        return true;
    }

    std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
    {
        for (;;) {
            const ssize_t n = pread(m_fd, buffer, length, static_cast<off_t>(offset));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                setError(error, errno);
                return -1;
            }
        }
    }

private:
    int m_fd;
    std::int64_t m_openedSize;
    std::optional<FileStatus> m_opened;
};

// The status of an open descriptor, which must be a regular file's.
bool statRegular(int fd, struct stat& st, SysError* error)
{
    if (fstat(fd, &st) != 0) {
        setError(error, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, std::string("Not a regular file"));
        return false;
    }
    return true;
}

// O_NONBLOCK: a FIFO put in a regular file's place since the listing must
// not hang the run. O_NOFOLLOW: nor may a symbolic link put there.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor just opened for reading, as a ReadableFile when it is a
// regular file's; opened receives its status.
std::unique_ptr<ReadableFile> readableFile(UniqueFd fd, FileStatus* opened, SysError* error)
{
    struct stat st
    {
    };
    if (!statRegular(fd.get(), st, error))
        return nullptr;
    if (opened)
        *opened = statusOf(st);
    // Files within the kernel's own read-ahead gain nothing from the advice
    // but one more call each.
    if (st.st_size > kKernelReadAhead)
        posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixReadableFile>(fd.release(), st);
}

std::unique_ptr<ReadableFile> openRegularFileAt(int folder, const char* name, SysError* error)
{
    UniqueFd fd(openat(folder, name, kReadFlags));
    if (!fd) {
        setError(error, errno);
        return nullptr;
    }
    return readableFile(std::move(fd), nullptr, error);
}

// Reads a regular file from its start to its end.
bool readAll(int fd, std::string& content, SysError* error)
{
    struct stat st
    {
    };
    if (!statRegular(fd, st, error))
        return false;
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        setError(error, errno);
        return false;
    }
}

// An entry of the folder, or an entry of one of its child folders named
// "child/entry": a link is followed at neither level. One call where the
// kernel resolves beneath a folder without links, two otherwise.
int openBelow(int folderFd, const std::string& name, int flags, mode_t mode)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return openat(folderFd, name.c_str(), flags, mode);
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    struct open_how how
    {
    };
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(syscall(SYS_openat2, folderFd, name.c_str(), &how, sizeof how));
    // A kernel or a sandbox without the call says so with ENOSYS or EPERM.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return fd;
#endif
    const UniqueFd child(
        openat(folderFd, name.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child)
        return -1;
    return openat(child.get(), name.c_str() + slash + 1, flags, mode);
}

CreateOutcome createAt(int folderFd, const std::string& name, const std::string& content, SysError* error)
{
    UniqueFd fd(openBelow(folderFd, name, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd) {
        const int code = errno;
        setError(error, code);
        if (code == EEXIST)
            return CreateOutcome::AlreadyExists;
        if (code == ENOENT)
            return CreateOutcome::MissingFolder;
        return CreateOutcome::Failed;
    }
    bool ok = writeAll(fd.get(), content);
    int code = ok ? 0 : errno;
    if (close(fd.release()) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        setError(error, code);
        unlinkat(folderFd, name.c_str(), 0);
        return CreateOutcome::Failed;
    }
    return CreateOutcome::Created;
}

EntryStatus entryStatusOf(const struct stat& st)
{
    EntryStatus status;
    status.kind = kindOfMode(st.st_mode);
    status.identity = identityOf(st);
    status.owner = static_cast<std::uint64_t>(st.st_uid);
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    status.size = static_cast<std::int64_t>(st.st_size);
    return status;
}

class PosixHeldLock final : public HeldLock
{
public:
    PosixHeldLock(UniqueFd fd, const struct stat& st)
        : m_fd(std::move(fd)), m_identity(identityOf(st)), m_owner(static_cast<std::uint64_t>(st.st_uid))
    {}
    FileIdentity identity() const override { return m_identity; }
    std::uint64_t owner() const override { return m_owner; }

private:
    // Closing the descriptor lets the lock go.
    UniqueFd m_fd;
    FileIdentity m_identity;
    std::uint64_t m_owner;
};

class PosixOpenFolder final : public OpenFolder
{
public:
    PosixOpenFolder(UniqueFd fd, FileIdentity identity) : m_fd(std::move(fd)), m_identity(identity) {}

    // Opens a folder, following links only where follow says so.
    static std::unique_ptr<OpenFolder> open(int at, const std::string& name, bool follow, SysError* error)
    {
        UniqueFd fd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
        if (!fd) {
            setError(error, errno);
            return nullptr;
        }
        struct stat st
        {
        };
        if (fstat(fd.get(), &st) != 0) {
            setError(error, errno);
            return nullptr;
        }
        return std::make_unique<PosixOpenFolder>(std::move(fd), identityOf(st));
    }

    FileIdentity identity() const override { return m_identity; }

    bool status(EntryStatus& status, SysError* error) override
    {
        struct stat st
        {
        };
        if (fstat(m_fd.get(), &st) != 0) {
            setError(error, errno);
            return false;
        }
        status = entryStatusOf(st);
        return true;
    }

    bool examine(const std::string& name, EntryStatus& status, SysError* error) override
    {
        struct stat st
        {
        };
        if (fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            setError(error, errno);
            return false;
        }
        status = entryStatusOf(st);
        return true;
    }

    CreateOutcome makeFolder(const std::string& name, SysError* error) override
    {
        if (mkdirat(m_fd.get(), name.c_str(), 0700) == 0)
            return CreateOutcome::Created;
        const int code = errno;
        setError(error, code);
        if (code == EEXIST)
            return CreateOutcome::AlreadyExists;
        return code == ENOENT ? CreateOutcome::MissingFolder : CreateOutcome::Failed;
    }

    std::unique_ptr<OpenFolder> openFolder(const std::string& name, SysError* error) override
    {
        return open(m_fd.get(), name, false, error);
    }

    CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) override
    {
        return createAt(m_fd.get(), name, content, error);
    }

    bool readFile(const std::string& name, std::string& content, SysError* error) override
    {
        const UniqueFd fd(openBelow(m_fd.get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
        if (!fd) {
            setError(error, errno);
            return false;
        }
        return readAll(fd.get(), content, error);
    }

    bool removeFile(const std::string& name, SysError* error) override
    {
        if (unlinkat(m_fd.get(), name.c_str(), 0) == 0)
            return true;
        setError(error, errno);
        return false;
    }

    bool removeFolder(const std::string& name, SysError* error) override
    {
        if (unlinkat(m_fd.get(), name.c_str(), AT_REMOVEDIR) == 0)
            return true;
        setError(error, errno);
        return false;
    }

    std::unique_ptr<DirectoryListing> list(SysError* error) override
    {
        // A descriptor of its own: a duplicate would share the reading
        // position, and a second listing would start where the first ended.
        return PosixDirectoryListing::openAt(m_fd.get(), ".", 0, false, error);
    }

    std::unique_ptr<HeldLock> lockFile(const std::string& name, bool create, LockOutcome& outcome,
                                       SysError* error) override
    {
        outcome = LockOutcome::Failed;
        // Non-blocking, so that a FIFO in the lock file's place cannot hang
        // the run; flock works on a descriptor of any access mode.
        const int flags = create ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY | O_NONBLOCK | O_NOCTTY;
        UniqueFd fd(openat(m_fd.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            setError(error, errno);
            return nullptr;
        }
        struct stat st
        {
        };
        if (!statRegular(fd.get(), st, error))
            return nullptr;
        while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            setError(error, code);
            if (code == EWOULDBLOCK)
                outcome = LockOutcome::Busy;
            return nullptr;
        }
        outcome = LockOutcome::Taken;
        return std::make_unique<PosixHeldLock>(std::move(fd), st);
    }

private:
    UniqueFd m_fd;
    FileIdentity m_identity;
};

} // namespace

std::unique_ptr<DirectoryListing> PosixFileSystem::list(const std::string& folder, bool withDetails, SysError* error)
{
    // Links on the path the user gave are followed, as opendir follows them.
    return PosixDirectoryListing::openAt(AT_FDCWD, folder.c_str(), 0, withDetails, error);
}

std::unique_ptr<ReadableFile> PosixFileSystem::openForRead(const std::string& path, SysError* error)
{
    return openRegularFileAt(AT_FDCWD, path.c_str(), error);
}

namespace {

// What opening a path below a listed folder in one call came to.
enum class Beneath
{
    Opened,
    Failed,
    // The call is not at hand (another kind of listing, a path longer than
    // the kernel takes, a kernel or sandbox without it): go folder by folder.
    Unavailable,
};

// Opens path below top in one call, refusing every link on the way and in
// its place; fd receives the descriptor.
Beneath openBeneath(const DirectoryListing& top, const std::string& path, int flags, UniqueFd& fd, SysError* error)
{
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    const auto* listing = dynamic_cast<const PosixDirectoryListing*>(&top);
    if (!listing || path.size() >= PATH_MAX)
        return Beneath::Unavailable;
    struct open_how how
    {
    };
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // A rename elsewhere on the file system while the path is resolved makes
    // the kernel ask for another try.
    for (int tries = 0; tries < 3; ++tries) {
        fd.reset(static_cast<int>(syscall(SYS_openat2, listing->fd(), path.c_str(), &how, sizeof how)));
        if (fd)
            return Beneath::Opened;
        if (errno == EAGAIN || errno == EINTR)
            continue;
        if (errno == ENOSYS || errno == EPERM)
            break;
        setError(error, errno);
        return Beneath::Failed;
    }
#else
    (void)top;
    (void)path;
    (void)flags;
    (void)fd;
    (void)error;
#endif
    return Beneath::Unavailable;
}

} // namespace

std::unique_ptr<ReadableFile> PosixFileSystem::openBelow(DirectoryListing& top, const std::string& relative,
                                                         FileStatus& opened, SysError* error)
{
    // One call for the whole way down where the kernel can refuse every link
    // on it; otherwise folder by folder.
    UniqueFd fd;
    switch (openBeneath(top, relative, kReadFlags, fd, error)) {
    case Beneath::Opened:
        return readableFile(std::move(fd), &opened, error);
    case Beneath::Failed:
        return nullptr;
    case Beneath::Unavailable:
        break;
    }
    return FileSystem::openBelow(top, relative, opened, error);
}

std::unique_ptr<DirectoryListing> PosixFileSystem::openFolderBelow(DirectoryListing& top, const std::string& path,
                                                                   SysError* error)
{
    UniqueFd fd;
    switch (openBeneath(top, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, fd, error)) {
    case Beneath::Opened:
        return PosixDirectoryListing::of(std::move(fd), true, error);
    case Beneath::Failed:
        return nullptr;
    case Beneath::Unavailable:
        break;
    }
    return FileSystem::openFolderBelow(top, path, error);
}

bool PosixFileSystem::examineBelow(DirectoryListing& top, const std::string& relative, DirEntry& entry, SysError* error)
{
    const auto* listing = dynamic_cast<const PosixDirectoryListing*>(&top);
    if (!listing || relative.size() >= PATH_MAX)
        return FileSystem::examineBelow(top, relative, entry, error);
    struct stat st
    {
    };
    if (fstatat(listing->fd(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, errno);
        return false;
    }
    takeDetails(entry, st);
    return true;
}

DescriptorUse PosixFileSystem::descriptorUse()
{
    return CurrentDescriptorUse();
}

bool PosixFileSystem::directoryExists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::fileExists(const std::string& path)
{
    // A dangling symbolic link is still a directory entry the user may want
    // gone, so existence is that of the entry itself.
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string PosixFileSystem::tempFolder()
{
    std::string folder;
    if (const char* env = std::getenv("TMPDIR"); env && *env)
        folder = env;
    else
        folder = "/tmp";
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::unique_ptr<OpenFolder> PosixFileSystem::openFolder(const std::string& path, SysError* error)
{
    return PosixOpenFolder::open(AT_FDCWD, path, true, error);
}

std::uint64_t PosixFileSystem::currentUser() const
{
    return static_cast<std::uint64_t>(geteuid());
}

} // namespace mff
