// SPDX-License-Identifier: MIT
#pragma once

// The user's trash as the freedesktop.org trash layout has it:
// the home trash ($XDG_DATA_HOME/Trash) for files on its device, otherwise a
// trash at the top of the mount the file is on ($topdir/.Trash/$uid, or
// $topdir/.Trash-$uid); a file the home trash cannot take by a rename (below
// a bind mount of the home device) goes to its mount's trash too. Each
// trashed file has an info file (its original path, without links or "..",
// escaped as in URLs, and the deletion date) made first and exclusively,
// then the file is renamed into the trash's files folder, never over
// anything, and checked there: anything other than the recorded file that
// took its name meanwhile gets its name back. Nothing is ever copied: a file
// that cannot be renamed into a trash stays where it is.

#include "engine/fs/FileSystem.h"
#include "platform/posix/PosixEntryPath.h"

#include <ctime>
#include <string>

namespace mff {

// Moves the entry, whose stamp is checked again just before the rename.
FileOutcome moveEntryToTrash(OpenedEntry& entry, const FileStamp& stamp, const StepHook& hook, SysError* error);

// The Path value of an info file: bytes outside the URL's unreserved ones
// and '/' become %XX.
std::string trashInfoPath(const std::string& path);
// The whole info file for a path deleted at the given time (local time).
std::string trashInfoText(const std::string& path, std::time_t when);

// The home folder: $HOME when it is an absolute path, else the one the
// password database gives the user.
std::string homeFolder();

} // namespace mff
