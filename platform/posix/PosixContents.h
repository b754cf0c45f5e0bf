// SPDX-License-Identifier: MIT
#pragma once

// Two files read side by side to tell whether their contents are equal:
// the proof an act on a copy rests on, since the MD5 taken at the search is
// old by then, and two different files can share one.

#include "engine/fs/FileSystem.h"
#include "platform/posix/PosixEntryPath.h"
#include "platform/posix/UniqueFd.h"

#include <string>

namespace mff {

// A regular file of an open folder, opened for reading without following a
// link or waiting on a FIFO; Unchanged once fd holds it and it still matches
// stamp, otherwise why not.
FileOutcome openRecordedAt(int folder, const std::string& name, const FileStamp& stamp, UniqueFd& fd, SysError* error);

// Whether two open files hold the same bytes, read from their starts:
// Unchanged when they do, Differs when not, Failed with error when a read
// fails.
FileOutcome compareOpenFiles(int first, int second, SysError* error);

// The comparison behind FileSystem::compareContents.
ContentCheck compareRecordedContents(const FileToAct& file, const FileToAct& kept, SysError* error);

} // namespace mff
