/*
 * Implements the FileSystem interface with POSIX calls and turns each errno into a SysError
 * carrying strerror's text. Folder listings wrap a DIR stream. Their entries and child folders are
 * reached relative to its descriptor without following links, and each child inherits its parent's
 * choice of details. Readable files wrap a descriptor that was checked to be a regular file, and
 * they are read by offset. The remaining calls act on the path as given and report failure through
 * the optional error.
 */
#include "engine/PosixFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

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

// Failures with no errno behind them carry code 0 and the message alone.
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

// DT_UNKNOWN clears known, so next() asks fstatat instead; links, FIFOs and other known types
// become Other without any call.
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

class PosixDirectoryListing final : public DirectoryListing
{
public:
    // Takes ownership of dir and closes it on destruction; copying is deleted so that it is closed
    // only once. If fstat fails, the identity stays zero.
    PosixDirectoryListing(DIR* dir, bool withDetails) : m_dir(dir), m_withDetails(withDetails)
    {
        struct stat st
        {
        };
        if (fstat(dirfd(m_dir), &st) == 0)
            m_identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    ~PosixDirectoryListing() override { closedir(m_dir); }
    PosixDirectoryListing(const PosixDirectoryListing&) = delete;
    PosixDirectoryListing& operator=(const PosixDirectoryListing&) = delete;

    bool next(DirEntry& entry) override
    {
        // readdir returns null both at the end and on error and sets errno only for an error, so
        // clearing errno first lets it tell the two apart after a false return.
        errno = 0;
        const dirent* d = readdir(m_dir);
        if (!d)
            return false;
        entry.name.assign(d->d_name);
        // The caller's entry is reused across calls, so the previous entry's details must be
        // cleared before this one can leave them unfilled.
        entry.detailsKnown = false;
        entry.size = 0;
        entry.modifiedNs = 0;
        entry.linkCount = 1;
        entry.identity = {};
        const bool dots = entry.name == "." || entry.name == "..";
        bool typeKnown = false;
        entry.kind = kindOfDirentType(d->d_type, &typeKnown);
        // The dot entries are reported as folders without any stat call.
        if (dots) {
            entry.kind = EntryKind::Directory;
            return true;
        }
        if (m_withDetails || !typeKnown) {
            struct stat st
            {
            };
            // The call is relative to the open folder and does not follow links, so a symbolic
            // link gets its own mode and becomes Other. When it fails for an entry whose type was
            // known, that kind stays and detailsKnown stays false.
            if (fstatat(dirfd(m_dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.kind = kindOfMode(st.st_mode);
                entry.size = static_cast<std::int64_t>(st.st_size);
                entry.identity =
                    FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
                // Example: 2 seconds and 500 nanoseconds give 2000000500.
                entry.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
                entry.linkCount = static_cast<std::uint64_t>(st.st_nlink);
                entry.detailsKnown = true;
            } else if (!typeKnown) {
                // Vanished between readdir and fstatat: nothing to take part.
                entry.kind = EntryKind::Other;
            }
        }
        return true;
    }

    FileIdentity identity() const override { return m_identity; }

    std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) override
    {
        // O_NOFOLLOW makes a link in the child's place fail instead of being entered.
        const int fd = openat(dirfd(m_dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            setError(error, errno);
            return nullptr;
        }
        DIR* child = fdopendir(fd);
        // On failure fdopendir leaves fd open, so it is closed here; on success the DIR owns fd
        // and closedir closes it.
        if (!child) {
            setError(error, errno);
            close(fd);
            return nullptr;
        }
        return std::make_unique<PosixDirectoryListing>(child, m_withDetails);
    }

    bool removeFile(const std::string& name) override { return unlinkat(dirfd(m_dir), name.c_str(), 0) == 0; }

    bool removeChildDirectory(const std::string& name) override
    {
        // AT_REMOVEDIR removes only an empty folder; any error gives false with no description.
        return unlinkat(dirfd(m_dir), name.c_str(), AT_REMOVEDIR) == 0;
    }

private:
    DIR* m_dir;
    bool m_withDetails;
    FileIdentity m_identity;
};

class PosixReadableFile final : public ReadableFile
{
public:
    explicit PosixReadableFile(int fd) : m_fd(fd) {}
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

    // Unlike the base version, this fills the change time too, from st_ctim.
    bool status(FileStatus& status, SysError* error) override
    {
        struct stat st
        {
        };
        if (fstat(m_fd, &st) != 0) {
            setError(error, errno);
            return false;
        }
        status.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        status.size = static_cast<std::int64_t>(st.st_size);
        status.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        status.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        return true;
    }

    std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
    {
        for (;;) {
            // pread leaves the file position untouched, so reads at any offset need no seek. A
            // short count is returned as is, and only EINTR is retried.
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
};

// Loops over partial writes and retries EINTR; on any other error it returns false with errno
// still set for the caller.
bool writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::unique_ptr<DirectoryListing> PosixFileSystem::list(const std::string& folder, bool withDetails, SysError* error)
{
    // opendir resolves the whole path and follows a link named as the folder, unlike openChild.
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        setError(error, errno);
        return nullptr;
    }
    return std::make_unique<PosixDirectoryListing>(dir, withDetails);
}

std::unique_ptr<ReadableFile> PosixFileSystem::openForRead(const std::string& path, SysError* error)
{
    // O_NONBLOCK: a FIFO put in a regular file's place since the listing must
    // not hang the run. O_NOFOLLOW: nor may a symbolic link put there.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return nullptr;
    }
    struct stat st
    {
    };
    // The type is checked on the open descriptor, so the file that was checked is the file that
    // gets read; a non-regular file is refused with code 0.
    if (fstat(fd, &st) != 0) {
        setError(error, errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, std::string("Not a regular file"));
        close(fd);
        return nullptr;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixReadableFile>(fd);
}

bool PosixFileSystem::directoryExists(const std::string& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder counts as a folder.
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

bool PosixFileSystem::makeDirectory(const std::string& path, SysError* error)
{
    // An existing entry of that name counts as success whatever its type; the 0700 mode is
    // narrowed further by the umask.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    setError(error, errno);
    return false;
}

CreateOutcome PosixFileSystem::createExclusive(const std::string& path, const std::string& content, SysError* error)
{
    // O_EXCL with O_CREAT fails on any existing name, including a dangling link, so an existing
    // file is never written over.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // errno is saved before any later call can change it.
        const int code = errno;
        setError(error, code);
        if (code == EEXIST)
            return CreateOutcome::AlreadyExists;
        if (code == ENOENT)
            return CreateOutcome::MissingFolder;
        return CreateOutcome::Failed;
    }
    bool ok = writeAll(fd, content.data(), content.size());
    int code = ok ? 0 : errno;
    // A close failure counts only when the write succeeded, so the error reported is always the
    // first one.
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        setError(error, code);
        // A partly written file is removed so that no short copy stays under the name.
        unlink(path.c_str());
        return CreateOutcome::Failed;
    }
    return CreateOutcome::Created;
}

bool PosixFileSystem::readWholeFile(const std::string& path, std::string& content, SysError* error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    // On a read failure, content keeps whatever was read before the failure.
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        setError(error, errno);
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

bool PosixFileSystem::removeFile(const std::string& path, SysError* error)
{
    if (unlink(path.c_str()) == 0)
        return true;
    setError(error, errno);
    return false;
}

bool PosixFileSystem::removeDirectory(const std::string& path, SysError* error)
{
    if (rmdir(path.c_str()) == 0)
        return true;
    setError(error, errno);
    return false;
}

std::string PosixFileSystem::tempFolder()
{
    std::string folder;
    if (const char* env = std::getenv("TMPDIR"); env && *env)
        folder = env;
    else
        folder = "/tmp";
    // folder is never empty here, so back() is valid; a TMPDIR that already ends in a slash gets
    // no second one.
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

bool PosixFileSystem::handlesLargeFolders(const std::string& path)
{
    struct statfs fs
    {
    };
    // A path that statfs cannot reach is treated as not handling large folders.
    if (statfs(path.c_str(), &fs) != 0)
        return false;
    // File systems whose folders are hashed or B-trees: a lookup among
    // millions of names costs about what it costs among a few.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2/3/4 (dir_index)
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0x2FC12FC1UL: // zfs
    case 0xF2F52010UL: // f2fs
        return true;
    // Any other type, including an unknown one, is taken as slow.
    default:
        return false;
    }
}

} // namespace mff
