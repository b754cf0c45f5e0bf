// SPDX-License-Identifier: MIT
#include "engine/quick/PieceCensus.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace mff {

namespace {

constexpr std::uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4FULL;

// bits must lie between 1 and 63, since a shift by 64 is undefined in C++; the only amounts passed
// here are 31, 17, 29 and 43.
std::uint64_t rotate(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Every bit of the input moves about half the bits of the output.
std::uint64_t finish(std::uint64_t value)
{
    // Each shift by 33 carries the high half down into the low half before a multiplication, which
    // on its own moves bits only upward.
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

// Orders identities by device, then inode; seal() sorts m_signatures this way so keptSignature()
// can binary-search them.
bool identityBefore(const FileIdentity& a, const FileIdentity& b)
{
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

// The same round HashPiece() applies to each word: xor in the value times the first multiplier,
// rotate by 31, multiply by the second.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value)
{
    return rotate(hash ^ (value * kMultiplier1), 31) * kMultiplier2;
}

// Folds device, inode, size and both times into one number, so a later stamp of the same file is
// compared with a single value; a write that moves the change time changes what is folded in.
std::uint64_t stampDigest(const FileStamp& stamp)
{
    std::uint64_t hash = kMultiplier2;
    for (const std::uint64_t value :
         {stamp.identity.device, stamp.identity.inode, static_cast<std::uint64_t>(stamp.size),
          static_cast<std::uint64_t>(stamp.modifiedNs), static_cast<std::uint64_t>(stamp.changedNs)})
        hash = mix(hash, value);
    return finish(hash);
}

} // namespace

// For length 45, one 32-byte block feeds the lanes (lane i takes bytes 8i to 8i+7), the word at
// 32..39 is folded in after the lanes are combined, and bytes 40..44 form the tail. Because lane
// three is seeded with the length, inputs that differ only by trailing zero bytes start from
// different states.
std::uint64_t HashPiece(const unsigned char* data, std::size_t length)
{
    // Four lanes, so that the multiplications of one step do not wait for
    // each other.
    std::uint64_t lanes[4] = {kMultiplier1, kMultiplier2, ~kMultiplier1, static_cast<std::uint64_t>(length)};
    std::size_t at = 0;
    for (; at + 32 <= length; at += 32)
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            // memcpy reads the word without needing alignment, in the host's byte order.
            std::memcpy(&word, data + at + 8 * static_cast<std::size_t>(lane), sizeof word);
            lanes[lane] = rotate(lanes[lane] ^ (word * kMultiplier1), 31) * kMultiplier2;
        }
    // Each lane is rotated by a different amount before the xor, so two lanes holding the same
    // value do not cancel each other.
    std::uint64_t hash =
        finish(lanes[0]) ^ rotate(finish(lanes[1]), 17) ^ rotate(finish(lanes[2]), 29) ^ rotate(finish(lanes[3]), 43);
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        hash = rotate(hash ^ (word * kMultiplier1), 31) * kMultiplier2;
    }
    std::uint64_t tail = 0;
    // The last 0 to 7 bytes are packed with byte i at bits 8i; the step after this loop runs even
    // when the tail is empty.
    for (std::size_t i = 0; at + i < length; ++i)
        tail |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
    hash = rotate(hash ^ (tail * kMultiplier1), 31) * kMultiplier2;
    return finish(hash);
}

void PieceCensus::clear()
{
    // Swapping with an empty vector gives the capacity back, which clear() on the vector would
    // keep.
    std::vector<Candidate>().swap(m_candidates);
    std::vector<std::uint64_t>().swap(m_devices);
    std::vector<KeptSignature>().swap(m_signatures);
    std::vector<std::int64_t>().swap(m_unreadSizes);
    std::vector<PassableSize>().swap(m_passable);
    m_aloneFiles = 0;
    m_aloneBytes = 0;
}

void PieceCensus::reserve(std::size_t files)
{
    m_candidates.reserve(files);
    // Untouched, the room for signatures costs no memory.
    m_signatures.reserve(std::min(files, kMostSignatures));
}

// A linear search over at most kMostDevices entries; a device's index is its position here, the
// value each candidate keeps above kDeviceShift.
std::optional<std::uint64_t> PieceCensus::deviceIndex(std::uint64_t device) const
{
    const auto at = std::find(m_devices.begin(), m_devices.end(), device);
    if (at == m_devices.end())
        return std::nullopt;
    return static_cast<std::uint64_t>(at - m_devices.begin());
}

void PieceCensus::note(const FileStamp& stamp, std::uint64_t piece, const std::optional<Md5Digest>& whole)
{
    std::optional<std::uint64_t> device = deviceIndex(stamp.identity.device);
    // A device met for the first time gets the next index while there is room. Past that limit,
    // its files go to noteUnread(), like sizes that are negative or too large, so no file of their
    // size can be passed over.
    if (!device && m_devices.size() < kMostDevices) {
        device = m_devices.size();
        m_devices.push_back(stamp.identity.device);
    }
    if (!device || stamp.size < 0 || static_cast<std::uint64_t>(stamp.size) > kSizeMask) {
        noteUnread(stamp.size);
        return;
    }
    // Size in the low bits, device index above kDeviceShift; seal() later sets the alone bit in
    // the same field.
    m_candidates.push_back(Candidate{stamp.identity.inode, piece, stampDigest(stamp),
                                     static_cast<std::uint64_t>(stamp.size) | (*device << kDeviceShift)});
    if (whole && m_signatures.size() < kMostSignatures)
        m_signatures.push_back(KeptSignature{stamp.identity, *whole});
}

void PieceCensus::noteUnread(std::int64_t size)
{
    m_unreadSizes.push_back(size);
}

void PieceCensus::seal(const SizeCensus& counted)
{
    // Sorting by size, then piece, puts each size's files together, and each (size, piece) group
    // inside it.
    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_tuple(a.size(), a.piece) < std::make_tuple(b.size(), b.piece);
    });
    std::sort(m_unreadSizes.begin(), m_unreadSizes.end());
    // Fewer files of a size met here than counted: the others were in a
    // folder this pass could not read, or are gone. Should they come back in
    // the hash pass, they may be copies of any file of their size.
    std::vector<std::int64_t> unmet;
    // Example: counted says 4 files of 100 bytes, 3 are candidates and none is unread; since 3 <
    // 4, 100 joins the unread sizes and none of those three can be alone.
    for (auto first = m_candidates.begin(); first != m_candidates.end();) {
        const std::int64_t size = first->size();
        const auto last = std::find_if(first, m_candidates.end(),
                                       [size](const Candidate& candidate) { return candidate.size() != size; });
        const auto unread = std::equal_range(m_unreadSizes.begin(), m_unreadSizes.end(), size);
        if (static_cast<std::size_t>((last - first) + (unread.second - unread.first)) < counted.countOf(size))
            unmet.push_back(size);
        first = last;
    }
    // Appending the sorted unmet sizes and merging keeps m_unreadSizes sorted for the
    // binary_search below.
    const auto middle = m_unreadSizes.insert(m_unreadSizes.end(), unmet.begin(), unmet.end());
    std::inplace_merge(m_unreadSizes.begin(), middle, m_unreadSizes.end());

    m_aloneFiles = 0;
    m_aloneBytes = 0;
    m_passable.clear();
    // A group of one candidate whose size has no unread file has no possible copy, so it is marked
    // alone. m_passable gets one entry per size, in ascending order, because the candidates are
    // still in size order.
    for (auto first = m_candidates.begin(); first != m_candidates.end();) {
        auto last = first + 1;
        while (last != m_candidates.end() && last->size() == first->size() && last->piece == first->piece)
            ++last;
        const std::int64_t size = first->size();
        if (last - first == 1 && !std::binary_search(m_unreadSizes.begin(), m_unreadSizes.end(), size)) {
            first->sizeAloneDevice |= kAloneBit;
            ++m_aloneFiles;
            m_aloneBytes += static_cast<long double>(size);
            if (m_passable.empty() || m_passable.back().size != size)
                m_passable.push_back(PassableSize{size});
        }
        first = last;
    }
    std::vector<std::int64_t>().swap(m_unreadSizes);
    // From here on candidates are in (device index, inode) order, the order candidate() searches,
    // so lookups hold only after seal().
    std::sort(m_candidates.begin(), m_candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_tuple(a.device(), a.inode) < std::make_tuple(b.device(), b.inode);
    });
    m_candidates.shrink_to_fit();
    m_passable.shrink_to_fit();
    // A file passed over needs no signature.
    std::erase_if(m_signatures, [this](const KeptSignature& kept) {
        const Candidate* file = candidate(kept.identity);
        return !file || file->alone();
    });
    std::sort(m_signatures.begin(), m_signatures.end(),
              [](const KeptSignature& a, const KeptSignature& b) { return identityBefore(a.identity, b.identity); });
    m_signatures.shrink_to_fit();
}

