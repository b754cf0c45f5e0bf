// SPDX-License-Identifier: MIT
#pragma once

// The values a search run shares between its steps. One instance lives as
// long as its owner (the window or the scanner); each run resets the values
// at the steps where the run says so, and front ends read them (menus test
// SearchInProgress).

#include <cstdint>
#include <string>
#include <vector>

namespace mff {

using ArrOfStr = std::vector<std::string>;

struct RunState
{
    bool SearchInProgress = false;
    std::string WorkingFolder;
    ArrOfStr FileTypeFilter;
    long double TotalSize = 0;
    long double ProcessedSize = 0;
    long double RecoverableSize = 0;
    std::int64_t CurrentFileSize = 0;
    std::int64_t IndexFileCount = 0;
    std::int64_t ReleaseRemaining = 0;
};

} // namespace mff
