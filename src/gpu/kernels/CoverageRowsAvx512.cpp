// The AVX-512 loops of CoverageRows.h for RGBA8: channel planes of sixteen pixels, the last few
// pixels of a row through masked loads and stores. As in the AVX2 loops every value stays in
// 0...1, so the stores skip the clamp (see CoverageRowsAvx2.cpp).

#include <immintrin.h>

#include <cstddef>

#include "gpu/kernels/Avx512Pixels.h"
#include "gpu/kernels/CoverageRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX-512;
// the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,f16c")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

using namespace avx512;

// Loads each step's pixels and coverage, lets change(planes, t) work on the planes and stores
// them.
template <class Change>
VELVIK_AVX512_INLINE void forEachStep(std::byte* row, const float* coverage, std::size_t count,
                                      const Change& change) {
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        const __mmask16 lanes = laneMask(count - i);
        std::byte* p = row + 4 * i;
        __m512 planes[4];
        planesOf(_mm512_maskz_loadu_epi32(lanes, p), planes);
        change(planes, _mm512_maskz_loadu_ps(lanes, coverage + i));
        const __m512i bytes = pixelsOf(unitToUnorm8(planes[0]), unitToUnorm8(planes[1]),
                                       unitToUnorm8(planes[2]), unitToUnorm8(planes[3]));
        _mm512_mask_storeu_epi32(p, lanes, bytes);
    }
}

void mixTowardColorRgba8(std::byte* row, const float* coverage, const float* color,
                         std::size_t count) {
    __m512 fill[4];
    for (int c = 0; c < 4; ++c)
        fill[c] = _mm512_set1_ps(color[c]);
    forEachStep(row, coverage, count, [&](__m512 planes[4], __m512 t) {
        for (int c = 0; c < 4; ++c)
            planes[c] = mix(planes[c], fill[c], t);
    });
}

void scaleByCoverageRgba8(std::byte* row, const float* coverage, std::size_t count) {
    forEachStep(row, coverage, count, [](__m512 planes[4], __m512 t) {
        for (int c = 0; c < 4; ++c)
            planes[c] = _mm512_mul_ps(planes[c], t);
    });
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace velvik::gpu::kernels {

MixTowardColorRow mixTowardColorRowAvx512(PixelFormat format) {
    return format == PixelFormat::RGBA8Unorm ? mixTowardColorRgba8 : nullptr;
}

ScaleByCoverageRow scaleByCoverageRowAvx512(PixelFormat format) {
    return format == PixelFormat::RGBA8Unorm ? scaleByCoverageRgba8 : nullptr;
}

}  // namespace velvik::gpu::kernels
