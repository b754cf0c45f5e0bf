// SPDX-License-Identifier: MIT
#include "engine/quick/SizeCensus.h"

#include <algorithm>

namespace mff {

void SizeCensus::clear()
{
    // Released, not only emptied: a run over a million files must not keep
    // its census until the next one.
    std::deque<std::int64_t>().swap(m_sizes);
    std::vector<bool>().swap(m_passedOver);
    m_uniqueFiles = 0;
    m_uniqueBytes = 0;
    m_sharedBytes = 0;
}

void SizeCensus::seal()
{
    std::sort(m_sizes.begin(), m_sizes.end());
    m_passedOver.assign(m_sizes.size(), false);
    m_uniqueFiles = 0;
    m_uniqueBytes = 0;
    m_sharedBytes = 0;
    for (auto first = m_sizes.begin(); first != m_sizes.end();) {
        const auto last = std::upper_bound(first, m_sizes.end(), *first);
        const long double bytes = static_cast<long double>(*first) * static_cast<long double>(last - first);
        if (last - first == 1) {
            ++m_uniqueFiles;
            m_uniqueBytes += bytes;
        } else {
            m_sharedBytes += bytes;
        }
        first = last;
    }
}

std::size_t SizeCensus::countOf(std::int64_t size) const
{
    const auto range = std::equal_range(m_sizes.begin(), m_sizes.end(), size);
    return static_cast<std::size_t>(range.second - range.first);
}

SizeCensus::Verdict SizeCensus::admit(std::int64_t size)
{
    const auto range = std::equal_range(m_sizes.begin(), m_sizes.end(), size);
    const auto count = range.second - range.first;
    if (count == 0)
        return Verdict::ReadUncounted;
    if (count > 1)
        return Verdict::Read;
    const auto at = static_cast<std::size_t>(range.first - m_sizes.begin());
    if (m_passedOver[at])
        return Verdict::ReadAfterPassOver;
    m_passedOver[at] = true;
    return Verdict::PassOver;
}

} // namespace mff
