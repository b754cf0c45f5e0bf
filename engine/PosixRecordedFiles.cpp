// SPDX-License-Identifier: MIT
// The PosixFileSystem calls that act on files a search recorded: each
// reaches the file through its folders without following a link, and acts
// only when the file is still what the search found.

#include "engine/PosixEntryPath.h"
#include "engine/PosixFileSystem.h"
#include "engine/PosixTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mff {

FileOutcome PosixFileSystem::checkFile(const std::string& path, const FileStamp& stamp, SysError* error)
{
    OpenedEntry entry;
    const FileOutcome opened = openEntry(path, false, entry, error);
    if (opened != FileOutcome::Unchanged)
        return opened;
    return compareWithStamp(entry.status, stamp);
}

FileOutcome PosixFileSystem::removeFileIfUnchanged(const std::string& path, const FileStamp& stamp, SysError* error)
{
    OpenedEntry entry;
    FileOutcome outcome = openEntry(path, false, entry, error);
    if (outcome == FileOutcome::Unchanged)
        outcome = compareWithStamp(entry.status, stamp);
    if (outcome != FileOutcome::Unchanged)
        return outcome;
    if (unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0)
        return FileOutcome::Removed;
    const int code = errno;
    if (code == ENOENT)
        return FileOutcome::Missing;
    if (error)
        *error = errnoError(code);
    return FileOutcome::Failed;
}

FileOutcome PosixFileSystem::trashFileIfUnchanged(const std::string& path, const FileStamp& stamp, SysError* error)
{
    OpenedEntry entry;
    FileOutcome outcome = openEntry(path, true, entry, error);
    if (outcome == FileOutcome::Unchanged)
        outcome = compareWithStamp(entry.status, stamp);
    if (outcome != FileOutcome::Unchanged)
        return outcome;
    return moveEntryToTrash(entry, stamp, error);
}

} // namespace mff
