// SPDX-License-Identifier: MIT
#pragma once

// Whether a file holds the same bytes as one signed before it (its
// reference): both are read side by side, piece by piece, and compared.
// Where they match, the file takes the reference's signature without an MD5
// of its own; two files of the same content cannot have different
// signatures, so the groups are those that hashing both would give. A
// reference is only trusted while it is still the file that was signed: its
// status must be the one recorded at its signing, before and after.

#include "engine/fs/FileSystem.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mff {

class PieceObserver;

// What files that may hold the same content share: their size and a digest
// of their first piece.
struct ContentKey
{
    std::int64_t size = 0;
    std::uint64_t piece = 0;
    auto operator<=>(const ContentKey&) const = default;
};

class ContentMatch
{
public:
    enum class Verdict
    {
        // Every byte matched, and neither file changed meanwhile.
        Same,
        // The contents differ.
        Differs,
        // The reference is no longer the file that was signed, or could not
        // be read: it should not be compared with again.
        ReferenceChanged,
        // The file could not be compared: it failed or changed while read,
        // and hashing it tells how.
        FileUnsure,
        // The observer asked to stop.
        Abandoned,
    };

    ContentMatch();

    // fileStatus receives the file's status as the comparison began.
    Verdict compare(ReadableFile& file, ReadableFile& reference, const FileStatus& referenceStatus,
                    PieceObserver* observer, FileStatus& fileStatus);

private:
    std::unique_ptr<unsigned char[]> m_file;
    std::unique_ptr<unsigned char[]> m_reference;
};

} // namespace mff
