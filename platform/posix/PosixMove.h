// SPDX-License-Identifier: MIT
#pragma once

// Moving a checked file into a folder of the user's, below the path it had
// under its listed folder: never over an entry, and across file systems by
// a copy that is synced and compared byte by byte before the original goes.
// The file's name is moved aside first and checked there, as deletion does,
// so that a file that took the name meanwhile is never what moves.

#include "engine/fs/FileSystem.h"
#include "platform/posix/PosixEntryPath.h"

#include <string>

namespace mff {

// Moves the entry, checked just before, to relative (folders and name)
// below folder; the folders on the way are made, none of them followed
// where it is a link.
FileOutcome moveCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, const std::string& folder,
                             const std::string& relative, const StepHook& hook, SysError* error);

} // namespace mff
