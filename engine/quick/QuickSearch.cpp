// SPDX-License-Identifier: MIT
#include "engine/quick/QuickSearch.h"

#include "engine/run/ByteSize.h"

namespace mff {

namespace {

constexpr const char* kMayBeACopy = "Read in full; a file of the same size was passed over and may be a copy of it";
constexpr const char* kSizesChanged = "File sizes changed during the search";
constexpr const char* kFilesChanged = "Files changed during the search";

std::string files(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

// m_quick chooses the quick search; when false, sizes alone are used and passed-over files are
// still opened. Both censuses and both flags are reset, so nothing passes over until endCount.
void QuickSearch::beginCount(bool comparePieces)
{
    m_quick = comparePieces;
    m_census.clear();
    m_pieces.clear();
    m_passingOver = false;
    m_comparingPieces = false;
}

// Passing over needs a complete count. The room reserved is one slot per file that shares its
// size: 10 counted files with 4 of unique size reserve 6.
void QuickSearch::endCount(bool countComplete)
{
    m_census.seal();
    m_passingOver = countComplete;
    if (comparesPieces())
        m_pieces.reserve(m_census.countedFiles() - m_census.uniqueFiles());
}

bool QuickSearch::comparesPieces() const
{
    // Only the quick search compares pieces, and only when at least one size is shared by more
    // than one file.
    return m_quick && m_passingOver && m_census.countedFiles() > m_census.uniqueFiles();
}

// An incomplete piece pass frees the piece census and leaves m_comparingPieces false, so the hash
// pass then judges by sizes alone.
void QuickSearch::endPieces(bool piecesComplete)
{
    m_comparingPieces = piecesComplete;
    if (piecesComplete)
        m_pieces.seal(m_census);
    else
        m_pieces.clear();
}

void QuickSearch::beginHash()
{
    if (!m_passingOver || !m_quick)
        return;
    // The total becomes what will be read: for 100 MiB of shared sizes, 30 MiB of which start
    // unlike any file of their size, it is 70 MiB.
    m_state.TotalSize = m_census.sharedBytes() - (m_comparingPieces ? m_pieces.aloneBytes() : 0);
    std::string row = "Quick search: passing over " + files(m_census.uniqueFiles()) + " of unique size (" +
                      FormatByteSize(m_census.uniqueBytes()) + ")";
    if (m_comparingPieces && m_pieces.aloneFiles() > 0)
        row += " and " + files(m_pieces.aloneFiles()) + " whose first " +
               FormatByteSize(static_cast<long double>(PieceCensus::kPieceBytes)) +
               " no other file of the same size has (" + FormatByteSize(m_pieces.aloneBytes()) + ")";
    m_activity.AddLogEntry(LogLevel::Information, row);
}

// The size census is asked first, and every file it admits is marked there. Only a file of a
// shared size (Read) goes on to the piece census.
bool QuickSearch::passesOver(const FileStamp& stamp, const Warn& warn)
{
    if (!m_passingOver)
        return false;
    switch (m_census.admit(stamp.size)) {
    case SizeCensus::Verdict::Read:
        break;
    case SizeCensus::Verdict::PassOver:
        return true;
    case SizeCensus::Verdict::ReadUncounted:
        readChanged(stamp.size, warn, kSizesChanged, "Read in full; no file of this size was passed over");
        return false;
    case SizeCensus::Verdict::ReadAfterPassOver:
        readChanged(stamp.size, warn, kSizesChanged, kMayBeACopy);
        return false;
    }
    // Without a sealed piece census, every file of a shared size is read.
    if (!m_comparingPieces)
        return false;
    switch (m_pieces.admit(stamp)) {
    case PieceCensus::Verdict::Read:
        return false;
    case PieceCensus::Verdict::PassOver:
        // Its bytes were never in the total.
        return true;
    case PieceCensus::Verdict::ReadUncounted:
        // A file the piece pass never compared was not in the total, so its size is added; no row
        // is written, since nothing of its size was passed over.
        m_state.TotalSize += static_cast<long double>(stamp.size);
        return false;
    case PieceCensus::Verdict::ReadChanged:
        readChanged(stamp.size, warn, kFilesChanged, kMayBeACopy);
        return false;
    case PieceCensus::Verdict::ReadChangedCounted:
        // Its bytes are in the total already.
        warn(kFilesChanged, kMayBeACopy);
        return false;
    }
    return false;
}

std::string QuickSearch::keptSignature(const FileStamp& stamp) const
{
    if (!m_comparingPieces)
        return {};
    const std::optional<Md5Digest> kept = m_pieces.keptSignature(stamp);
    // Empty means no signature was kept, or the file changed since its piece was read.
    return kept ? hexDigest(*kept) : std::string();
}

std::optional<ContentKey> QuickSearch::contentKey(const FileStamp& stamp) const
{
    if (!m_comparingPieces)
        return std::nullopt;
    const std::optional<std::uint64_t> piece = m_pieces.pieceOf(stamp);
    if (!piece)
        return std::nullopt;
    // Files that may be copies of each other share both the size and the digest of the first
    // piece.
    return ContentKey{stamp.size, *piece};
}

// The row is written in both searches, but the total grows only in the quick one.
void QuickSearch::readChanged(std::int64_t size, const Warn& warn, const std::string& info, const std::string& comment)
{
    warn(info, comment);
    // The bar and the estimate count what will be read, this file included;
    // the full search counted every file already.
    if (m_quick)
        m_state.TotalSize += static_cast<long double>(size);
}

// Frees both censuses and stops passing over until the next count.
void QuickSearch::end()
{
    m_census.clear();
    m_pieces.clear();
    m_passingOver = false;
    m_comparingPieces = false;
}

} // namespace mff
