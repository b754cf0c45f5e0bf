// SPDX-License-Identifier: MIT
#include "engine/hash/Md5LanesX86.h"

#include "engine/hash/Md5Steps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mff::md5lanes::x86 {

#if defined(__x86_64__)

namespace {

// Lanes whose stream is idle read this block and keep their result here,
// so that the kernel itself never branches on a lane.
alignas(64) const unsigned char kIdleBlock[kBlockSize] = {};

// The lanes' pointers and states as the kernels walk them.
struct LaneSet
{
    // Each lane's next block. An idle lane points at kIdleBlock and stays there, so the kernels
    // can load every lane the same way.
    const unsigned char* data[kLanes];
    // 64 for a busy lane and 0 for an idle one. This keeps an idle lane's pointer on the 64 zero
    // bytes of kIdleBlock however many blocks run, instead of walking past them.
    std::size_t stride[kLanes];
    // Aligned to 32 so that the kernels can read each array as one vector with the aligned
    // _mm256_load_si256 and write it back with _mm256_store_si256.
    alignas(32) std::uint32_t a[kLanes];
    alignas(32) std::uint32_t b[kLanes];
    alignas(32) std::uint32_t c[kLanes];
    alignas(32) std::uint32_t d[kLanes];

    // An idle lane starts from a default Md5State and never reads states[lane], as Md5Lanes.h
    // promises for a null data pointer.
    LaneSet(const Md5State* states, const unsigned char* const* from)
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const bool busy = from[lane] != nullptr;
            data[lane] = busy ? from[lane] : kIdleBlock;
            stride[lane] = busy ? kBlockSize : 0;
            const Md5State state = busy ? states[lane] : Md5State{};
            a[lane] = state.a;
            b[lane] = state.b;
            c[lane] = state.c;
            d[lane] = state.d;
        }
    }

    // `from` must be the same array the constructor got. Only lanes with a non-null pointer are
    // written back, so an idle lane's state stays untouched.
    void store(Md5State* states, const unsigned char* const* from) const
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            if (from[lane])
                states[lane] = Md5State{a[lane], b[lane], c[lane], d[lane]};
    }
};

