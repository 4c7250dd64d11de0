// The search for start codes that every walk over an H.264 byte stream
// makes. In coded video a 0x01 byte comes every 256 bytes or so, two zero
// bytes before it very seldom: looking at 32 positions at a time (AVX2,
// where the processor has it) or 16 (SSE2) for all three bytes at once
// keeps the walk near the speed of memory, three to four times a byte
// search for 0x01 that stops at each.
#include "es/nal_units.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEXMAR_X86_SEARCH 1
#endif

namespace es {
namespace {

const std::uint8_t* findByBytes(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const auto* candidate =
            static_cast<const std::uint8_t*>(std::memchr(p, 1, static_cast<std::size_t>(end - p)));
        if (!candidate)
            return end;
        if (candidate[-1] == 0 && candidate[-2] == 0)
            return candidate;
        p = candidate + 1;
    }
    return end;
}

#if defined(VEXMAR_X86_SEARCH)

const std::uint8_t* findSse2(const std::uint8_t* p, const std::uint8_t* end) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    while (end - p >= 16) {
        const __m128i twoBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i found = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(twoBefore, zero), _mm_cmpeq_epi8(before, zero)),
            _mm_cmpeq_epi8(here, one));
        if (const int bits = _mm_movemask_epi8(found))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
    return findByBytes(p, end);
}

__attribute__((target("avx2"))) const std::uint8_t* findAvx2(const std::uint8_t* p,
                                                             const std::uint8_t* end) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    while (end - p >= 32) {
        const __m256i twoBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i found = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(twoBefore, zero), _mm256_cmpeq_epi8(before, zero)),
            _mm256_cmpeq_epi8(here, one));
        if (const int bits = _mm256_movemask_epi8(found))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 32;
    }
    return findSse2(p, end);
}

#endif

} // namespace

const std::uint8_t* findStartCodeOne(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(VEXMAR_X86_SEARCH)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? findAvx2(p, end) : findSse2(p, end);
#else
    return findByBytes(p, end);
#endif
}

} // namespace es
