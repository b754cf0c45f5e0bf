// SPDX-License-Identifier: MIT
#include "engine/PieceCensus.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace mff {

namespace {

// Shared by the lane seeds and every fold in HashPiece; changing either one changes every digest.
constexpr std::uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4FULL;

// Rotates left; bits must be 1 to 63, and every call here passes 17, 29, 31 or 43.
std::uint64_t rotate(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Every bit of the input moves about half the bits of the output.
std::uint64_t finish(std::uint64_t value)
{
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

// Orders by device, then inode; seal's sort and admit's lower_bound must both use this same order.
bool identityBefore(const FileIdentity& a, const FileIdentity& b)
{
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

} // namespace

// Example, length 45: one 32-byte block gives each lane one word, the word loop folds bytes 32 to
// 39, and bytes 40 to 44 become the low five bytes of tail. Lane 3 starts from the length, so the
// length enters the digest even where trailing zero bytes add nothing to tail.
std::uint64_t HashPiece(const unsigned char* data, std::size_t length)
{
    // Four lanes, so that the multiplications of one step do not wait for
    // each other.
    std::uint64_t lanes[4] = {kMultiplier1, kMultiplier2, ~kMultiplier1, static_cast<std::uint64_t>(length)};
    std::size_t at = 0;
    for (; at + 32 <= length; at += 32)
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            // memcpy reads at any alignment and takes the word in host byte order.
            std::memcpy(&word, data + at + 8 * static_cast<std::size_t>(lane), sizeof word);
            lanes[lane] = rotate(lanes[lane] ^ (word * kMultiplier1), 31) * kMultiplier2;
        }
    std::uint64_t hash =
        finish(lanes[0]) ^ rotate(finish(lanes[1]), 17) ^ rotate(finish(lanes[2]), 29) ^ rotate(finish(lanes[3]), 43);
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        hash = rotate(hash ^ (word * kMultiplier1), 31) * kMultiplier2;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; at + i < length; ++i)
        tail |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
    hash = rotate(hash ^ (tail * kMultiplier1), 31) * kMultiplier2;
    return finish(hash);
}

void PieceCensus::clear()
{
    // Swapping with empty vectors frees their storage, which clear() would keep.
    std::vector<Candidate>().swap(m_candidates);
    std::vector<std::int64_t>().swap(m_unreadSizes);
    std::vector<std::int64_t>().swap(m_sizesPassedOver);
    m_aloneFiles = 0;
    m_aloneBytes = 0;
}

void PieceCensus::note(const FileStamp& stamp, std::uint64_t piece)
{
    m_candidates.push_back(Candidate{stamp, piece, false});
}

void PieceCensus::noteUnread(std::int64_t size)
{
    m_unreadSizes.push_back(size);
}

// Sorting by size and then piece brings equal digests of equal size together. A run of one is
// marked alone only when no file of its size went unread, because that unread file might match it.
// Example: size-10 pieces A, A, B with nothing of size 10 unread: B is alone and adds 1 file and
// 10 bytes.
void PieceCensus::seal()
{
    std::sort(m_unreadSizes.begin(), m_unreadSizes.end());
    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.stamp.size, a.piece) < std::tie(b.stamp.size, b.piece);
    });
    m_aloneFiles = 0;
    m_aloneBytes = 0;
    m_sizesPassedOver.clear();
    for (auto first = m_candidates.begin(); first != m_candidates.end();) {
        auto last = first + 1;
        while (last != m_candidates.end() && last->stamp.size == first->stamp.size && last->piece == first->piece)
            ++last;
        const std::int64_t size = first->stamp.size;
        if (last - first == 1 && !std::binary_search(m_unreadSizes.begin(), m_unreadSizes.end(), size)) {
            first->alone = true;
            ++m_aloneFiles;
            m_aloneBytes += static_cast<long double>(size);
            // Runs still come in size order, so checking only the last entry keeps this list
            // sorted and free of duplicates for admit's binary_search.
            if (m_sizesPassedOver.empty() || m_sizesPassedOver.back() != size)
                m_sizesPassedOver.push_back(size);
        }
        first = last;
    }
    std::vector<std::int64_t>().swap(m_unreadSizes);
    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        return identityBefore(a.stamp.identity, b.stamp.identity);
    });
    m_candidates.shrink_to_fit();
}

// An exact stamp match follows the candidate's mark. Otherwise a size never passed over is read.
// For a passed-over size the verdict is ReadChangedCounted only when the identity was found with a
// different stamp on a candidate that is not alone; in every other case it is ReadChanged.
PieceCensus::Verdict PieceCensus::admit(const FileStamp& stamp) const
{
    const auto at = std::lower_bound(m_candidates.begin(), m_candidates.end(), stamp.identity,
                                     [](const Candidate& candidate, const FileIdentity& identity) {
                                         return identityBefore(candidate.stamp.identity, identity);
                                     });
    const bool compared = at != m_candidates.end() && at->stamp.identity == stamp.identity;
    if (compared && at->stamp == stamp)
        return at->alone ? Verdict::PassOver : Verdict::Read;
    if (!std::binary_search(m_sizesPassedOver.begin(), m_sizesPassedOver.end(), stamp.size))
        return Verdict::Read;
    return compared && !at->alone ? Verdict::ReadChangedCounted : Verdict::ReadChanged;
}

} // namespace mff
