// SPDX-License-Identifier: MIT
#pragma once

// The sizes of one run's accepted files. Two files can only have the same
// content if they have the same size, so a file whose size no other accepted
// file has needs no signature at all. Eight bytes per accepted file while
// counting; once sealed, eight bytes per distinct size and four more per
// size that files share, so that a million files of a few sizes keep next
// to nothing. The signatures themselves stay in the on-disk index. The sizes
// are kept in blocks, not in one growing array, so that a million files
// never need the room of two copies while it grows, and are sealed in place.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace mff {

class SizeCensus
{
public:
    // What the hash pass does with a file of a given size.
    enum class Verdict
    {
        // Another counted file has this size.
        Read,
        // No other counted file has this size: the file cannot have a copy.
        PassOver,
        // No counted file has this size: the file changed or appeared since
        // the count, and nothing of its size was passed over.
        ReadUncounted,
        // One file had this size at the count and it was passed over already:
        // a size changed since the count, and that file may be a copy.
        ReadAfterPassOver,
    };

    void clear();
    // Count pass: one more accepted file.
    void note(std::int64_t size);
    // Ends the count: from here on the census answers, and takes no more.
    void seal();

    // How many counted files have this size.
    std::size_t countOf(std::int64_t size) const;
    // Hash pass, in walk order. A size met once at the count is passed over
    // the first time only: should it come again, the tree changed.
    Verdict admit(std::int64_t size);

    std::size_t countedFiles() const { return m_countedFiles; }
    std::size_t uniqueFiles() const { return m_uniqueFiles; }
    long double uniqueBytes() const { return m_uniqueBytes; }
    // The bytes of the files that share their size: what will be read.
    long double sharedBytes() const { return m_sharedBytes; }

private:
    // Every size counted while counting; once sealed, each size once,
    // ascending.
    std::deque<std::int64_t> m_sizes;
    // Once sealed: the sizes of more than one file, ascending, and how many
    // files had each.
    std::vector<std::int64_t> m_sharedSizes;
    std::vector<std::uint32_t> m_sharedCounts;
    // By position in the sealed sizes; set once a size met at the count by
    // one file only has been passed over.
    std::vector<bool> m_passedOver;
    std::size_t m_countedFiles = 0;
    bool m_sealed = false;
    std::size_t m_uniqueFiles = 0;
    long double m_uniqueBytes = 0;
    long double m_sharedBytes = 0;
};

} // namespace mff
