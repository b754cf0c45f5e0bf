// SPDX-License-Identifier: MIT
#pragma once

// The reading of one file in 64 KiB pieces at offsets that are multiples of
// 65,536, with the checks that tell whether the bytes read are the file's
// one content: every hasher reads through it, so that a file gets the same
// outcome and the same failure texts however it is hashed.

#include "engine/hash/FileHasher.h"

#include <cstdint>

namespace mff {

class PieceReading
{
public:
    // Takes the file's status, which the reading holds to; false when it
    // cannot be had, and the outcome says why. The file, the observer and
    // the outcome must outlive the reading.
    bool begin(ReadableFile& file, PieceObserver* observer, HashOutcome& outcome);
    // Reads the next piece into buffer (FileHasher::PieceSize bytes) and
    // gives its length. 0 once the whole file was read: the outcome then
    // tells whether it is complete or changed meanwhile. -1 when the reading
    // ended before, failed or abandoned, as the outcome tells.
    std::int64_t next(unsigned char* buffer);

private:
    std::int64_t fail(const char* text);
    void check();

    ReadableFile* m_file = nullptr;
    PieceObserver* m_observer = nullptr;
    HashOutcome* m_outcome = nullptr;
    std::int64_t m_size = 0;
    std::int64_t m_offset = 0;
};

} // namespace mff
