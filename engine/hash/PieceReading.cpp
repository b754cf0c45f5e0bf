// SPDX-License-Identifier: MIT
#include "engine/hash/PieceReading.h"

namespace mff {

bool PieceReading::begin(ReadableFile& file, PieceObserver* observer, HashOutcome& outcome)
{
    m_file = &file;
    m_observer = observer;
    m_outcome = &outcome;
    m_offset = 0;
    SysError error;
    if (!file.status(outcome.status, &error)) {
        outcome.failure = error.message;
        outcome.status = FileStatus{};
        return false;
    }
    m_size = outcome.status.size;
    return true;
}

std::int64_t PieceReading::next(unsigned char* buffer)
{
    HashOutcome& outcome = *m_outcome;
    const std::int64_t remaining = m_size - m_offset;
    if (remaining <= 0) {
        check();
        return 0;
    }
    SysError error;
    // The status taken just before tells the size for the first piece.
    const std::int64_t sizeNow = m_offset == 0 ? m_size : m_file->currentSize(&error);
    if (sizeNow < 0)
        return fail(error.message.c_str());
    // The content is what was there when the reading began; a file cut
    // short since can no longer give it.
    if (sizeNow < m_size)
        return fail(FileHasher::kCutShort);
    outcome.pieceRead = true;
    if (m_observer && !m_observer->beforePiece(progressPercent(static_cast<long double>(sizeNow - remaining),
                                                               static_cast<long double>(sizeNow)))) {
        outcome.abandoned = true;
        return -1;
    }

    const std::size_t count = remaining <= static_cast<std::int64_t>(FileHasher::PieceSize)
                                  ? static_cast<std::size_t>(remaining)
                                  : FileHasher::PieceSize;
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t n =
            m_file->readAt(buffer + got, count - got, m_offset + static_cast<std::int64_t>(got), &error);
        if (n < 0)
            return fail(error.message.c_str());
        if (n == 0)
            return fail(FileHasher::kCutShort);
        got += static_cast<std::size_t>(n);
    }
    m_offset += static_cast<std::int64_t>(count);
    return static_cast<std::int64_t>(count);
}

std::int64_t PieceReading::fail(const char* text)
{
    m_outcome->failure = text;
    return -1;
}

void PieceReading::check()
{
    // A file written to while it was read has no one content to stand for,
    // even when its size came back to what it was: its change time tells,
    // since any write moves it and no program can set it.
    HashOutcome& outcome = *m_outcome;
    FileStatus after;
    SysError error;
    if (!m_file->status(after, &error))
        outcome.failure = error.message;
    else if (after.size != outcome.status.size)
        outcome.failure = FileHasher::kChangedSize;
    else if (after.modifiedNs != outcome.status.modifiedNs || after.changedNs != outcome.status.changedNs)
        outcome.failure = FileHasher::kChanged;
    else
        outcome.complete = true;
}

} // namespace mff
