// The AVX2 loops of CoverageRows.h. RGBA8 rows work on channel planes, which cost only shifts;
// half-float rows on quads, with each pixel's coverage spread over its four lanes.
//
// In the RGBA8 loops every value stays in 0...1 without a clamp: an 8-bit value read is at most
// 1 (255 x fl(1/255) rounds to 1), coverage and the fill colour are clamped, and both a product
// of such values and the mix a (1 - t) + b t, whose rounded terms are at most 1 - t and t (1 - t
// is exact for a half-float t), stay within 0...1. So their stores skip the clamp.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gpu/kernels/Avx2Pixels.h"
#include "gpu/kernels/CoverageRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX2 and
// F16C; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx2,f16c")

namespace velvik::gpu::kernels {
namespace {

using namespace avx2;

// Eight values a step: converted, clamped and stored, with running records of whether any
// value differs from 0 and from 1. Half to float conversion is exact, and the clamp is
// ColorMath's, so the values are those of loadCoverageRow.
CoverageKind loadCoverage(const std::byte* src, std::size_t count, float* values) {
    const auto* halves = reinterpret_cast<const std::uint16_t*>(src);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 notZero = _mm256_setzero_ps();
    __m256 notOne = _mm256_setzero_ps();
    std::size_t i = 0;
    const auto step = [&](__m128i h, float* out) {
        const __m256 v = clampUnit(_mm256_cvtph_ps(h));
        _mm256_storeu_ps(out, v);
        notZero = _mm256_or_ps(notZero, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ));
        notOne = _mm256_or_ps(notOne, _mm256_cmp_ps(v, one, _CMP_NEQ_UQ));
    };
    for (; i + 8 <= count; i += 8)
        step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i)), values + i);
    bool anyNotZero = _mm256_movemask_ps(notZero) != 0;
    bool anyNotOne = _mm256_movemask_ps(notOne) != 0;
    for (; i < count; ++i) {
        const float v = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(halves[i])));
        values[i] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        anyNotZero = anyNotZero || values[i] != 0.0f;
        anyNotOne = anyNotOne || values[i] != 1.0f;
    }
    if (!anyNotZero)
        return CoverageKind::Empty;
    return anyNotOne ? CoverageKind::Partial : CoverageKind::Full;
}

void mixTowardColorRgba8(std::byte* row, const float* coverage, const float* color,
                         std::size_t count) {
    __m256 fill[4];
    for (int c = 0; c < 4; ++c)
        fill[c] = _mm256_set1_ps(color[c]);
    forEachBlock<0, 4>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = _mm256_loadu_ps(values);
                           __m256 planes[4];
                           loadRgba8Planes(pixels, planes);
                           for (int c = 0; c < 4; ++c)
                               planes[c] = mix(planes[c], fill[c], t);
                           storeRgba8UnitPlanes(planes, pixels);
                       });
}

void mixTowardColorRgba16F(std::byte* row, const float* coverage, const float* color,
                           std::size_t count) {
    const __m256 fill = _mm256_setr_ps(color[0], color[1], color[2], color[3], color[0], color[1],
                                       color[2], color[3]);
    forEachBlock<0, 8>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = _mm256_loadu_ps(values);
                           for (int q = 0; q < 4; ++q) {
                               std::byte* p = pixels + 16 * q;
                               storeHalfQuad(mix(loadHalfQuad(p), fill, spreadOverQuad(t, q)), p);
                           }
                       });
}

void scaleByCoverageRgba8(std::byte* row, const float* coverage, std::size_t count) {
    forEachBlock<0, 4>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = _mm256_loadu_ps(values);
                           __m256 planes[4];
                           loadRgba8Planes(pixels, planes);
                           for (int c = 0; c < 4; ++c)
                               planes[c] = _mm256_mul_ps(planes[c], t);
                           storeRgba8UnitPlanes(planes, pixels);
                       });
}

void scaleByCoverageRgba16F(std::byte* row, const float* coverage, std::size_t count) {
    forEachBlock<0, 8>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = _mm256_loadu_ps(values);
                           for (int q = 0; q < 4; ++q) {
                               std::byte* p = pixels + 16 * q;
                               storeHalfQuad(_mm256_mul_ps(loadHalfQuad(p), spreadOverQuad(t, q)),
                                             p);
                           }
                       });
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC pop_options

namespace velvik::gpu::kernels {

CoverageKind loadCoverageChunkAvx2(const std::byte* src, std::size_t count, float* values) {
    return loadCoverage(src, count, values);
}

MixTowardColorRow mixTowardColorRowAvx2(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
            return mixTowardColorRgba8;
        case PixelFormat::RGBA16Float:
            return mixTowardColorRgba16F;
        default:
            return nullptr;
    }
}

ScaleByCoverageRow scaleByCoverageRowAvx2(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
            return scaleByCoverageRgba8;
        case PixelFormat::RGBA16Float:
            return scaleByCoverageRgba16F;
        default:
            return nullptr;
    }
}

}  // namespace velvik::gpu::kernels
