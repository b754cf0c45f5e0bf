// SPDX-License-Identifier: MIT
#pragma once

// The quick search's second look, between the count and the hash pass: the
// first bytes of every file that shares its size with another. Two files can
// only have the same content if they also start alike, so a file whose size
// and first piece no other file has is passed over in the hash pass, as a
// file of unique size is. The piece is only ever a reason to read less:
// grouped files are still read in full and named by their whole signature.
//
// A file is known by its identity and stamp (its change time included, which
// no program can put back), so one that changed since its piece was read is
// read in full, and so is every file of its size that comes after it. A file
// whose piece could not be read keeps every file of its size in the hash
// pass, and so does a file the piece pass never met although the count did
// (its folder could not be read this time): the census then met fewer files
// of its size than were counted. 32 bytes per file compared, held for the
// run: the stamp is kept as a 64-bit digest, so a file whose changed stamp
// happened to give the same digest (one chance in 2^64) would be taken as
// unchanged, which only ever costs a copy found, never a wrong group.
//
// A file no longer than the piece was read whole to compare it; where its
// piece was met before, its signature was taken from those same bytes, and
// is kept (32 bytes more, for at most kMostSignatures files) for the hash
// pass, which then need not read it again as long as its stamp still holds.

#include "engine/fs/FileSystem.h"
#include "engine/hash/Md5.h"
#include "engine/quick/SizeCensus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mff {

// A 64-bit digest of a piece: cheap, and only as good as a digest must be to
// tell pieces apart. Two pieces that share it are both read in full.
std::uint64_t HashPiece(const unsigned char* data, std::size_t length);

class PieceCensus
{
public:
    // The bytes of a file's start that are compared: the whole of most small
    // files, one read of a large one.
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    // Signatures kept at most (8 MiB): beyond them, files are read again.
    static constexpr std::size_t kMostSignatures = 256 * 1024;

    enum class Verdict
    {
        // Another file of its size started alike, or its piece is unknown.
        Read,
        // No other file of its size started alike: it cannot have a copy.
        PassOver,
        // Its bytes are not among those the pieces left to read: it changed,
        // or is new, since the pieces were read, and no file of its size was
        // passed over yet; or it started unlike any other file of its size,
        // but one of them has changed since and was read, and it may now be
        // a copy of that one.
        ReadUncounted,
        // Changed, or new, since the pieces were read, while a file of its
        // size was passed over already: it may now be a copy of that file.
        // Its bytes are not among those that the pieces left to read...
        ReadChanged,
        // ...or they are: it was compared, and another file started alike.
        ReadChangedCounted,
    };

    void clear();
    // Room for the files the piece pass will compare, taken once: a vector
    // that grows by doubling needs the room of both copies at its last step.
    void reserve(std::size_t files);
    // The piece pass: a file's first piece, read while its stamp held, and
    // the signature of its whole content when the piece was all of it.
    void note(const FileStamp& stamp, std::uint64_t piece, const std::optional<Md5Digest>& whole = std::nullopt);
    // The piece of a file of this size could not be read as listed: no file
    // of this size is passed over.
    void noteUnread(std::int64_t size);
    // Ends the piece pass: from here on the census answers, and takes no more.
    // counted holds the sizes of the count pass.
    void seal(const SizeCensus& counted);

    // Hash pass, in walk order: what to do with a file of a shared size.
    Verdict admit(const FileStamp& stamp);
    // The signature kept for a file that is to be read, while the file is
    // still as it was when its piece was read.
    std::optional<Md5Digest> keptSignature(const FileStamp& stamp) const;
    // The digest of the first piece of a file that is to be read, while the
    // file is still as it was when its piece was read.
    std::optional<std::uint64_t> pieceOf(const FileStamp& stamp) const;

    std::size_t comparedFiles() const { return m_candidates.size(); }
    static constexpr std::size_t kCandidateBytes = 32;
    std::size_t aloneFiles() const { return m_aloneFiles; }
    long double aloneBytes() const { return m_aloneBytes; }

private:
    // Sizes up to 2^47 bytes and 2^16 devices fit; a file beyond either
    // keeps its whole size read, as an unread piece does.
    struct Candidate
    {
        std::uint64_t inode = 0;
        std::uint64_t piece = 0;
        std::uint64_t stampDigest = 0;
        // The size in the low 47 bits, then the alone bit, then the device's
        // place in m_devices.
        std::uint64_t sizeAloneDevice = 0;

        std::int64_t size() const { return static_cast<std::int64_t>(sizeAloneDevice & kSizeMask); }
        bool alone() const { return (sizeAloneDevice & kAloneBit) != 0; }
        std::uint64_t device() const { return sizeAloneDevice >> kDeviceShift; }
    };
    static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 47) - 1;
    static constexpr std::uint64_t kAloneBit = std::uint64_t{1} << 47;
    static constexpr int kDeviceShift = 48;
    static constexpr std::size_t kMostDevices = std::size_t{1} << 16;

    // A size of which a file may be passed over, and what the hash pass met
    // of it so far.
    struct PassableSize
    {
        std::int64_t size = 0;
        bool passedOver = false;
        bool changed = false;
    };

    struct KeptSignature
    {
        FileIdentity identity;
        Md5Digest digest{};
    };

    PassableSize* passable(std::int64_t size);
    // The place of a device among those met; none when it was never met.
    std::optional<std::uint64_t> deviceIndex(std::uint64_t device) const;
    const Candidate* candidate(const FileIdentity& identity) const;

    std::vector<Candidate> m_candidates;
    // The devices of the compared files, in the order first met: a run
    // rarely meets more than a few.
    std::vector<std::uint64_t> m_devices;
    // Sorted by identity once sealed; only files that are not alone.
    std::vector<KeptSignature> m_signatures;
    std::vector<std::int64_t> m_unreadSizes;
    // Sorted by size.
    std::vector<PassableSize> m_passable;
    std::size_t m_aloneFiles = 0;
    long double m_aloneBytes = 0;
};

} // namespace mff
