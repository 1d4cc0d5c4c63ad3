#pragma once

// Building blocks of the kernels' AVX2 row loops, eight pixels a step. Only the files that
// hold those loops include this header: everything here is compiled for AVX2 and F16C and
// must run only where fastPixelLoopsSupported() is true.
//
// Each helper performs exactly the float operations of the portable row converters (SimdRows,
// ColorRows) and of ColorMath, in the same order (the library never fuses multiplies and
// adds), so a loop built from them stores the bytes the portable path stores. Two layouts:
//   planes: one vector per channel, lane i holding pixel i. RGBA8 pixels are 32-bit lanes,
//           so their planes cost only shifts; half floats need a transpose each way.
//   quads:  one vector per two pixels, channels in memory order (half floats as loaded), with
//           per-pixel values spread over their pixel's four lanes.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/kernels/ColorMath.h"

#define VELVIK_AVX2_INLINE __attribute__((target("avx2,f16c"), always_inline)) inline

namespace velvik::gpu::kernels::avx2 {

inline constexpr std::size_t kBlockPixels = 8;

// ---- values ----

// ColorMath's clampUnit: max with 0 first (it returns 0 for NaN), then min with 1.
VELVIK_AVX2_INLINE __m256 clampUnit(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The unorm8 store: clamp, x 255 + 0.5, truncate; lanes 0...255.
VELVIK_AVX2_INLINE __m256i toUnorm8(__m256 v) {
    const __m256 scaled = _mm256_mul_ps(clampUnit(v), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(scaled, _mm256_set1_ps(0.5f)));
}

// toUnorm8 for values known to lie in 0...1 (never NaN), where the clamp would change nothing.
VELVIK_AVX2_INLINE __m256i unitToUnorm8(__m256 v) {
    const __m256 scaled = _mm256_mul_ps(v, _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(scaled, _mm256_set1_ps(0.5f)));
}

// The unorm8 load: v x (1 / 255).
VELVIK_AVX2_INLINE __m256 fromUnorm8(__m256i v) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(1.0f / 255.0f));
}

// a (1 - t) + b t, ColorMath's mix.
VELVIK_AVX2_INLINE __m256 mix(__m256 a, __m256 b, __m256 t) {
    const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), t);
    return _mm256_add_ps(_mm256_mul_ps(a, keep), _mm256_mul_ps(b, t));
}

// v > 0 ? v : 0 lane by lane (NaN to 0).
VELVIK_AVX2_INLINE __m256 positivePart(__m256 v) {
    return _mm256_max_ps(v, _mm256_setzero_ps());
}

// Entry step & 7 of one of unitPow's tables in each lane.
VELVIK_AVX2_INLINE __m256 powTable(const float (&entries)[8], __m256i step) {
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(entries), step);
}

// ColorMath's unitPow, operation for operation. Each select c < v ? a : b of the scalar form
// becomes max(c, v), which returns v when the comparison fails, NaN included; its table steps
// are lane permutes, which take the low three bits of each index. It needs FMA as well, which
// every AVX2 CPU has (fastPixelLoopsSupported() checks).
__attribute__((target("avx2,fma,f16c"), always_inline)) inline __m256 unitPow(__m256 x, __m256 e) {
    const __m256 xs = _mm256_max_ps(_mm256_set1_ps(1e-30f), x);
    const __m256i shifted = _mm256_add_epi32(
        _mm256_castps_si256(xs), _mm256_set1_epi32(static_cast<int>(kPowMantissaShift)));
    const __m256 k = _mm256_cvtepi32_ps(
        _mm256_sub_epi32(_mm256_srli_epi32(shifted, 23), _mm256_set1_epi32(127)));
    const __m256i step = _mm256_srli_epi32(shifted, 20);
    const __m256 m = _mm256_castsi256_ps(_mm256_add_epi32(
        _mm256_and_si256(shifted, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f3504f3)));
    const __m256 r = _mm256_mul_ps(_mm256_sub_ps(m, powTable(kPowCentres, step)),
                                   powTable(kPowInverseCentres, step));
    __m256 series = _mm256_set1_ps(kPowLog2Series[3]);
    for (int i = 2; i >= 0; --i)
        series = _mm256_fmadd_ps(r, series, _mm256_set1_ps(kPowLog2Series[i]));
    const __m256 log2x =
        _mm256_add_ps(k, _mm256_fmadd_ps(r, series, powTable(kPowLog2Centres, step)));
    const __m256 yc = _mm256_max_ps(_mm256_set1_ps(-126.0f), _mm256_mul_ps(e, log2x));
    const __m256 rounded = _mm256_add_ps(yc, _mm256_set1_ps(kPowRounder));
    const __m256 u = _mm256_sub_ps(yc, _mm256_sub_ps(rounded, _mm256_set1_ps(kPowRounder)));
    __m256 p = _mm256_set1_ps(kPowExp2Series[5]);
    for (int i = 4; i >= 0; --i)
        p = _mm256_fmadd_ps(u, p, _mm256_set1_ps(kPowExp2Series[i]));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(
        _mm256_add_epi32(_mm256_castps_si256(rounded), _mm256_set1_epi32(127)), 23));
    const __m256 zeroAtZero =
        _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_set1_ps(1.0f));
    return _mm256_mul_ps(_mm256_mul_ps(p, scale), zeroAtZero);
}

