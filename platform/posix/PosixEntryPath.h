// SPDX-License-Identifier: MIT
#pragma once

// Reaching a recorded file again without trusting its path. The folder the
// user listed is opened by the path the user gave, links and all, and must
// still be the folder the search walked; below it, and from the root when
// no listed folder is known, the folders are opened without following any
// symbolic link, so that a folder swapped for a link since the search
// cannot lead outside the searched tree. What is then done to the file is
// done relative to its folder.

#include "engine/fs/FileSystem.h"
#include "platform/posix/UniqueFd.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace mff {

struct OpenedEntry
{
    // The entry's folder, and its name there.
    UniqueFd folder;
    std::string name;
    // The folder's path from the root without links, "." or "..": the
    // listed folder's as the system names it, and the folders below it;
    // empty when the system could not tell it.
    std::string folderPath;
    // The entry itself, not followed.
    struct stat status
    {
    };
};

// The points of an act on a recorded file where another program may change
// it unseen; tests change it there.
enum class ActStep
{
    // The name was found to be the recorded file, just before it is moved.
    Checked,
    // The name was moved, aside or into the trash, and is not yet checked
    // there.
    Moved,
};
using StepHook = std::function<void(ActStep)>;

// Missing, LinkOnPath, ListedFolderChanged or Failed, or Unchanged once
// entry holds the folder and the entry's status (not yet compared with any
// stamp).
FileOutcome openEntry(const std::string& path, const ListedFolder& listed, OpenedEntry& entry, SysError* error);

// An act on a file that failed, with the system's text for code, or with a
// message of the program's own, into error when given.
FileOutcome failedOutcome(SysError* error, int code);
FileOutcome failedOutcome(SysError* error, std::string message);

// Unchanged, Replaced or Modified: status against what the search recorded.
// A stamp not known asks only for an entry other than a folder.
FileOutcome compareWithStamp(const struct stat& status, const FileStamp& stamp);
// The same for an entry this program has just renamed: a rename moves the
// change time on, so that one is left out (it was compared just before).
FileOutcome compareMovedWithStamp(const struct stat& status, const FileStamp& stamp);

// Looks at the entry's name again, relative to its folder, just before it is
// acted upon: Unchanged, Missing, Replaced, Modified or Failed.
FileOutcome recheckEntry(OpenedEntry& entry, const FileStamp& stamp, SysError* error);

// Moves the entry's name aside to a private name in its folder (given in
// aside) and checks what was moved against the stamp. Missing when nothing
// had the name any more, Failed when the move failed; aside is then empty
// and nothing needs putting back.
FileOutcome moveAsideAndCheck(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, std::string& aside,
                              SysError* error);

// Removes the entry, checked just before: its name is moved aside, and what
// bears the private name is removed only when it is the recorded file;
// anything else gets its name back (SetAside, with the private name as the
// error, when the name was taken again meanwhile).
FileOutcome removeCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, SysError* error);

// The top folder of the mount the entry's folder is on, and the number of
// levels from there down to it.
struct MountTop
{
    UniqueFd folder;
    std::size_t levelsAbove = 0;
};
bool mountTopOf(const OpenedEntry& entry, MountTop& top, SysError* error);

} // namespace mff
