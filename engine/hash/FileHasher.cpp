// SPDX-License-Identifier: MIT
#include "engine/hash/FileHasher.h"

#include "engine/hash/PieceReading.h"

#include <cmath>

namespace mff {

// Rounds to the nearest percent, halves to even: done 1 of 8 gives 12.5, shown as 12; done 3 of 8
// gives 37.5, shown as 38.
int progressPercent(long double done, long double whole)
{
    // A whole of zero, below zero or NaN gives 0; the negated test catches NaN as well.
    if (!(whole > 0))
        return 0;
    // nearbyint in the default rounding mode rounds halves to even.
    const long double value = std::nearbyintl(done / whole * 100.0L);
    // The value is clamped to the int range before the cast.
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
    // Reset on each call, so one hasher serves many files in turn.
    m_md5.Md5Init();
    PieceReading reading;
    if (reading.begin(file, observer, outcome)) {
        std::int64_t count = 0;
        // The loop ends when next gives 0 or less.
        while ((count = reading.next(m_buffer.get())) > 0)
            m_md5.Md5Update(m_buffer.get(), static_cast<std::uint32_t>(count));
    }
    // Taken even after a failed or cut-short reading, so it covers only the bytes read.
    outcome.signature = m_md5.Md5HexDigest();
    return outcome;
}

HashOutcome FileHasher::hashLike(ReadableFile& file, ReadableFile& reference, const FileStatus& referenceStatus,
                                 const std::string& referenceSignature, PieceObserver* observer,
                                 ContentMatch::Verdict& verdict)
{
    if (!m_match)
        m_match = std::make_unique<ContentMatch>();
    HashOutcome outcome;
    verdict = m_match->compare(file, reference, referenceStatus, observer, outcome.status);
    switch (verdict) {
    case ContentMatch::Verdict::Same:
        outcome.complete = true;
        outcome.signature = referenceSignature;
        // An empty file gives no piece, so there is no progress to reset.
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
    // The other verdicts hash the file on its own.
    return hash(file, observer);
}

} // namespace mff
