// SPDX-License-Identifier: MIT
#pragma once

// A DuplicateRecorder that keeps the calls it gets.

#include "engine/run/DuplicateRecorder.h"

#include <string>
#include <vector>

namespace mff::test {

// One RecordDuplicate call, flattened: the paths and stamps of the current and first file are
// taken out of the two RecordedFile arguments.
struct RecordedDuplicate
{
    std::string signature;
    std::string currentPath;
    std::string firstPath;
    std::int64_t size = 0;
    FileStamp currentStamp;
    FileStamp firstStamp;
};

class RecordingRecorder : public DuplicateRecorder
{
public:
    // Forgets the root and every duplicate, and counts the call so a test can tell how many times
    // the results were cleared.
    void clearResults() override
    {
        hasRoot = false;
        duplicates.clear();
        ++clears;
    }
    void EnsureRootNode() override { hasRoot = true; }
    // Answers from the duplicates alone, so after EnsureRootNode with no duplicate it is false.
    bool rootHasChild() const override { return !duplicates.empty(); }
    void RecordDuplicate(const std::string& signature, const RecordedFile& current, const RecordedFile& first,
                         std::int64_t size) override
    {
        // A duplicate sets the root too, even when EnsureRootNode was never called.
        hasRoot = true;
        duplicates.push_back({signature, current.path, first.path, size, current.stamp, first.stamp});
    }

    bool hasRoot = false;
    int clears = 0;
    std::vector<RecordedDuplicate> duplicates;
};

} // namespace mff::test
