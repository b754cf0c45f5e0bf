// SPDX-License-Identifier: MIT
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
// the same file is still there, unchanged. A size of -1 means not known. The
// change time is part of it because a file rewritten in place with its size
// and modification time put back (rsync --inplace -t, touch -r) is another
// content under the same stamp otherwise.
struct FileStamp
{
    FileIdentity identity;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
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
    FileStamp stamp() const { return FileStamp{identity, size, modifiedNs, changedNs}; }
    bool operator==(const FileStatus&) const = default;
};

// A folder the user listed, as the search reached it. The links on the path
// the user gave were followed, as for any path the user gives, so the
// folder's identity is what tells later that the path still leads to the
// folder searched. An empty path: not known.
struct ListedFolder
{
    // Ending with the separator; the files found below it begin with it.
    std::string path;
    FileIdentity identity;
    bool known() const { return !path.empty(); }
};

struct DescriptorUse
{
    std::size_t limit = 0;
    std::size_t inUse = 0;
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
    std::int64_t changedNs = 0;
    std::uint64_t linkCount = 1;
    bool detailsKnown = false;

    FileStamp stamp() const { return detailsKnown ? FileStamp{identity, size, modifiedNs, changedNs} : FileStamp{}; }
};

class ReadableFile;

// One open folder, read entry by entry in the platform's order. Closed on
// destruction.
class DirectoryListing
{
public:
    virtual ~DirectoryListing() = default;
    // False when no entry is left, or when the listing failed before its end
    // (a failing disk, a stale network handle); failed() tells which.
    virtual bool next(DirEntry& entry) = 0;
    // Whether the listing ended on a failure rather than at its last entry;
    // error then says why.
    virtual bool failed(SysError* error) const = 0;
    virtual FileIdentity identity() const = 0;
    // Operations relative to this folder, so that removing a deep tree does
    // not resolve every path from the root again. These three may run on
    // several threads at once; next() may not.
    virtual std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) = 0;
    virtual bool removeFile(const std::string& name) = 0;
    virtual bool removeChildDirectory(const std::string& name) = 0;
    // FileSystem::openForRead for a file of this folder: a file deep enough
    // that its full path is longer than the system takes can still be read.
    virtual std::unique_ptr<ReadableFile> openFile(const std::string& name, SysError* error) = 0;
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
    // The first length bytes will be read soon, though not at once: the
    // system may start reading them now, so that several files are on their
    // way from a cold disk while one is hashed. Only a hint.
    virtual void willRead(std::int64_t length) { (void)length; }
    // The file's status now; false with error set. A file that cannot tell
    // more than its size reports only that, and its times as 0.
    virtual bool status(FileStatus& status, SysError* error)
    {
        status = FileStatus{};
        status.size = currentSize(error);
        return status.size >= 0;
    }
};

// What a later look at a recorded file found, or what was done to it.
enum class FileOutcome
{
    // Still the file the search found.
    Unchanged,
    // Removed, moved to the trash, replaced or moved to a folder, as asked.
    Removed,
    // Nothing has the name any more, or a folder on the way is gone.
    Missing,
    // A folder on the way is now a symbolic link: what lies beyond it is not
    // the searched tree.
    LinkOnPath,
    // The path of the folder the user listed leads to another folder now.
    ListedFolderChanged,
    // Another file, a folder or a link has the name now.
    Replaced,
    // Still the same file, with another size, modification or change time.
    Modified,
    // Another file took the name while the recorded one was being removed,
    // and the name was taken again before that file could have it back: it
    // is kept under another name, which the error gives.
    SetAside,
    // A call failed; the error says why.
    Failed,
    // Its contents are not those of the copy it was compared with.
    Differs,
    // The act needs the file and the copy kept, or the file and the folder
    // it goes to, on one file system, and they are not.
    OtherFileSystem,
    // The file system does not offer what the act needs (a hard link, a
    // symbolic link, a clone); the error gives the system's text.
    NotOffered,
    // The folder the file was to go to has an entry of its name already,
    // which is never overwritten.
    TargetTaken,
};

// A file the search recorded and an act is asked for, to be reached again
// as checkFile reaches it.
struct FileToAct
{
    std::string path;
    FileStamp stamp;
    ListedFolder listed;
};

// What a checked file is replaced with, so that its name stays and leads
// to the data of the copy kept.
enum class Replacement
{
    HardLink,
    // To the kept copy's absolute path, without links.
    SymbolicLink,
    // A copy-on-write clone that shares the kept copy's data; the file keeps
    // its own owner, mode and times.
    Clone,
};

