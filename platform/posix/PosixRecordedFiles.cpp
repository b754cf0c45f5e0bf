// SPDX-License-Identifier: MIT
// The PosixFileSystem calls that act on files a search recorded: each
// reaches the file from its listed folder without following a link, and
// acts only when the file is still what the search found; what is moved is
// checked again once moved.

#include "platform/posix/PosixEntryPath.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixTrash.h"

namespace mff {

namespace {

// The file reached and compared with its stamp: Unchanged when it may be
// acted upon.
FileOutcome reach(const std::string& path, const FileStamp& stamp, const ListedFolder& listed, OpenedEntry& entry,
                  SysError* error)
{
    const FileOutcome opened = openEntry(path, listed, entry, error);
    return opened == FileOutcome::Unchanged ? compareWithStamp(entry.status, stamp) : opened;
}

} // namespace

FileOutcome PosixFileSystem::checkFile(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                       SysError* error)
{
    OpenedEntry entry;
    return reach(path, stamp, listed, entry, error);
}

FileOutcome PosixFileSystem::removeFileIfUnchanged(const std::string& path, const FileStamp& stamp,
                                                   const ListedFolder& listed, SysError* error)
{
    OpenedEntry entry;
    if (const FileOutcome found = reach(path, stamp, listed, entry, error); found != FileOutcome::Unchanged)
        return found;
    return removeCheckedEntry(
        entry, stamp, [this](ActStep step) { reachedStep(step); }, error);
}

FileOutcome PosixFileSystem::trashFileIfUnchanged(const std::string& path, const FileStamp& stamp,
                                                  const ListedFolder& listed, SysError* error)
{
    OpenedEntry entry;
    if (const FileOutcome found = reach(path, stamp, listed, entry, error); found != FileOutcome::Unchanged)
        return found;
    return moveEntryToTrash(
        entry, stamp, [this](ActStep step) { reachedStep(step); }, error);
}

} // namespace mff
