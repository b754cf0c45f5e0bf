// SPDX-License-Identifier: MIT
// The PosixFileSystem calls that act on files a search recorded: each
// reaches the file from its listed folder without following a link, and
// acts only when the file is still what the search found; what is moved is
// checked again once moved.

#include "platform/posix/PosixContents.h"
#include "platform/posix/PosixEntryPath.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixMove.h"
#include "platform/posix/PosixReplace.h"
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

// The file's path below its listed folder, or its whole path without the
// leading separator when no listed folder holds it.
std::string pathBelowListed(const FileToAct& file)
{
    const std::string& listed = file.listed.path;
    if (file.listed.known() && file.path.size() > listed.size() && file.path.compare(0, listed.size(), listed) == 0)
        return file.path.substr(listed.size());
    const std::size_t start = file.path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : file.path.substr(start);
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

ContentCheck PosixFileSystem::compareContents(const FileToAct& file, const FileToAct& kept, SysError* error)
{
    return compareRecordedContents(file, kept, error);
}

FileOutcome PosixFileSystem::replaceFileIfUnchanged(const FileToAct& file, const FileToAct& kept, Replacement how,
                                                    FileStamp* keptNow, SysError* error)
{
    if (keptNow)
        *keptNow = kept.stamp;
    OpenedEntry entry;
    if (const FileOutcome found = reach(file.path, file.stamp, file.listed, entry, error);
        found != FileOutcome::Unchanged)
        return found;
    OpenedEntry keptEntry;
    if (const FileOutcome found = reach(kept.path, kept.stamp, kept.listed, keptEntry, nullptr);
        found != FileOutcome::Unchanged)
        return failedOutcome(error, "The copy kept has changed since the search");
    return replaceCheckedEntry(
        entry, file.stamp, keptEntry, kept.stamp, how, [this](ActStep step) { reachedStep(step); }, keptNow, error);
}

FileOutcome PosixFileSystem::moveFileIfUnchanged(const FileToAct& file, const std::string& folder, SysError* error)
{
    OpenedEntry entry;
    if (const FileOutcome found = reach(file.path, file.stamp, file.listed, entry, error);
        found != FileOutcome::Unchanged)
        return found;
    return moveCheckedEntry(
        entry, file.stamp, folder, pathBelowListed(file), [this](ActStep step) { reachedStep(step); }, error);
}

} // namespace mff
