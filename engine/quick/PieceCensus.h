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
// of its size than were counted. About 56 bytes per file compared, held for
// the run.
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

    std::size_t comparedFiles() const { return m_candidates.size(); }
    std::size_t aloneFiles() const { return m_aloneFiles; }
    long double aloneBytes() const { return m_aloneBytes; }

private:
    struct Candidate
    {
        FileStamp stamp;
        std::uint64_t piece = 0;
        bool alone = false;
    };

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
    const Candidate* candidate(const FileIdentity& identity) const;

    std::vector<Candidate> m_candidates;
    // Sorted by identity once sealed; only files that are not alone.
    std::vector<KeptSignature> m_signatures;
    std::vector<std::int64_t> m_unreadSizes;
    // Sorted by size.
    std::vector<PassableSize> m_passable;
    std::size_t m_aloneFiles = 0;
    long double m_aloneBytes = 0;
};

} // namespace mff
