// SPDX-License-Identifier: MIT
#pragma once

// The rules that say which copy of a group stays: the copy the search found
// first (the marks a search sets), or the one a stamp or the path picks.
// Each rule has a stable name, for the settings store and the command line.

#include "engine/fs/FileSystem.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mff {

enum class KeepRule
{
    First,
    Oldest,
    Newest,
    ShortestPath,
    LongestPath,
    LeastDeep,
    Deepest,
};

inline constexpr KeepRule kKeepRules[] = {KeepRule::First,        KeepRule::Oldest,      KeepRule::Newest,
                                          KeepRule::ShortestPath, KeepRule::LongestPath, KeepRule::LeastDeep,
                                          KeepRule::Deepest};

// "first", "oldest", "newest", "shortest-path", "longest-path",
// "least-deep", "deepest".
const char* keepRuleName(KeepRule rule);
std::optional<KeepRule> keepRuleFromName(std::string_view name);

// One copy of a group as the rules see it.
struct KeepCandidate
{
    std::string_view path;
    // The stamp recorded when the file was read; a copy whose stamp is
    // unknown never wins the oldest or newest over one whose stamp is known.
    FileStamp stamp;
    // Below a protected folder: always kept.
    bool isProtected = false;
};

// For each copy of one group, given in the order found, whether it is kept.
// A group with protected copies keeps those and no other; otherwise the rule
// keeps exactly one copy of a non-empty group, ties going to the copy found
// first. Folder depth counts the separators of the path.
std::vector<bool> keptCopies(KeepRule rule, std::span<const KeepCandidate> group, char separator = '/');

} // namespace mff
