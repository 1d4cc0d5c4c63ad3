#pragma once

// Bilinear samples of an RGBA16Float texture written straight to an RGBA16Float row, two
// pixels per AVX2 step: the layers of a 16-bit document are half floats, and applying a free
// transform samples every one of their pixels. The values are BilinearSampler's, lane for
// lane (the same three lerps in the same order, no FMA), rounded to halves as storeRowFloat4
// rounds them; pixels whose four texels are not all inside take BilinearSampler's own path.
// The pair steps are only for code compiled for x86-64-v3 that runs where
// fastPixelLoopsActive().

#if !defined(VELVIK_FORCE_SCALAR) && defined(__x86_64__)
#define VELVIK_HALF_BILINEAR_PAIRS 1
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/kernels/BilinearSampler.h"

namespace velvik::gpu::kernels {

// Where the pixels of a span fall along one axis, one array per field so that neighbouring
// pixels' values load together. kind: 0 reads zero (beyond one texel outside, or NaN), 1 has a
// texel outside the texture, 2 has both texels inside.
struct AxisSpan {
    static constexpr std::int32_t kZero = 0;
    static constexpr std::int32_t kEdge = 1;
    static constexpr std::int32_t kInside = 2;

    std::vector<std::int32_t> index;
    std::vector<float> weight;
    std::vector<std::int32_t> kind;

    // Room for `pixels` pixels.
    void resize(std::size_t pixels) {
        index.resize(pixels);
        weight.resize(pixels);
        kind.resize(pixels);
    }

    // Fills the first count entries from the coordinates at `coordinates` along an axis of
    // `size` texels, by BilinearSampler::axisSample's arithmetic.
#ifdef VELVIK_HALF_BILINEAR_PAIRS
    __attribute__((target("avx2,f16c"))) void find(const float* coordinates, std::size_t count,
                                                   std::int64_t size) {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 below = _mm256_set1_ps(-1.0f);
        const __m256 limit = _mm256_set1_ps(static_cast<float>(size) + 1.0f);
        const __m256i lastLeft = _mm256_set1_epi32(static_cast<std::int32_t>(size - 2));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i one = _mm256_set1_epi32(1);
        std::size_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m256 c = _mm256_loadu_ps(coordinates + k);
            const __m256 x = _mm256_sub_ps(c, half);
            const __m256 fx = _mm256_floor_ps(x);
            const __m256i i = _mm256_cvttps_epi32(fx);
            const __m256i inside = _mm256_castps_si256(_mm256_and_ps(
                _mm256_cmp_ps(c, below, _CMP_GT_OQ), _mm256_cmp_ps(c, limit, _CMP_LT_OQ)));
            // 0 <= i <= size - 2: texels i and i + 1 both inside.
            const __m256i both = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_cmpgt_epi32(zero, i), _mm256_cmpgt_epi32(i, lastLeft)),
                inside);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&index[k]), i);
            _mm256_storeu_ps(&weight[k], _mm256_sub_ps(x, fx));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(&kind[k]),
                _mm256_add_epi32(_mm256_and_si256(inside, one), _mm256_and_si256(both, one)));
        }
        for (; k < count; ++k)
            set(k, coordinates[k], size);
    }
#else
    void find(const float* coordinates, std::size_t count, std::int64_t size) {
        for (std::size_t k = 0; k < count; ++k)
            set(k, coordinates[k], size);
    }
#endif

    // One pixel's entry, by the same arithmetic.
    void set(std::size_t k, float coordinate, std::int64_t size) {
        const BilinearAxisSample found =
            bilinearAxisSample(coordinate, static_cast<float>(size) + 1.0f);
        index[k] = static_cast<std::int32_t>(found.index);
        weight[k] = found.weight;
        kind[k] = !found.inside                                ? kZero
                  : found.index >= 0 && found.index + 1 < size ? kInside
                                                               : kEdge;
    }

    BilinearAxisSample sample(std::size_t k) const {
        return kind[k] == kZero ? BilinearAxisSample{}
                                : BilinearAxisSample{index[k], weight[k], true};
    }
};

#ifdef VELVIK_HALF_BILINEAR_PAIRS

// The four channels of one RGBA16Float pixel from its float value, rounded as storeRowFloat4.
__attribute__((target("avx2,f16c"))) inline void storeHalfPixel(Float4 value, std::byte* out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_cvtps_ph(__m128(value), _MM_FROUND_TO_NEAREST_INT));
}

// Pixel k's weight in the low four lanes and pixel k + 1's in the high four.
__attribute__((target("avx2,f16c"))) inline __m256 pairWeights(const float* weights) {
    const __m128 two =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(weights)));
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(two),
                                    _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

// Blends two pixels whose four texels all lie inside: p0 and p1 point at each one's top left
// texel, tx and ty hold each one's weights in its four lanes; writes eight halves at out.
__attribute__((target("avx2,f16c"))) inline void blendHalfPair(const std::byte* p0,
                                                               const std::byte* p1,
                                                               std::size_t bytesPerRow, __m256 tx,
                                                               __m256 ty, std::byte* out) {
    const __m128i top0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
    const __m128i top1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
    const __m128i bottom0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + bytesPerRow));
    const __m128i bottom1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + bytesPerRow));
    const __m256 t00 = _mm256_cvtph_ps(_mm_unpacklo_epi64(top0, top1));
    const __m256 t10 = _mm256_cvtph_ps(_mm_unpackhi_epi64(top0, top1));
    const __m256 t01 = _mm256_cvtph_ps(_mm_unpacklo_epi64(bottom0, bottom1));
    const __m256 t11 = _mm256_cvtph_ps(_mm_unpackhi_epi64(bottom0, bottom1));
    const __m256 top = _mm256_add_ps(t00, _mm256_mul_ps(_mm256_sub_ps(t10, t00), tx));
    const __m256 bottom = _mm256_add_ps(t01, _mm256_mul_ps(_mm256_sub_ps(t11, t01), tx));
    const __m256 value = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ty));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm256_cvtps_ph(value, _MM_FROUND_TO_NEAREST_INT));
}

#endif

}  // namespace velvik::gpu::kernels