// A device never noted has no index, and so no candidate.
const PieceCensus::Candidate* PieceCensus::candidate(const FileIdentity& identity) const
{
    const std::optional<std::uint64_t> device = deviceIndex(identity.device);
    if (!device)
        return nullptr;
    const auto key = std::make_tuple(*device, identity.inode);
    const auto at =
        std::lower_bound(m_candidates.begin(), m_candidates.end(), key, [](const Candidate& file, const auto& sought) {
            return std::make_tuple(file.device(), file.inode) < sought;
        });
    return at != m_candidates.end() && at->device() == *device && at->inode == identity.inode ? &*at : nullptr;
}

std::optional<Md5Digest> PieceCensus::keptSignature(const FileStamp& stamp) const
{
    const auto at = std::lower_bound(m_signatures.begin(), m_signatures.end(), stamp.identity,
                                     [](const KeptSignature& kept, const FileIdentity& identity) {
                                         return identityBefore(kept.identity, identity);
                                     });
    if (at == m_signatures.end() || at->identity != stamp.identity)
        return std::nullopt;
    // Its change time moves with any write since: the bytes hashed are still
    // its content only while the whole stamp is the one read.
    const Candidate* file = candidate(stamp.identity);
    if (!file || file->stampDigest != stampDigest(stamp) || file->alone())
        return std::nullopt;
    return at->digest;
}

