/*
 * Runs SHA-1 compression on x86 with the CPU's SHA instructions, four rounds per step, and hands
 * the work to Portable on other targets. On x86 ShaExtensions makes no check itself, so
 * CpuHasShaExtensions must have returned true first. Each block goes through twenty FourRounds
 * steps, and the state that entered it is added to the result.
 */
#include "crypto/sha1_blocks.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qv::sha1_blocks {

#if defined(__x86_64__) || defined(__i386__)

bool CpuHasShaExtensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    // This call overwrites c, so the leaf 1 bits are read before it.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

// Also set per function, so this file builds the same whatever flags it gets.
#define QV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// Rounds 4k to 4k+3. w holds the last four schedule vectors, w[k % 4] being
// the oldest; prev is the ABCD that entered the previous four rounds (or E
// for the first four).
template <int K>
QV_SHA_TARGET inline __attribute__((always_inline)) void FourRounds(__m128i (&w)[4], __m128i& abcd, __m128i& prev,
                                                                    const std::uint8_t* block, __m128i byteSwap)
{
    constexpr int s = K % 4;
    if constexpr (K < 4) {
        w[s] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * K)), byteSwap);
    } else {
        // W[t] is built from words t-16, t-14, t-8 and t-3. At K = 4, w[0] to w[3] hold W0 to W15,
        // and W16 to W19 replace the oldest, w[0].
        w[s] =
            _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[s], w[(K + 1) % 4]), w[(K + 2) % 4]), w[(K + 3) % 4]);
    }
    // E is the A of four rounds earlier rotated left by 30, which sha1nexte derives from prev's
    // top lane. At K = 0 prev already holds E itself, so it is added unrotated.
    const __m128i e = K == 0 ? _mm_add_epi32(prev, w[s]) : _mm_sha1nexte_epu32(prev, w[s]);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, K / 5);
}

template <int... K>
QV_SHA_TARGET inline __attribute__((always_inline)) void AllRounds(std::integer_sequence<int, K...>, __m128i (&w)[4],
                                                                   __m128i& abcd, __m128i& prev,
                                                                   const std::uint8_t* block, __m128i byteSwap)
{
    (FourRounds<K>(w, abcd, prev, block, byteSwap), ...);
}

} // namespace

QV_SHA_TARGET void ShaExtensions(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abcdIn = abcd;
        const __m128i eIn = e;
        __m128i w[4];
        __m128i prev = e;
        AllRounds(std::make_integer_sequence<int, 20>{}, w, abcd, prev, data, byteSwap);
        // prev entered rounds 76 to 79, so its rotated A is the final E.
        e = _mm_sha1nexte_epu32(prev, eIn);
        abcd = _mm_add_epi32(abcd, abcdIn);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#else

bool CpuHasShaExtensions() { return false; }

void ShaExtensions(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    Portable(state, data, blocks);
}

#endif

} // namespace qv::sha1_blocks
