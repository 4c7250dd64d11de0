#include "subtitles/layer_blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subtitles {
namespace {

// x / 255, rounded, for 0 <= x <= 255 * 255.
inline std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source over destination, both premultiplied, with `keep` = 255 - the
// source's alpha: two channels at a time in 16-bit lanes, each rounded
// as div255 rounds. No lane carries into the next: a lane's product and
// rounding stay below 65536, and each sum of a channel stays within 255
// (no channel exceeds its alpha). Right for every case without a branch:
// no coverage (source 0, keep 255) leaves `d` as it is, and an empty
// destination or an opaque source (keep 0) gives the source.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d, std::uint32_t keep) {
    std::uint32_t rb = (d & 0x00FF00FF) * keep + 0x00800080;
    std::uint32_t ag = ((d >> 8) & 0x00FF00FF) * keep + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return s + (rb | ag);
}

inline void blendPixel(const std::uint32_t* source, unsigned char coverage, std::uint32_t& dst) {
    const std::uint32_t s = source[coverage];
    dst = over(s, dst, 255 - (s >> 24));
}

#if defined(__SSE2__)
// x / 255 rounded in each 16-bit lane (x <= 255 * 255), as div255.
inline __m128i div255Lanes(__m128i x) {
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// over() for four pixels at once, the same lanes in the same order.
inline void blendFour(const std::uint32_t* source, const unsigned char* coverage,
                      std::uint32_t* dst) {
    const __m128i s = _mm_setr_epi32(
        static_cast<int>(source[coverage[0]]), static_cast<int>(source[coverage[1]]),
        static_cast<int>(source[coverage[2]]), static_cast<int>(source[coverage[3]]));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    // keep in both 16-bit halves of each pixel
    const __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    const __m128i keep2 = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
    const __m128i rb =
        div255Lanes(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi32(0x00FF00FF)), keep2)); // b, r
    const __m128i ag = div255Lanes(_mm_mullo_epi16(_mm_srli_epi16(d, 8), keep2));          // g, a
    const __m128i kept = _mm_or_si128(rb, _mm_slli_epi16(ag, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_add_epi32(s, kept));
}
#endif

} // namespace

LayerBlend::LayerBlend(std::uint32_t assColour) {
    const std::uint32_t opacity = 255 - (assColour & 0xFF);
    const std::uint32_t r = assColour >> 24, g = (assColour >> 16) & 0xFF,
                        b = (assColour >> 8) & 0xFF;
    for (std::uint32_t m = 0; m < 256; ++m) {
        const std::uint32_t a = div255(m * opacity);
        source_[m] = a << 24 | div255(r * a) << 16 | div255(g * a) << 8 | div255(b * a);
    }
}

void LayerBlend::row(const unsigned char* coverage, std::uint32_t* dst, int width) const {
    int x = 0;
    // Eight pixels at a time: skipped where the mask is empty (most of a
    // glyph layer's box, in long stretches), blended elsewhere without a
    // branch on what the coverage is (telling full from partial cost more
    // in mispredictions than the blending it saved).
    for (; x + 8 <= width; x += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, coverage + x, 8);
        if (eight == 0)
            continue;
#if defined(__SSE2__)
        blendFour(source_, coverage + x, dst + x);
        blendFour(source_, coverage + x + 4, dst + x + 4);
#else
        for (int k = x; k < x + 8; ++k)
            blendPixel(source_, coverage[k], dst[k]);
#endif
    }
    for (; x < width; ++x)
        blendPixel(source_, coverage[x], dst[x]);
}

} // namespace subtitles
