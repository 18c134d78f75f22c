/*
 * Halves an 8-bit plane in both directions, making each output sample the rounded mean of one 2x2
 * block. HalvePlane walks the output rows and pairs source rows 2y and 2y+1. On SSE2 builds,
 * Halve16 does 16 output samples at a time, and the scalar MeanOf4 finishes the rest. Both paths
 * add 2 before shifting right by 2, so they give identical bytes.
 */
#include "PlaneHalving.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace playback {
namespace {

inline uint8_t MeanOf4(const uint8_t *above, const uint8_t *below, int x)
{
    // Rounds to nearest: 10+11+12+13 = 46, plus 2 is 48, shifted right by 2 gives 12. The largest
    // sum is 1022, so the result never exceeds 255.
    return static_cast<uint8_t>((above[2 * x] + above[2 * x + 1] + below[2 * x] + below[2 * x + 1] + 2) >> 2);
}

#if defined(__SSE2__)
// The sums of neighbouring byte pairs of 16 bytes, as 8 16-bit lanes.
inline __m128i PairSums(__m128i v)
{
    // The mask keeps each lane's low byte (the even byte in memory) and the shift brings down the
    // odd byte. A pair sums to at most 510, which fits in 16 bits.
    return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
}

// 16 output samples from 32 bytes of each of the two rows.
inline void Halve16(const uint8_t *above, const uint8_t *below, uint8_t *out)
{
    const __m128i two = _mm_set1_epi16(2);
    const auto load = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    __m128i lo = _mm_add_epi16(PairSums(load(above)), PairSums(load(below)));
    __m128i hi = _mm_add_epi16(PairSums(load(above + 16)), PairSums(load(below + 16)));
    // Four bytes plus 2 reach at most 1022, so after the shift every lane is at most 255 and the
    // saturating pack below never clips.
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    // The pack puts lo's eight results before hi's, so the 16 output bytes come out in column
    // order.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(lo, hi));
}
#endif

}  // namespace

void HalvePlane(const uint8_t *src, int srcStride, int width, int height, uint8_t *dst, int dstStride)
{
    const int outWidth = width / 2;
    for (int y = 0; y < height / 2; ++y) {
        // Widening to ptrdiff_t before multiplying keeps the row offset from overflowing int on
        // tall planes with large strides.
        const uint8_t *above = src + static_cast<ptrdiff_t>(2 * y) * srcStride;
        const uint8_t *below = above + srcStride;
        uint8_t *out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        int x = 0;
#if defined(__SSE2__)
        // x + 16 <= outWidth guarantees that the 32 bytes read from each row end within the first
        // 2 * outWidth <= width bytes.
        for (; x + 16 <= outWidth; x += 16)
            Halve16(above + 2 * x, below + 2 * x, out + x);
#endif
        for (; x < outWidth; ++x)
            out[x] = MeanOf4(above, below, x);
    }
}

}  // namespace playback
