// SPDX-License-Identifier: MIT
#pragma once

// What the engine needs of the results: emptying them when a run starts, the
// root node, and the recording of one duplicate. The results layer implements
// it; tests may record calls instead.

#include "engine/fs/FileSystem.h"

#include <cstdint>
#include <string>

namespace mff {

// A recorded file: its path and what it was when the search read it, so that
// a later deletion can tell whether it is still that file.
struct RecordedFile
{
    std::string path;
    FileStamp stamp;
};

class DuplicateRecorder
{
public:
    virtual ~DuplicateRecorder() = default;

    // RootNode becomes none and both views are emptied.
    virtual void clearResults() = 0;
    virtual void EnsureRootNode() = 0;
    virtual bool rootHasChild() const = 0;
    // current has the signature that first had first in this run.
    virtual void RecordDuplicate(const std::string& signature, const RecordedFile& current, const RecordedFile& first,
                                 std::int64_t currentFileSize) = 0;
    // A folder of the list was walked, as the search reached it: a later
    // deletion below it checks that its path still leads there.
    virtual void RecordListedFolder(const ListedFolder& folder) { (void)folder; }
    // Every duplicate of the run is recorded; its last rows follow.
    virtual void recordingEnded() {}
};

} // namespace mff
