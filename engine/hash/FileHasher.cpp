// SPDX-License-Identifier: MIT
#include "engine/hash/FileHasher.h"

#include <cmath>

namespace mff {

int progressPercent(long double done, long double whole)
{
    if (!(whole > 0))
        return 0;
    // nearbyint in the default rounding mode rounds halves to even.
    const long double value = std::nearbyintl(done / whole * 100.0L);
    if (value > 2147483647.0L)
        return 2147483647;
    if (value < -2147483648.0L)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

FileHasher::FileHasher() : m_buffer(std::make_unique<unsigned char[]>(PieceSize)) {}

HashOutcome FileHasher::hash(ReadableFile& file, PieceObserver* observer)
{
    HashOutcome outcome;
    m_md5.Md5Init();
    SysError error;
    if (!file.status(outcome.status, &error)) {
        outcome.failure = error.message;
        outcome.status = FileStatus{};
    } else if (readWhole(file, outcome.status.size, observer, outcome)) {
        // A file written to while it was read has no one content to stand
        // for, even when its size came back to what it was: its change time
        // tells, since any write moves it and no program can set it.
        FileStatus after;
        if (!file.status(after, &error))
            outcome.failure = error.message;
        else if (after.size != outcome.status.size)
            outcome.failure = kChangedSize;
        else if (after.modifiedNs != outcome.status.modifiedNs || after.changedNs != outcome.status.changedNs)
            outcome.failure = kChanged;
        else
            outcome.complete = true;
    }
    outcome.signature = m_md5.Md5HexDigest();
    return outcome;
}

HashOutcome FileHasher::hashLike(ReadableFile& file, ReadableFile& reference, const FileStatus& referenceStatus,
                                 const std::string& referenceSignature, PieceObserver* observer,
                                 ContentMatch::Verdict& verdict)
{
    if (!m_match)
        m_match = std::make_unique<ContentMatch>(PieceSize);
    HashOutcome outcome;
    verdict = m_match->compare(file, reference, referenceStatus, observer, outcome.status);
    switch (verdict) {
    case ContentMatch::Verdict::Same:
        outcome.complete = true;
        outcome.signature = referenceSignature;
        outcome.pieceRead = outcome.status.size > 0;
        return outcome;
    case ContentMatch::Verdict::Abandoned:
        outcome.abandoned = true;
        outcome.pieceRead = true;
        return outcome;
    case ContentMatch::Verdict::Differs:
    case ContentMatch::Verdict::ReferenceChanged:
    case ContentMatch::Verdict::FileUnsure:
        break;
    }
    return hash(file, observer);
}

bool FileHasher::readWhole(ReadableFile& file, std::int64_t size, PieceObserver* observer, HashOutcome& outcome)
{
    SysError error;
    std::int64_t remaining = size;
    std::int64_t offset = 0;
    while (remaining > 0) {
        // The status taken just before tells the size for the first piece.
        const std::int64_t sizeNow = offset == 0 ? size : file.currentSize(&error);
        if (sizeNow < 0) {
            outcome.failure = error.message;
            return false;
        }
        // The content is what was there when the reading began; a file cut
        // short since can no longer give it.
        if (sizeNow < size) {
            outcome.failure = kCutShort;
            return false;
        }
        outcome.pieceRead = true;
        if (observer && !observer->beforePiece(progressPercent(static_cast<long double>(sizeNow - remaining),
                                                               static_cast<long double>(sizeNow)))) {
            outcome.abandoned = true;
            return false;
        }

        const std::size_t count =
            remaining <= static_cast<std::int64_t>(PieceSize) ? static_cast<std::size_t>(remaining) : PieceSize;
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t n =
                file.readAt(m_buffer.get() + got, count - got, offset + static_cast<std::int64_t>(got), &error);
            if (n < 0) {
                outcome.failure = error.message;
                return false;
            }
            if (n == 0) {
                outcome.failure = kCutShort;
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        m_md5.Md5Update(m_buffer.get(), static_cast<std::uint32_t>(count));
        offset += static_cast<std::int64_t>(count);
        remaining -= static_cast<std::int64_t>(count);
    }
    return true;
}

} // namespace mff
