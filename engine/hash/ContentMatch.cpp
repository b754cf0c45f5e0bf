// SPDX-License-Identifier: MIT
#include "engine/hash/ContentMatch.h"

#include "engine/hash/FileHasher.h"

#include <cstring>

namespace mff {

namespace {

// Reads count bytes at offset; false when the file gave fewer or failed.
bool readPiece(ReadableFile& file, unsigned char* buffer, std::size_t count, std::int64_t offset)
{
    SysError error;
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t n = file.readAt(buffer + got, count - got, offset + static_cast<std::int64_t>(got), &error);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool sameTimes(const FileStatus& a, const FileStatus& b)
{
    return a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

} // namespace

ContentMatch::ContentMatch(std::size_t pieceSize)
    : m_pieceSize(pieceSize), m_file(std::make_unique<unsigned char[]>(pieceSize)),
      m_reference(std::make_unique<unsigned char[]>(pieceSize))
{}

ContentMatch::Verdict ContentMatch::compare(ReadableFile& file, ReadableFile& reference,
                                            const FileStatus& referenceStatus, PieceObserver* observer,
                                            FileStatus& fileStatus)
{
    SysError error;
    FileStatus referenceNow;
    if (!reference.status(referenceNow, &error) || referenceNow != referenceStatus)
        return Verdict::ReferenceChanged;
    if (!file.status(fileStatus, &error))
        return Verdict::FileUnsure;
    // Changed since it was listed: hashing it tells what it holds now.
    if (fileStatus.size != referenceStatus.size)
        return Verdict::FileUnsure;
    const std::int64_t size = fileStatus.size;
    for (std::int64_t offset = 0; offset < size;) {
        if (observer &&
            !observer->beforePiece(progressPercent(static_cast<long double>(offset), static_cast<long double>(size))))
            return Verdict::Abandoned;
        const std::size_t count = size - offset < static_cast<std::int64_t>(m_pieceSize)
                                      ? static_cast<std::size_t>(size - offset)
                                      : m_pieceSize;
        if (!readPiece(file, m_file.get(), count, offset))
            return Verdict::FileUnsure;
        if (!readPiece(reference, m_reference.get(), count, offset))
            return Verdict::ReferenceChanged;
        if (std::memcmp(m_file.get(), m_reference.get(), count) != 0)
            return Verdict::Differs;
        offset += static_cast<std::int64_t>(count);
    }
    // A write to either while they were read leaves nothing to conclude.
    FileStatus after;
    if (!reference.status(after, &error) || after != referenceStatus)
        return Verdict::ReferenceChanged;
    if (!file.status(after, &error) || !sameTimes(after, fileStatus))
        return Verdict::FileUnsure;
    return Verdict::Same;
}

} // namespace mff
