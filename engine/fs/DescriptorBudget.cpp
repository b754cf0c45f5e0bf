// SPDX-License-Identifier: MIT
#include "engine/fs/DescriptorBudget.h"

#include <algorithm>

namespace mff {

DescriptorLease& DescriptorLease::operator=(DescriptorLease&& other) noexcept
{
    if (this != &other) {
        reset();
        m_budget = other.m_budget;
        other.m_budget = nullptr;
    }
    return *this;
}

void DescriptorLease::reset()
{
    if (m_budget)
        m_budget->giveBack();
    m_budget = nullptr;
}

DescriptorBudget::DescriptorBudget(std::size_t limit, std::size_t inUse)
{
    if (limit == 0)
        return;
    m_limited = true;
    const std::size_t held = inUse + kIndexDescriptors;
    const std::size_t spare = limit > held ? limit - held : 0;
    m_walkAndReadAhead = spare;
    // The walk's folders stay few: a quarter of what its least leaves over,
    // the rest for the files read ahead, which keep the workers busy.
    const std::size_t over = spare > kWalkLeast ? spare - kWalkLeast : 0;
    const std::size_t moreFolders = std::min(over / 4, kMostFolders - 1);
    m_folderWindow = 1 + moreFolders;
    m_readAhead = std::min(over - moreFolders, kMostReadAhead);
}

unsigned DescriptorBudget::releaseThreads(unsigned wanted) const
{
    if (!m_limited)
        return std::max(wanted, 1u);
    // The working folder's listing, then one bucket folder per thread.
    const std::size_t buckets = m_walkAndReadAhead > 1 ? m_walkAndReadAhead - 1 : 1;
    return static_cast<unsigned>(std::clamp<std::size_t>(buckets, 1, std::max(wanted, 1u)));
}

DescriptorLease DescriptorBudget::take()
{
    std::size_t taken = m_taken.load();
    do {
        if (taken >= m_readAhead)
            return {};
    } while (!m_taken.compare_exchange_weak(taken, taken + 1));
    return DescriptorLease(this);
}

} // namespace mff