// Two recorded files compared byte by byte.
struct ContentCheck
{
    // Each file as the comparison found it: Unchanged, or why not (as
    // checkFile says it), before and after it was read.
    FileOutcome file = FileOutcome::Failed;
    FileOutcome kept = FileOutcome::Failed;
    // Both Unchanged and every byte equal.
    bool same = false;
};

enum class CreateOutcome
{
    Created,
    AlreadyExists,
    MissingFolder,
    Failed,
};

// An entry as it is itself, a symbolic link included, never what it points to.
struct EntryStatus
{
    EntryKind kind = EntryKind::Other;
    FileIdentity identity;
    std::uint64_t owner = 0;
    // The permission bits (0700 for a folder only its owner may use).
    std::uint32_t permissions = 0;
    std::int64_t size = 0;
};

// An exclusive advisory lock on a file, held until destruction. Other
// processes see it as taken for as long as it lives, and as free once the
// process that held it has ended, however it ended.
class HeldLock
{
public:
    virtual ~HeldLock() = default;
    // The locked file's identity, to tell whether that file still has its name.
    virtual FileIdentity identity() const = 0;
    // The locked file's owner, in the form of EntryStatus::owner.
    virtual std::uint64_t owner() const = 0;
};

enum class LockOutcome
{
    Taken,
    // Another holder has it.
    Busy,
    Failed,
};

