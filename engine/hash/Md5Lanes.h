// SPDX-License-Identifier: MIT
#pragma once

// MD5 (RFC 1321) of several independent streams at once. One stream's MD5
// is a chain of dependent steps that keeps a core's arithmetic units mostly
// idle; eight streams side by side in the 32-bit lanes of a vector register
// fill them. The vector kernels are compiled for their instruction set
// alone and chosen at run time, so the program still runs on any processor
// of its architecture; a portable kernel does the same work one lane after
// another.

#include "engine/hash/Md5.h"

#include <cstddef>
#include <cstdint>

namespace mff {

// The four running words of one MD5 computation.
struct Md5State
{
    std::uint32_t a = 0x67452301;
    std::uint32_t b = 0xefcdab89;
    std::uint32_t c = 0x98badcfe;
    std::uint32_t d = 0x10325476;
};

enum class Md5Kernel
{
    // One lane after another, on any processor.
    Portable,
    // Eight lanes in the 256-bit registers (x86-64 with AVX2).
    Avx2,
    // The same eight lanes with the AVX-512VL rotate and three-input logic.
    Avx512,
};

namespace md5lanes {

inline constexpr std::size_t kLanes = 8;
inline constexpr std::size_t kBlockSize = 64;

// The fastest kernel this processor runs.
Md5Kernel bestKernel();
// Whether this processor runs the kernel.
bool supported(Md5Kernel kernel);

// Runs `blocks` 64-byte blocks of each lane through its state. A null data
// pointer leaves that lane idle: its state is neither read nor written.
void compress(Md5Kernel kernel, Md5State* states, const unsigned char* const* data, std::size_t blocks);

// The same for one stream, with the portable kernel.
void compressOne(Md5State& state, const unsigned char* data, std::size_t blocks);

} // namespace md5lanes

// One stream fed in whole blocks through a lane, and finished here: the
// bytes not yet a whole block, the padding and the length.
class Md5Stream
{
public:
    void reset() { *this = Md5Stream{}; }
    Md5State& state() { return m_state; }
    // Whole blocks that went through the state elsewhere.
    void countBlocks(std::size_t blocks) { m_length += blocks * md5lanes::kBlockSize; }
    // Any bytes, through the portable kernel. While bytes are kept back for
    // a whole block, blocks may not go through the state elsewhere.
    void update(const unsigned char* data, std::size_t length);
    // Whether bytes are kept back for a whole block.
    bool holdsTail() const { return m_tailSize > 0; }
    // The digest of every byte so far; the stream stays as it was.
    Md5Digest digest() const;

private:
    Md5State m_state;
    std::uint64_t m_length = 0;
    unsigned char m_tail[md5lanes::kBlockSize] = {};
    std::size_t m_tailSize = 0;
};

} // namespace mff
