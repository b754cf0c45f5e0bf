// SPDX-License-Identifier: MIT
#include "engine/quick/SizeCensus.h"

#include <algorithm>
#include <limits>

namespace mff {

void SizeCensus::clear()
{
    // Released, not only emptied: a run over a million files must not keep
    // its census until the next one.
    std::deque<std::int64_t>().swap(m_sizes);
    std::vector<std::int64_t>().swap(m_sharedSizes);
    std::vector<std::uint32_t>().swap(m_sharedCounts);
    std::vector<bool>().swap(m_passedOver);
    m_countedFiles = 0;
    m_sealed = false;
    m_uniqueFiles = 0;
    m_uniqueBytes = 0;
    m_sharedBytes = 0;
}

// Sizes are only appended, duplicates included; they stay unsorted until seal, and countOf and
// admit rely on that order.
void SizeCensus::note(std::int64_t size)
{
    m_sizes.push_back(size);
    ++m_countedFiles;
}

// Sealing twice is harmless. The first loop counts the shared sizes only to reserve both shared
// vectors exactly: sizes {5, 5, 7} give one.
void SizeCensus::seal()
{
    if (m_sealed)
        return;
    m_sealed = true;
    std::sort(m_sizes.begin(), m_sizes.end());
    std::size_t shared = 0;
    for (auto first = m_sizes.begin(); first != m_sizes.end();) {
        const auto last = std::upper_bound(first, m_sizes.end(), *first);
        shared += last - first > 1 ? 1 : 0;
        first = last;
    }
    m_sharedSizes.reserve(shared);
    m_sharedCounts.reserve(shared);
    m_uniqueFiles = 0;
    m_uniqueBytes = 0;
    m_sharedBytes = 0;
    // Each size once, written over the sorted sizes: the blocks left over
    // at the end are let go.
    auto kept = m_sizes.begin();
    // Writing over the sorted sizes is sound because kept never runs ahead of first. For [5, 5, 7]
    // the result is [5, 7], the shared pair is (5, 2), one unique file holds 7 bytes, and the
    // shared bytes are 10.
    for (auto first = m_sizes.begin(); first != m_sizes.end();) {
        const std::int64_t size = *first;
        const auto last = std::upper_bound(first, m_sizes.end(), size);
        const auto count = static_cast<std::size_t>(last - first);
        const long double bytes = static_cast<long double>(size) * static_cast<long double>(count);
        if (count == 1) {
            ++m_uniqueFiles;
            m_uniqueBytes += bytes;
        } else {
            m_sharedBytes += bytes;
            m_sharedSizes.push_back(size);
            // A count beyond the range of 32 bits is held at its largest value, which is still
            // above one.
            m_sharedCounts.push_back(
                static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max())));
        }
        *kept++ = size;
        first = last;
    }
    m_sizes.erase(kept, m_sizes.end());
    m_sizes.shrink_to_fit();
    // Each distinct size gets one flag, set by admit.
    m_passedOver.assign(m_sizes.size(), false);
}

std::size_t SizeCensus::countOf(std::int64_t size) const
{
    // A size never counted gives 0; a counted size missing from the shared sizes gives 1.
    if (!std::binary_search(m_sizes.begin(), m_sizes.end(), size))
        return 0;
    const auto at = std::lower_bound(m_sharedSizes.begin(), m_sharedSizes.end(), size);
    if (at == m_sharedSizes.end() || *at != size)
        return 1;
    return m_sharedCounts[static_cast<std::size_t>(at - m_sharedSizes.begin())];
}

SizeCensus::Verdict SizeCensus::admit(std::int64_t size)
{
    const auto at = std::lower_bound(m_sizes.begin(), m_sizes.end(), size);
    // The checks run in order: uncounted, then shared, then one counted file. Only the last can
    // pass over, and only once.
    if (at == m_sizes.end() || *at != size)
        return Verdict::ReadUncounted;
    if (countOf(size) > 1)
        return Verdict::Read;
    const auto place = static_cast<std::size_t>(at - m_sizes.begin());
    if (m_passedOver[place])
        return Verdict::ReadAfterPassOver;
    m_passedOver[place] = true;
    return Verdict::PassOver;
}

} // namespace mff
