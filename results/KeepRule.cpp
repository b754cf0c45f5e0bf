// SPDX-License-Identifier: MIT
#include "results/KeepRule.h"

#include <algorithm>
#include <cstdint>

namespace mff {

const char* keepRuleName(KeepRule rule)
{
    switch (rule) {
    case KeepRule::First:
        return "first";
    case KeepRule::Oldest:
        return "oldest";
    case KeepRule::Newest:
        return "newest";
    case KeepRule::ShortestPath:
        return "shortest-path";
    case KeepRule::LongestPath:
        return "longest-path";
    case KeepRule::LeastDeep:
        return "least-deep";
    case KeepRule::Deepest:
        return "deepest";
    }
    // A value outside the enumerators falls through the switch and is named as the First rule.
    return "first";
}

std::optional<KeepRule> keepRuleFromName(std::string_view name)
{
    // The name is matched exactly, character for character, against each rule in kKeepRules; an
    // unknown name, or one in another case, gives nullopt.
    for (const KeepRule rule : kKeepRules) {
        if (name == keepRuleName(rule))
            return rule;
    }
    return std::nullopt;
}

namespace {

// What a rule weighs of a copy; higherWins says which way. Comparing, not
// negating, keeps the extremes of the modification time sound.
struct Score
{
    bool known = true;
    std::int64_t value = 0;
    bool higherWins = true;

    bool beats(const Score& other) const
    {
        // A copy with a known stamp beats one with an unknown stamp whichever way the rule weighs.
        if (known != other.known)
            return known;
        // Equal values beat neither way, so a tie keeps the copy already chosen.
        return higherWins ? value > other.value : value < other.value;
    }
};

Score scoreOf(KeepRule rule, const KeepCandidate& copy, char separator)
{
    const auto length = static_cast<std::int64_t>(copy.path.size());
    // Depth is the count of separators in the path. Example: "/a/b/c" with '/' has depth 3 and
    // length 6.
    const auto depth = static_cast<std::int64_t>(std::count(copy.path.begin(), copy.path.end(), separator));
    switch (rule) {
    case KeepRule::First:
        // Every First score is the same default, so no later copy ever beats copy 0.
        return {};
    case KeepRule::Oldest:
        return {copy.stamp.known(), copy.stamp.modifiedNs, false};
    case KeepRule::Newest:
        return {copy.stamp.known(), copy.stamp.modifiedNs, true};
    case KeepRule::ShortestPath:
        return {true, length, false};
    case KeepRule::LongestPath:
        return {true, length, true};
    case KeepRule::LeastDeep:
        return {true, depth, false};
    case KeepRule::Deepest:
        return {true, depth, true};
    }
    return {};
}

} // namespace

std::vector<bool> keptCopies(KeepRule rule, std::span<const KeepCandidate> group, char separator)
{
    std::vector<bool> kept(group.size(), false);
    if (group.empty())
        return kept;
    bool anyProtected = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Each protected copy is marked kept straight away, whatever the rule says.
        kept[i] = group[i].isProtected;
        anyProtected = anyProtected || kept[i];
    }
    // With any protected copy the rule is not weighed at all; the protected copies alone are kept.
    if (anyProtected)
        return kept;
    // Only a strictly better copy takes the place of one found before it.
    std::size_t best = 0;
    Score bestScore = scoreOf(rule, group[0], separator);
    for (std::size_t i = 1; i < group.size(); ++i) {
        const Score score = scoreOf(rule, group[i], separator);
        if (score.beats(bestScore)) {
            best = i;
            bestScore = score;
        }
    }
    // Exactly one copy is kept in a group without protected copies. Example: under Newest with
    // times 5, 9, 9 the second copy is kept, as the third only ties it.
    kept[best] = true;
    return kept;
}

} // namespace mff
