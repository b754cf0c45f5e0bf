// SPDX-License-Identifier: MIT
#pragma once

// `morvane-scan --apply`: the act chosen on every file a JSON report marks
// as not kept, with the checks of the window's confirmation dialog.

#include "cli/ApplyOptions.h"
#include "engine/fs/FileSystem.h"

#include <cstdio>
#include <string>

namespace mff {

inline constexpr int kApplyDone = 0;
inline constexpr int kApplyLeftSome = 1;
inline constexpr int kApplyBadReport = 2;

inline constexpr const char* kNoStampComment = "The report gives no stamp for this file, so it is kept.";

// Names each file acted on (or that would be) on out, each left alone on
// err with the reason; kApplyDone, kApplyLeftSome or kApplyBadReport.
int applyReport(const ApplyOptions& options, FileSystem& fs, const std::string& program, std::FILE* out,
                std::FILE* err);

// "Deleted", "Would delete", ...: what is said of a file acted on.
std::string actedText(const DisposalChoice& choice);

} // namespace mff