std::optional<std::uint64_t> PieceCensus::pieceOf(const FileStamp& stamp) const
{
    const Candidate* file = candidate(stamp.identity);
    // A different size or stamp digest means the file changed since note(), so the piece noted
    // then is not given.
    if (!file || file->alone() || file->size() != stamp.size || file->stampDigest != stampDigest(stamp))
        return std::nullopt;
    return file->piece;
}

// Null when no file of this size was alone; m_passable is sorted by size with one entry per size.
PieceCensus::PassableSize* PieceCensus::passable(std::int64_t size)
{
    const auto at = std::lower_bound(m_passable.begin(), m_passable.end(), size,
                                     [](const PassableSize& passable, std::int64_t s) { return passable.size < s; });
    return at != m_passable.end() && at->size == size ? &*at : nullptr;
}

PieceCensus::Verdict PieceCensus::admit(const FileStamp& stamp)
{
    const Candidate* file = candidate(stamp.identity);
    PassableSize* size = passable(stamp.size);
    if (file && file->size() == stamp.size && file->stampDigest == stampDigest(stamp)) {
        // Unchanged, and it shares its size and piece with another file: it must be read.
        if (!file->alone())
            return Verdict::Read;
        // size is never null here: seal() added an entry for each alone file's size, and
        // stamp.size equals that size. Once a file of this size has changed, the alone file may
        // have a copy, so it is read but not counted.
        if (size->changed)
            return Verdict::ReadUncounted;
        size->passedOver = true;
        return Verdict::PassOver;
    }
    // A size with no alone file has nothing that could have been passed over.
    if (!size)
        return Verdict::Read;
    // From here on, no file of its size is passed over: it may be a copy of
    // this one now.
    size->changed = true;
    // counted means the same identity was a candidate with a partner, though its stamp no longer
    // matches.
    const bool counted = file && !file->alone();
    // The verdict depends on whether some file of this size was already passed over, and on
    // whether this file was a counted candidate.
    if (!size->passedOver)
        return counted ? Verdict::Read : Verdict::ReadUncounted;
    return counted ? Verdict::ReadChangedCounted : Verdict::ReadChanged;
}

} // namespace mff