// ---- RGBA8 planes ----

// Channel C of eight RGBA8 pixels held as 32-bit lanes, as an integer 0...255.
template <int C>
VELVIK_AVX2_INLINE __m256i rgba8Channel(__m256i pixels) {
    if constexpr (C == 3) {
        return _mm256_srli_epi32(pixels, 24);
    } else {
        return _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * C), _mm256_set1_epi32(0xff));
    }
}

VELVIK_AVX2_INLINE __m256i loadRgba8Pixels(const std::byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VELVIK_AVX2_INLINE void loadRgba8Planes(const std::byte* p, __m256 planes[4]) {
    const __m256i pixels = loadRgba8Pixels(p);
    planes[0] = fromUnorm8(rgba8Channel<0>(pixels));
    planes[1] = fromUnorm8(rgba8Channel<1>(pixels));
    planes[2] = fromUnorm8(rgba8Channel<2>(pixels));
    planes[3] = fromUnorm8(rgba8Channel<3>(pixels));
}

// Eight pixels from four channel lanes of 0...255.
VELVIK_AVX2_INLINE void storeRgba8Lanes(__m256i r, __m256i g, __m256i b, __m256i a, std::byte* p) {
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 8));
    const __m256i ba = _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(a, 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(rg, ba));
}

VELVIK_AVX2_INLINE void storeRgba8Planes(const __m256 planes[4], std::byte* p) {
    storeRgba8Lanes(toUnorm8(planes[0]), toUnorm8(planes[1]), toUnorm8(planes[2]),
                    toUnorm8(planes[3]), p);
}

// storeRgba8Planes for planes known to lie in 0...1 (see unitToUnorm8).
VELVIK_AVX2_INLINE void storeRgba8UnitPlanes(const __m256 planes[4], std::byte* p) {
    storeRgba8Lanes(unitToUnorm8(planes[0]), unitToUnorm8(planes[1]), unitToUnorm8(planes[2]),
                    unitToUnorm8(planes[3]), p);
}

// ---- half-float quads ----

VELVIK_AVX2_INLINE __m256 loadHalfQuad(const std::byte* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VELVIK_AVX2_INLINE void storeHalfQuad(__m256 quad, std::byte* p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm256_cvtps_ph(quad, _MM_FROUND_TO_NEAREST_INT));
}

// Lane i / 4 of perPixel's pixels 2q and 2q + 1, that is each pixel's value over its lanes.
VELVIK_AVX2_INLINE __m256 spreadOverQuad(__m256 perPixel, int q) {
    const __m256i index =
        _mm256_setr_epi32(2 * q, 2 * q, 2 * q, 2 * q, 2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1);
    return _mm256_permutevar8x32_ps(perPixel, index);
}

// Each pixel's alpha over its four lanes.
VELVIK_AVX2_INLINE __m256 alphaOfQuad(__m256 quad) {
    return _mm256_permute_ps(quad, 0xff);
}

// colour with each pixel's alpha lane taken from alpha.
VELVIK_AVX2_INLINE __m256 withAlphaLanes(__m256 colour, __m256 alpha) {
    return _mm256_blend_ps(colour, alpha, 0x88);
}

// ---- half-float planes ----

