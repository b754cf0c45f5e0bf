// SPDX-License-Identifier: MIT
#pragma once

// An append-only array of plain records kept in fixed chunks of about
// 256 KiB. Unlike a vector it never copies what it holds to grow, so the
// memory it takes is what it holds, never twice that for a moment; and each
// chunk is large enough that the allocator maps it apart and gives it back
// to the system when the array is cleared.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace mff {

template <typename T> class ChunkedArray
{
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
    static constexpr std::size_t kPerChunk = (256 * 1024) / sizeof(T);
    static constexpr std::size_t kChunkBytes = kPerChunk * sizeof(T);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // What a push may add to the memory held: a new chunk, or nothing.
    std::size_t growthOfNextPush() const { return m_size % kPerChunk == 0 ? kChunkBytes : 0; }
    std::size_t bytesHeld() const { return m_chunks.size() * kChunkBytes; }

    void push_back(const T& value)
    {
        if (m_size % kPerChunk == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<T[]>(kPerChunk));
        m_chunks.back()[m_size % kPerChunk] = value;
        ++m_size;
    }
    T& operator[](std::size_t i) { return m_chunks[i / kPerChunk][i % kPerChunk]; }
    const T& operator[](std::size_t i) const { return m_chunks[i / kPerChunk][i % kPerChunk]; }
    T& back() { return (*this)[m_size - 1]; }

    void clear()
    {
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::size_t m_size = 0;
};

} // namespace mff