// A folder held open. Every operation names an entry of this folder and goes
// through the folder's descriptor: a symbolic link put in the place of the
// folder, or of any folder on its path, after it was opened cannot redirect
// them, and none of them follows a link found among the entries.
class OpenFolder
{
public:
    virtual ~OpenFolder() = default;
    virtual FileIdentity identity() const = 0;
    // The folder itself, as its descriptor tells it now.
    virtual bool status(EntryStatus& status, SysError* error) = 0;
    virtual bool examine(const std::string& name, EntryStatus& status, SysError* error) = 0;
    // Makes a child folder that only this user may enter. An entry of that
    // name, whatever it is, gives AlreadyExists: an existing folder is never
    // taken for the one asked for.
    virtual CreateOutcome makeFolder(const std::string& name, SysError* error) = 0;
    // A child folder; nullptr when the entry is missing, is not a folder, or
    // is a symbolic link.
    virtual std::unique_ptr<OpenFolder> openFolder(const std::string& name, SysError* error) = 0;
    // Creates a file that must not exist yet and writes content to it; a file
    // that cannot be written whole is removed again. The name is an entry of
    // this folder, or of one of its child folders as "child/entry"
    // (MissingFolder when that child is not there); a link is followed at
    // neither level.
    virtual CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) = 0;
    // Reads a regular file whole; a link, FIFO or device is refused. The name
    // may be "child/entry" as for createFile.
    virtual bool readFile(const std::string& name, std::string& content, SysError* error) = 0;
    virtual bool removeFile(const std::string& name, SysError* error) = 0;
    virtual bool removeFolder(const std::string& name, SysError* error) = 0;
    // The entries, read from the start, without details.
    virtual std::unique_ptr<DirectoryListing> list(SysError* error) = 0;
    // Locks a regular file of this folder without waiting. With create, the
    // file is made first and must not exist yet (AlreadyExists shows as Failed
    // with the system's text).
    virtual std::unique_ptr<HeldLock> lockFile(const std::string& name, bool create, LockOutcome& outcome,
                                               SysError* error) = 0;
};

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual char separator() const = 0;

    // withDetails adds size, identity and link count to each entry that may
    // be a regular file (one more call per file); a folder tells its identity
    // once opened.
    virtual std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) = 0;

    // Opens a regular file for reading without following a symbolic link and
    // without blocking on a FIFO; anything else is refused.
    virtual std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) = 0;
    // The same, for a file named relative to an open folder.
    virtual std::unique_ptr<ReadableFile> openForReadIn(DirectoryListing& folder, const std::string& name,
                                                        SysError* error)
    {
        return folder.openFile(name, error);
    }
    // The same, for a file below an open folder, named by its path from
    // there ("a/b/name"): no symbolic link is followed on the way, nor in the
    // file's place. opened receives what the open found the file to be.
    // Here each folder on the way is opened in turn; a platform that can
    // resolve the whole path in one call does so.
    virtual std::unique_ptr<ReadableFile> openBelow(DirectoryListing& top, const std::string& relative,
                                                    FileStatus& opened, SysError* error);
    // The details of an entry below an open folder, named by its path from
    // there, as a listing with details gives them; a link in the entry's
    // place is told as such (Other), never followed. A link on the way may
    // be followed: what lies beyond it is never opened, as openBelow refuses
    // it. False with error set when the entry cannot be reached. Here the
    // entry is opened to tell, and a file's link count is not known: taken
    // as more than one, so that no file is met twice.
    virtual bool examineBelow(DirectoryListing& top, const std::string& relative, DirEntry& entry, SysError* error);
    // The most descriptors the process may hold at once and how many it
    // holds now, which a run shares out among its parts (DescriptorBudget).
    // A limit of 0: none known.
    virtual DescriptorUse descriptorUse() { return {}; }

    virtual bool directoryExists(const std::string& path) = 0;
    virtual bool fileExists(const std::string& path) = 0;

    // The file at path against what the search recorded of it. Below the
    // folder the user listed (when known, and still that folder), and from
    // the root otherwise, no symbolic link is followed: each folder is
    // opened relative to the one before it. With a stamp not known, any
    // entry other than a folder counts as unchanged.
    virtual FileOutcome checkFile(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                  SysError* error) = 0;
    // Removes the file only when checkFile would answer Unchanged. The name
    // is first moved aside in its folder, and what was moved is checked
    // again: a file that took the name in between is never what goes.
    virtual FileOutcome removeFileIfUnchanged(const std::string& path, const FileStamp& stamp,
                                              const ListedFolder& listed, SysError* error) = 0;
    // The same, but the file goes to the user's trash, where a file manager
    // can restore it, instead of being removed.
    virtual FileOutcome trashFileIfUnchanged(const std::string& path, const FileStamp& stamp,
                                             const ListedFolder& listed, SysError* error) = 0;

    // The temporary folder, ending with a separator.
    virtual std::string tempFolder() = 0;

    // Opens a folder to work in through its descriptor. Links along the path
    // are followed, as for any path the user gives; from there on, nothing is.
    virtual std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) = 0;
    // The user this program runs as, in the form of EntryStatus::owner.
    virtual std::uint64_t currentUser() const = 0;

    // The contents of the two files, each reached as checkFile reaches it
    // and opened without following a link, compared byte by byte. A file
    // written to while it is read shows as Modified.
    virtual ContentCheck compareContents(const FileToAct& file, const FileToAct& kept, SysError* error)
    {
        (void)file;
        (void)kept;
        if (error)
            *error = SysError{0, "Comparing contents is not offered on this system"};
        return {};
    }
    // Replaces the file, when checkFile would answer Unchanged, with a link
    // to or a clone of the kept copy, itself still as recorded. The new entry
    // is made under a temporary name beside the file and takes the name in
    // one step, so that the name never goes missing; what it took the name
    // from is checked and, if it is not the recorded file, gets it back.
    // keptNow receives the kept copy's stamp afterwards (a hard link moves
    // its change time on).
    virtual FileOutcome replaceFileIfUnchanged(const FileToAct& file, const FileToAct& kept, Replacement how,
                                               FileStamp* keptNow, SysError* error)
    {
        (void)file;
        (void)kept;
        (void)how;
        (void)keptNow;
        return notOffered(error);
    }
    // Moves the file, when checkFile would answer Unchanged, below folder,
    // keeping its path below its listed folder (its whole path when that is
    // not known); the folders on the way are made. Nothing is overwritten.
    // Across file systems the file is copied, synced and compared before the
    // original goes.
    virtual FileOutcome moveFileIfUnchanged(const FileToAct& file, const std::string& folder, SysError* error)
    {
        (void)file;
        (void)folder;
        return notOffered(error);
    }

    // The folder at path below top (not empty, no separator at its end),
    // opened without following a link on the way nor in its place, and not
    // listed yet: what is below it can then be reached by name. Here each
    // folder on the way is opened in turn; a platform that can resolve the
    // whole path in one call does so.
    virtual std::unique_ptr<DirectoryListing> openFolderBelow(DirectoryListing& top, const std::string& path,
                                                              SysError* error);

private:
    static FileOutcome notOffered(SysError* error)
    {
        if (error)
            *error = SysError{0, "Not offered on this system"};
        return FileOutcome::NotOffered;
    }
};

} // namespace mff
