// SPDX-License-Identifier: MIT
#include "engine/hash/Md5Lanes.h"

#include "engine/hash/Md5LanesX86.h"
#include "engine/hash/Md5Steps.h"

#include <cstring>

namespace mff {

namespace {

inline std::uint32_t rotl(std::uint32_t x, int s)
{
    // Holds for s from 1 to 31; an s of 0 would shift right by 32, which is undefined for a 32-bit
    // value.
    return (x << s) | (x >> (32 - s));
}

inline std::uint32_t loadLittle(const unsigned char* p)
{
    // Byte by byte, so that the order is the same on any processor; a
    // little-endian one makes one load of it.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint32_t F(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    // Takes the bit of c where b has a one and of d elsewhere: (b & c) | (~b & d), in one
    // operation fewer.
    return d ^ (b & (c ^ d));
}
inline std::uint32_t G(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    // Takes the bit of b where d has a one and of c elsewhere: (b & d) | (c & ~d).
    return c ^ (d & (b ^ c));
}
inline std::uint32_t H(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return b ^ c ^ d;
}
inline std::uint32_t I(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return c ^ (b | ~d);
}

} // namespace

namespace md5lanes {

// Compresses blocks consecutive kBlockSize blocks from data into state; with blocks at 0 the state
// is left as it was.
void compressOne(Md5State& state, const unsigned char* data, std::size_t blocks)
{
    std::uint32_t a = state.a, b = state.b, c = state.c, d = state.d;
    for (; blocks > 0; --blocks, data += kBlockSize) {
        std::uint32_t X[16];
        for (int i = 0; i < 16; ++i)
            X[i] = loadLittle(data + 4 * i);
        // Keeps the inputs of the block, which are added back after the steps.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
// STEP is defined for the expansion of MFF_MD5_STEPS only; t##u pastes a u onto each constant so
// it is an unsigned literal.
#define STEP(f, a, b, c, d, k, s, t) a = b + rotl(a + f(b, c, d) + X[k] + t##u, s);
        MFF_MD5_STEPS
#undef STEP
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state.a = a;
    state.b = b;
    state.c = c;
    state.d = d;
}

bool supported(Md5Kernel kernel)
{
    switch (kernel) {
    case Md5Kernel::Portable:
        return true;
    case Md5Kernel::Avx2:
        return x86::hasAvx2();
    case Md5Kernel::Avx512:
        return x86::hasAvx512();
    }
    return false;
}

Md5Kernel bestKernel()
{
    if (supported(Md5Kernel::Avx512))
        return Md5Kernel::Avx512;
    if (supported(Md5Kernel::Avx2))
        return Md5Kernel::Avx2;
    return Md5Kernel::Portable;
}

void compress(Md5Kernel kernel, Md5State* states, const unsigned char* const* data, std::size_t blocks)
{
    if (blocks == 0)
        return;
    // A kernel this processor lacks would stop the program on its first
    // instruction: the portable one does the same work.
    if (kernel == Md5Kernel::Avx512 && x86::hasAvx512()) {
        x86::compressAvx512(states, data, blocks);
        return;
    }
    if (kernel == Md5Kernel::Avx2 && x86::hasAvx2()) {
        x86::compressAvx2(states, data, blocks);
        return;
    }
    // The portable path hashes the lanes one after another and skips every lane whose data pointer
    // is null, the idle ones.
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        if (data[lane])
            compressOne(states[lane], data[lane], blocks);
}

} // namespace md5lanes

void Md5Stream::update(const unsigned char* data, std::size_t length)
{
    using md5lanes::kBlockSize;
    // m_length counts every byte, the ones kept in the tail as well, because the padding needs the
    // whole length.
    m_length += length;
    if (m_tailSize > 0) {
        // With 10 bytes in the tail and 100 given: 54 are taken to fill the block, which is
        // compressed, and the other 46 become the new tail.
        const std::size_t take = std::min(length, kBlockSize - m_tailSize);
        std::memcpy(m_tail + m_tailSize, data, take);
        m_tailSize += take;
        data += take;
        length -= take;
        if (m_tailSize < kBlockSize)
            return;
        md5lanes::compressOne(m_state, m_tail, 1);
        m_tailSize = 0;
    }
    const std::size_t whole = length / kBlockSize;
    // whole may be 0, which leaves the state unchanged.
    md5lanes::compressOne(m_state, data, whole);
    data += whole * kBlockSize;
    length -= whole * kBlockSize;
    std::memcpy(m_tail, data, length);
    m_tailSize = length;
}

Md5Digest Md5Stream::digest() const
{
    using md5lanes::kBlockSize;
    // The padding: one bit, zeros up to 8 bytes short of a block, and the
    // length in bits, least significant byte first; in one block or two.
    unsigned char last[2 * kBlockSize] = {};
    std::memcpy(last, m_tail, m_tailSize);
    last[m_tailSize] = 0x80;
    // A tail of 55 bytes plus the 0x80 byte and the 8 length bytes fits one block of 64; a tail of
    // 56 needs two.
    const std::size_t blocks = m_tailSize + 1 + 8 <= kBlockSize ? 1 : 2;
    const std::uint64_t bits = m_length * 8;
    for (int i = 0; i < 8; ++i)
        last[blocks * kBlockSize - 8 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    // A copy is finished, so the method stays const and more bytes may still follow.
    Md5State state = m_state;
    md5lanes::compressOne(state, last, blocks);

    Md5Digest digest{};
    const std::uint32_t words[4] = {state.a, state.b, state.c, state.d};
    // Each word goes out least significant byte first, in the order a, b, c, d.
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t i = 0; i < 4; ++i)
            digest[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
    return digest;
}

} // namespace mff