// Eight RGBA16Float pixels to planes: each half of a 256-bit vector takes one pixel of the
// first four and one of the last four, and a 4 x 4 transpose inside each half does the rest.
VELVIK_AVX2_INLINE void loadHalfPlanes(const std::byte* p, __m256 planes[4]) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i p01 = _mm_loadu_si128(v), p23 = _mm_loadu_si128(v + 1);
    const __m128i p45 = _mm_loadu_si128(v + 2), p67 = _mm_loadu_si128(v + 3);
    const __m256 q04 = _mm256_cvtph_ps(_mm_unpacklo_epi64(p01, p45));
    const __m256 q15 = _mm256_cvtph_ps(_mm_unpackhi_epi64(p01, p45));
    const __m256 q26 = _mm256_cvtph_ps(_mm_unpacklo_epi64(p23, p67));
    const __m256 q37 = _mm256_cvtph_ps(_mm_unpackhi_epi64(p23, p67));
    const __m256 rg01 = _mm256_unpacklo_ps(q04, q15), ba01 = _mm256_unpackhi_ps(q04, q15);
    const __m256 rg23 = _mm256_unpacklo_ps(q26, q37), ba23 = _mm256_unpackhi_ps(q26, q37);
    planes[0] = _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[1] = _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2));
    planes[2] = _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[3] = _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 2, 3, 2));
}

VELVIK_AVX2_INLINE void storeHalfPlanes(const __m256 planes[4], std::byte* p) {
    const __m256 rg01 = _mm256_unpacklo_ps(planes[0], planes[1]);
    const __m256 rg23 = _mm256_unpackhi_ps(planes[0], planes[1]);
    const __m256 ba01 = _mm256_unpacklo_ps(planes[2], planes[3]);
    const __m256 ba23 = _mm256_unpackhi_ps(planes[2], planes[3]);
    const __m128i h04 = _mm256_cvtps_ph(_mm256_shuffle_ps(rg01, ba01, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _MM_FROUND_TO_NEAREST_INT);
    const __m128i h15 = _mm256_cvtps_ph(_mm256_shuffle_ps(rg01, ba01, _MM_SHUFFLE(3, 2, 3, 2)),
                                        _MM_FROUND_TO_NEAREST_INT);
    const __m128i h26 = _mm256_cvtps_ph(_mm256_shuffle_ps(rg23, ba23, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _MM_FROUND_TO_NEAREST_INT);
    const __m128i h37 = _mm256_cvtps_ph(_mm256_shuffle_ps(rg23, ba23, _MM_SHUFFLE(3, 2, 3, 2)),
                                        _MM_FROUND_TO_NEAREST_INT);
    auto* v = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(v, _mm_unpacklo_epi64(h04, h15));
    _mm_storeu_si128(v + 1, _mm_unpacklo_epi64(h26, h37));
    _mm_storeu_si128(v + 2, _mm_unpackhi_epi64(h04, h15));
    _mm_storeu_si128(v + 3, _mm_unpackhi_epi64(h26, h37));
}

// ---- walking a row ----

// Calls block(source, destination, perPixel) for each run of eight pixels of a row, the last
// count % 8 pixels through zero-padded copies so that every pixel takes the same loop.
// source (SourceBytes per pixel) and perPixel (one float per pixel) may be null when the loop
// does not read them; destination (DestinationBytes per pixel) is read and written.
template <std::size_t SourceBytes, std::size_t DestinationBytes, class Block>
VELVIK_AVX2_INLINE void forEachBlock(const std::byte* source, std::byte* destination,
                                     const float* perPixel, std::size_t count, Block&& block) {
    std::size_t i = 0;
    for (; i + kBlockPixels <= count; i += kBlockPixels) {
        block(source ? source + i * SourceBytes : nullptr, destination + i * DestinationBytes,
              perPixel ? perPixel + i : nullptr);
    }
    if (i == count)
        return;
    const std::size_t rest = count - i;
    alignas(32) std::byte sourceTail[kBlockPixels * (SourceBytes > 0 ? SourceBytes : 1)] = {};
    alignas(32) std::byte destinationTail[kBlockPixels * DestinationBytes] = {};
    alignas(32) float perPixelTail[kBlockPixels] = {};
    if (source)
        std::memcpy(sourceTail, source + i * SourceBytes, rest * SourceBytes);
    if (perPixel)
        std::memcpy(perPixelTail, perPixel + i, rest * sizeof(float));
    std::memcpy(destinationTail, destination + i * DestinationBytes, rest * DestinationBytes);
    block(source ? sourceTail : nullptr, destinationTail, perPixel ? perPixelTail : nullptr);
    std::memcpy(destination + i * DestinationBytes, destinationTail, rest * DestinationBytes);
}

}  // namespace velvik::gpu::kernels::avx2