// Words 0 to 7 of the eight lanes' blocks, in rows, become eight vectors
// of one word each from every lane.
__attribute__((target("avx2"))) inline void transpose(__m256i r[8])
{
    // Unpacking 32-bit pairs of rows, then 64-bit pairs, transposes each 128-bit half as a 4x4
    // block. For example, u0's low half holds word 0 of lanes 0 to 3 and its high half holds word
    // 4.
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    // 0x20 joins the low halves of both inputs and 0x31 the high halves. So r[0] ends with word 0
    // of lanes 0 to 7, and r[4] with word 4.
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The sixteen words of the next block of every lane, one vector per word;
// the lanes' pointers move on.
__attribute__((target("avx2"))) inline void loadBlocks(LaneSet& lanes, __m256i X[16])
{
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const unsigned char* p = lanes.data[lane];
        // X[lane] gets words 0 to 7 of the lane and X[8 + lane] gets words 8 to 15. After the two
        // transposes, X[k] holds word k of every lane, which is how STEP indexes it. The loads are
        // unaligned because the callers' blocks need not be aligned.
        X[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        X[8 + lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        lanes.data[lane] = p + lanes.stride[lane];
    }
    transpose(X);
    transpose(X + 8);
}

template <int S> __attribute__((target("avx2"))) inline __m256i rotl2(__m256i x)
{
    // AVX2 has no 32-bit rotate, so the rotate is built from two shifts joined by an OR.
    return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
}

__attribute__((target("avx2"))) inline __m256i F2(__m256i b, __m256i c, __m256i d)
{
    // The MD5 F function, (b & c) | (~b & d), written without a NOT. With b set it gives c, and
    // with b clear it gives d.
    return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
__attribute__((target("avx2"))) inline __m256i G2(__m256i b, __m256i c, __m256i d)
{
    // The MD5 G function, (b & d) | (c & ~d), in the same form. With d set it gives b, and with d
    // clear it gives c.
    return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
__attribute__((target("avx2"))) inline __m256i H2(__m256i b, __m256i c, __m256i d)
{
    return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
__attribute__((target("avx2"))) inline __m256i I2(__m256i b, __m256i c, __m256i d)
{
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

// With AVX-512VL each function is one three-input logic instruction (the
// immediate is its truth table over b, c, d) and a rotate is one
// instruction.
__attribute__((target("avx2,avx512f,avx512vl"))) inline __m256i F5(__m256i b, __m256i c, __m256i d)
{
    return _mm256_ternarylogic_epi32(b, c, d, 0xCA);
}
__attribute__((target("avx2,avx512f,avx512vl"))) inline __m256i G5(__m256i b, __m256i c, __m256i d)
{
    return _mm256_ternarylogic_epi32(b, c, d, 0xE4);
}
__attribute__((target("avx2,avx512f,avx512vl"))) inline __m256i H5(__m256i b, __m256i c, __m256i d)
{
    return _mm256_ternarylogic_epi32(b, c, d, 0x96);
}
__attribute__((target("avx2,avx512f,avx512vl"))) inline __m256i I5(__m256i b, __m256i c, __m256i d)
{
    return _mm256_ternarylogic_epi32(b, c, d, 0x39);
}

} // namespace

bool hasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

bool hasAvx512()
{
    // AVX2 is required as well because compressAvx512 is compiled for it and uses its loads,
    // stores and transposes.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

__attribute__((target("avx2"))) void compressAvx2(Md5State* states, const unsigned char* const* data,
                                                  std::size_t blocks)
{
    // From here on, element i of each vector holds lane i's word.
    LaneSet lanes(states, data);
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.a));
    __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.b));
    __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.c));
    __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.d));
    for (; blocks > 0; --blocks) {
        __m256i X[16];
        loadBlocks(lanes, X);
        // The state before the block, added back after its steps as MD5 requires.
        const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
// a = b + rotl(a + f(b, c, d) + X[k] + t, s). f##2 picks F2 to I2, and t##u makes the constant
// unsigned before it is cast for _mm256_set1_epi32.
#define STEP(f, a, b, c, d, k, s, t)                                                                                   \
    a = _mm256_add_epi32(                                                                                              \
        b, rotl2<s>(_mm256_add_epi32(_mm256_add_epi32(a, f##2(b, c, d)),                                               \
                                     _mm256_add_epi32(X[k], _mm256_set1_epi32(static_cast<int>(t##u))))));
        // Expands to the MD5 steps, each a STEP with its own function, word, rotation and
        // constant.
        MFF_MD5_STEPS
#undef STEP
        a = _mm256_add_epi32(a, a0);
        b = _mm256_add_epi32(b, b0);
        c = _mm256_add_epi32(c, c0);
        d = _mm256_add_epi32(d, d0);
    }
    // Stores go to the LaneSet arrays first; lanes.store then copies out only the busy lanes.
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.a), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.b), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.c), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.d), d);
    lanes.store(states, data);
}

// The same flow as compressAvx2. It uses the one-instruction functions F5 to I5 and the native
// rotate.
__attribute__((target("avx2,avx512f,avx512vl"))) void compressAvx512(Md5State* states, const unsigned char* const* data,
                                                                     std::size_t blocks)
{
    LaneSet lanes(states, data);
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.a));
    __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.b));
    __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.c));
    __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.d));
    for (; blocks > 0; --blocks) {
        __m256i X[16];
        loadBlocks(lanes, X);
        const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
#define STEP(f, a, b, c, d, k, s, t)                                                                                   \
    a = _mm256_add_epi32(                                                                                              \
        b, _mm256_rol_epi32(_mm256_add_epi32(_mm256_add_epi32(a, f##5(b, c, d)),                                       \
                                             _mm256_add_epi32(X[k], _mm256_set1_epi32(static_cast<int>(t##u)))),       \
                            s));
        MFF_MD5_STEPS
#undef STEP
        a = _mm256_add_epi32(a, a0);
        b = _mm256_add_epi32(b, b0);
        c = _mm256_add_epi32(c, c0);
        d = _mm256_add_epi32(d, d0);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.a), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.b), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.c), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.d), d);
    lanes.store(states, data);
}

#else

// Off x86-64 both checks say no, so neither kernel is ever chosen.
bool hasAvx2()
{
    return false;
}

bool hasAvx512()
{
    return false;
}

// These do nothing and exist only so that calls to them still link.
void compressAvx2(Md5State*, const unsigned char* const*, std::size_t) {}
void compressAvx512(Md5State*, const unsigned char* const*, std::size_t) {}

#endif

} // namespace mff::md5lanes::x86
