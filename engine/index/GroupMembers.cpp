// SPDX-License-Identifier: MIT
#include "engine/index/GroupMembers.h"

namespace mff {

namespace {

// Sixteen hexadecimal characters from `from` as a number; a character that
// is not one counts as 0 (the index takes only signatures).
std::uint64_t hexBits(const std::string& text, std::size_t from)
{
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 16; ++i) {
        const char c = i < text.size() ? text[i] : '0';
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                      : 0u;
        value = value << 4 | digit;
    }
    return value;
}

} // namespace

std::size_t GroupMembers::MemberHash::operator()(const Member& member) const noexcept
{
    return FileIdentityHash()(member.identity) ^ static_cast<std::size_t>(member.low * 0xC2B2AE3D27D4EB4FULL);
}

void GroupMembers::clear()
{
    std::unordered_set<Member, MemberHash>().swap(m_members);
}

bool GroupMembers::add(const std::string& signature, const FileIdentity& identity)
{
    return m_members.insert(Member{identity, hexBits(signature, 0), hexBits(signature, 16)}).second;
}

} // namespace mff
