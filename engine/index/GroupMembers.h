// SPDX-License-Identifier: MIT
#pragma once

// The files one run has recorded as duplicates, by group and identity. A file
// can be reached by two paths that the walk cannot tell apart as it lists
// them: a file bind-mounted over another name has one link, yet the same
// device and inode under both. Its group must take it once, whichever copy
// came first. Held only for recorded duplicates, never for every file: about
// 80 bytes each, beside the much larger rows the results keep for them.

#include "engine/fs/FileSystem.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace mff {

class GroupMembers
{
public:
    // Released, not only emptied.
    void clear();
    // Adds the file to the group of this signature; false when the group has
    // it already.
    bool add(const std::string& signature, const FileIdentity& identity);

private:
    struct Member
    {
        FileIdentity identity;
        // The signature's 128 bits.
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const Member&) const = default;
    };
    struct MemberHash
    {
        std::size_t operator()(const Member& member) const noexcept;
    };

    std::unordered_set<Member, MemberHash> m_members;
};

} // namespace mff
