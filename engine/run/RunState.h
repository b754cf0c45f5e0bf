// SPDX-License-Identifier: MIT
#pragma once

// The values a search run shares between its steps. One instance lives as
// long as its owner (the window or the scanner); each run resets the values
// at the steps where the run says so.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mff {

using ArrOfStr = std::vector<std::string>;

// What front ends read of a run: whether one is under way, which any thread
// may ask, and its sizes, read once the run has ended.
struct RunProgress
{
    std::atomic<bool> SearchInProgress{false};
    long double TotalSize = 0;
    long double ProcessedSize = 0;
    long double RecoverableSize = 0;
};

// The engine's own values besides, which only its steps read and write.
struct RunState : RunProgress
{
    std::string WorkingFolder;
    ArrOfStr FileTypeFilter;
    std::int64_t CurrentFileSize = 0;
    std::int64_t IndexFileCount = 0;
    // Files the full search signed without reading them: no other file had
    // their size, so the index would only have held them to release them.
    std::int64_t UnreadSignedFiles = 0;
    std::int64_t ReleaseRemaining = 0;
};

} // namespace mff
