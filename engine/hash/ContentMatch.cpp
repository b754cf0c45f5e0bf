// SPDX-License-Identifier: MIT
#include "engine/hash/ContentMatch.h"

#include "engine/hash/FileHasher.h"
#include "engine/hash/PieceReading.h"

#include <cstring>

namespace mff {

ContentMatch::ContentMatch()
    : m_file(std::make_unique<unsigned char[]>(FileHasher::PieceSize)),
      m_reference(std::make_unique<unsigned char[]>(FileHasher::PieceSize))
{}

ContentMatch::Verdict ContentMatch::compare(ReadableFile& file, ReadableFile& reference,
                                            const FileStatus& referenceStatus, PieceObserver* observer,
                                            FileStatus& fileStatus)
{
    // Both are read as a hasher reads them, with the same checks that their
    // content did not change while read.
    HashOutcome referenceOutcome;
    PieceReading referenceReading;
    if (!referenceReading.begin(reference, nullptr, referenceOutcome) || referenceOutcome.status != referenceStatus)
        return Verdict::ReferenceChanged;
    HashOutcome fileOutcome;
    PieceReading fileReading;
    const bool begun = fileReading.begin(file, observer, fileOutcome);
    fileStatus = fileOutcome.status;
    // Changed since it was listed: hashing it tells what it holds now.
    if (!begun || fileStatus.size != referenceStatus.size)
        return Verdict::FileUnsure;
    for (;;) {
        const std::int64_t length = fileReading.next(m_file.get());
        if (length < 0)
            return fileOutcome.abandoned ? Verdict::Abandoned : Verdict::FileUnsure;
        // Of the same size, the two give pieces of the same lengths while
        // both read as they should.
        if (referenceReading.next(m_reference.get()) != length)
            return Verdict::ReferenceChanged;
        if (length == 0)
            break;
        if (std::memcmp(m_file.get(), m_reference.get(), static_cast<std::size_t>(length)) != 0)
            return Verdict::Differs;
    }
    // The last reads looked whether either was written to meanwhile.
    if (!referenceOutcome.complete)
        return Verdict::ReferenceChanged;
    if (!fileOutcome.complete)
        return Verdict::FileUnsure;
    return Verdict::Same;
}

} // namespace mff
