#pragma once

// The operating-system calls the engine makes, behind one small interface so
// that another platform's implementation can sit beside the POSIX one.
// Paths are byte strings throughout: a name that is not valid UTF-8 must be
// listed, read, indexed and deleted like any other.

#include <cstdint>
#include <memory>
#include <string>

namespace mff {

// The platform's description of a failed call (strerror on POSIX).
struct SysError
{
    int code = 0;
    std::string message;
};

struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a file was when the search looked at it: enough to tell later whether
// the same file is still there, unchanged. A size of -1 means not known.
struct FileStamp
{
    FileIdentity identity;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool known() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

// What the system says of an open file now: its stamp and its change time,
// which moves on every write and every change of its times, so that content
// rewritten in place shows even when the size and modification time were put
// back.
struct FileStatus
{
    FileIdentity identity;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    FileStamp stamp() const { return FileStamp{identity, size, modifiedNs}; }
    bool operator==(const FileStatus&) const = default;
};

struct FileIdentityHash
{
    std::size_t operator()(const FileIdentity& id) const noexcept
    {
        return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
    }
};

enum class EntryKind
{
    Directory,
    RegularFile,
    // Symbolic links, FIFOs, sockets, devices: never followed nor opened.
    Other,
};

struct DirEntry
{
    std::string name;
    EntryKind kind = EntryKind::Other;
    // Filled only when the listing was opened with details.
    std::int64_t size = 0;
    FileIdentity identity;
    std::int64_t modifiedNs = 0;
    std::uint64_t linkCount = 1;
    bool detailsKnown = false;

    FileStamp stamp() const { return detailsKnown ? FileStamp{identity, size, modifiedNs} : FileStamp{}; }
};

// One open folder, read entry by entry in the platform's order. Closed on
// destruction.
class DirectoryListing
{
public:
    virtual ~DirectoryListing() = default;
    // False when no entry is left.
    virtual bool next(DirEntry& entry) = 0;
    virtual FileIdentity identity() const = 0;
    // Operations relative to this folder, so that removing a deep tree does
    // not resolve every path from the root again.
    virtual std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) = 0;
    virtual bool removeFile(const std::string& name) = 0;
    virtual bool removeChildDirectory(const std::string& name) = 0;
};

// A file opened for reading. Closed on destruction.
class ReadableFile
{
public:
    virtual ~ReadableFile() = default;
    // The size now, or -1 with error set.
    virtual std::int64_t currentSize(SysError* error) = 0;
    // Reads up to length bytes at offset; 0 at end of file, -1 with error set.
    virtual std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) = 0;
    // The file's status now; false with error set. A file that cannot tell
    // more than its size reports only that, and its times as 0.
    virtual bool status(FileStatus& status, SysError* error)
    {
        status = FileStatus{};
        status.size = currentSize(error);
        return status.size >= 0;
    }
};

enum class CreateOutcome
{
    Created,
    AlreadyExists,
    MissingFolder,
    Failed,
};

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual char separator() const = 0;

    // withDetails adds size, identity and link count to each entry (one more
    // call per entry).
    virtual std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) = 0;

    // Opens a regular file for reading without following a symbolic link and
    // without blocking on a FIFO; anything else is refused.
    virtual std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) = 0;

    virtual bool directoryExists(const std::string& path) = 0;
    virtual bool fileExists(const std::string& path) = 0;

    // Creates one folder level; an existing folder counts as success.
    virtual bool makeDirectory(const std::string& path, SysError* error) = 0;
    // Creates a file that must not exist yet and writes content to it. A
    // file that cannot be written whole is removed again.
    virtual CreateOutcome createExclusive(const std::string& path, const std::string& content, SysError* error) = 0;
    virtual bool readWholeFile(const std::string& path, std::string& content, SysError* error) = 0;
    virtual bool removeFile(const std::string& path, SysError* error) = 0;
    virtual bool removeDirectory(const std::string& path, SysError* error) = 0;

    // The temporary folder, ending with a separator.
    virtual std::string tempFolder() = 0;
    // Whether folders on this path's file system stay fast with many entries.
    virtual bool handlesLargeFolders(const std::string& path) = 0;
};

} // namespace mff
