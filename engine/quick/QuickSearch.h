// SPDX-License-Identifier: MIT
#pragma once

// The quick search, a choice of the user: the count pass takes each accepted
// file's size; then the first piece of each file that shares its size is
// read (PieceCensus); and the hash pass passes over, without opening it, a
// file whose size no other accepted file has, or whose first piece no other
// file of its size has. Every other file is handled as the full search
// handles it, so the groups, their order and their first files are those of
// the full search; only the reading of files that cannot have a copy is
// saved.
//
// The full search uses the sizes alone: a file of unique size is opened, so
// that one that cannot be read gets the row it always got, and counted as
// signed, but not read nor entered into the index. Nothing it could show
// depends on its content.

#include "engine/fs/FileSystem.h"
#include "engine/hash/ContentMatch.h"
#include "engine/quick/PieceCensus.h"
#include "engine/quick/SizeCensus.h"
#include "engine/run/RunState.h"
#include "reporting/Activity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mff {

class QuickSearch
{
public:
    // A warning row about one file, which the hash pass logs in its order.
    using Warn = std::function<void(const std::string& info, const std::string& comment)>;

    QuickSearch(Activity& activity, RunState& state) : m_activity(activity), m_state(state) {}

    // comparePieces: the quick search; without it, the full search's use.
    void beginCount(bool comparePieces = true);
    // Count pass: one more accepted file.
    void noteAccepted(std::int64_t size) { m_census.note(size); }
    // A count cut short by a stop knows too few sizes to pass anything over:
    // the files the hash pass then reaches are read as in the full search.
    void endCount(bool countComplete);

    // Whether the first pieces are worth a pass: the count is complete and
    // some files share their size.
    bool comparesPieces() const;
    // Piece pass: whether this file's first piece is wanted.
    bool wantsPiece(std::int64_t size) const { return m_passingOver && m_census.countOf(size) > 1; }
    PieceCensus& pieces() { return m_pieces; }
    // A piece pass cut short, or one that could not read a folder that the
    // count read, knows too few pieces: only sizes are then used.
    void endPieces(bool piecesComplete);

    // Before the hash pass: the total becomes the bytes that will be read,
    // and one row says what is passed over.
    void beginHash();
    // Hash pass: true when the file is to be passed over, unopened. A file
    // whose size or content changed since it was counted or compared is
    // read, with a row through warn saying so when a file it may now be a
    // copy of was passed over.
    bool passesOver(const FileStamp& stamp, const Warn& warn);
    // Whether a file passed over is still to be opened (the full search).
    bool opensPassedOver() const { return !m_quick; }
    // Hash pass, for a file not passed over: its signature when the piece
    // pass read it whole and it is still as it was then; empty otherwise.
    std::string keptSignature(const FileStamp& stamp) const;
    // Hash pass, for a file not passed over: what the files that may be its
    // copies share, while it is still as it was when its piece was read.
    std::optional<ContentKey> contentKey(const FileStamp& stamp) const;
    // Frees the census.
    void end();

    const SizeCensus& census() const { return m_census; }

private:
    void readChanged(std::int64_t size, const Warn& warn, const std::string& info, const std::string& comment);

    Activity& m_activity;
    RunState& m_state;
    SizeCensus m_census;
    PieceCensus m_pieces;
    bool m_quick = true;
    bool m_passingOver = false;
    bool m_comparingPieces = false;
};

} // namespace mff
