/*
 * Shrinks two neighbouring rows of four-channel half-float pixels into one row of half the width,
 * averaging each 2x2 block channel by channel. For count output pixels, a and b must each hold 2 *
 * count pixels and out receives count. The scalar and F16C versions add in the same order, since
 * float sums can round differently when regrouped.
 */
#include "gpu/HalveRows.h"

#include <immintrin.h>

#include "gpu/Half.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu {

void halveRgba16FloatRowScalar(const std::uint16_t* a, const std::uint16_t* b, std::size_t count,
                               std::uint16_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Output pixel 1, channel 2 reads elements 10 and 14 of each row: the same channel in
            // source pixels 2 and 3.
            const float left = halfToFloat(a[8 * i + c]) + halfToFloat(a[8 * i + 4 + c]);
            const float right = halfToFloat(b[8 * i + c]) + halfToFloat(b[8 * i + 4 + c]);
            out[4 * i + c] = floatToHalf(0.25f * (left + right));
        }
    }
}

// Two source pixels of a row are one 128-bit load, eight floats once converted: the pixel
// pair's sum is the low half plus the high half.
__attribute__((target("avx,f16c"))) void halveRgba16FloatRowF16C(const std::uint16_t* a,
                                                                 const std::uint16_t* b,
                                                                 std::size_t count,
                                                                 std::uint16_t* out) {
    const __m128 quarter = _mm_set1_ps(0.25f);
    for (std::size_t i = 0; i < count; ++i) {
        // One output pixel uses exactly one load per row, so there is no tail to handle.
        const __m256 pairA =
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * i)));
        const __m256 pairB =
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i)));
        const __m128 left =
            _mm_add_ps(_mm256_castps256_ps128(pairA), _mm256_extractf128_ps(pairA, 1));
        const __m128 right =
            _mm_add_ps(_mm256_castps256_ps128(pairB), _mm256_extractf128_ps(pairB, 1));
        const __m128i halves =
            _mm_cvtps_ph(_mm_mul_ps(quarter, _mm_add_ps(left, right)), _MM_FROUND_TO_NEAREST_INT);
        // Stores the low 64 bits, one pixel of four halves; a full 128-bit store would run past
        // the end of out on the last pixel.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), halves);
    }
}

void halveRgba16FloatRow(const std::uint16_t* a, const std::uint16_t* b, std::size_t count,
                         std::uint16_t* out) {
    if (fastHalfRowsActive())
        halveRgba16FloatRowF16C(a, b, count, out);
    else
        halveRgba16FloatRowScalar(a, b, count, out);
}

}  // namespace velvik::gpu
