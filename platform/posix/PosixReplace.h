// SPDX-License-Identifier: MIT
#pragma once

// Replacing a checked file with a hard link to, a symbolic link to or a
// clone of the copy kept, so that its name stays and its data is shared or
// freed. The new
// entry is made under a private name beside the file, and the file's stamp
// is checked once more before it takes the name; what it took the name from
// is checked after, and goes back when it was not the recorded file.

#include "engine/fs/FileSystem.h"
#include "platform/posix/PosixEntryPath.h"

#include <string>

namespace mff {

// Replaces the entry with a new entry made from the kept copy's entry. Both
// were compared with their stamps just before.
FileOutcome replaceCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, OpenedEntry& kept,
                                const FileStamp& keptStamp, Replacement how, const StepHook& hook, FileStamp* keptNow,
                                SysError* error);

} // namespace mff
