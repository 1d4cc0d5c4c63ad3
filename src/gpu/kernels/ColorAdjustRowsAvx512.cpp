// The AVX-512 loops of ColorAdjustRows.h: half-float levels, sixteen pixels a step on channel
// planes, the last few pixels of a row through masked loads and stores. The operations are
// those of the AVX2 loop (ColorAdjustRowsAvx2.cpp) on wider vectors, so the bytes are the same:
// where the AVX2 loop's power is exact per value, so is this one, and where it skips the power
// for values clipped to exactly 0 or 1, skipping it or not gives those same values.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gpu/kernels/Avx512Pixels.h"
#include "gpu/kernels/ColorAdjustRows.h"

// Everything up to the pop is compiled for AVX-512; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,f16c")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

using namespace avx512;

VELVIK_AVX512_INLINE __m512 clampUnit(__m512 v) {
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// ColorMath's unitPow, operation for operation, as the AVX2 loop computes it.
VELVIK_AVX512_INLINE __m512 unitPow(__m512 x, __m512 e) {
    const __m512 xs = _mm512_max_ps(_mm512_set1_ps(1e-30f), x);
    const __m512i shifted =
        _mm512_add_epi32(_mm512_castps_si512(xs), _mm512_set1_epi32(0x3f800000 - 0x3f3504f3));
    const __m512i k = _mm512_sub_epi32(_mm512_srli_epi32(shifted, 23), _mm512_set1_epi32(127));
    const __m512 m = _mm512_castsi512_ps(_mm512_add_epi32(
        _mm512_and_si512(shifted, _mm512_set1_epi32(0x007fffff)), _mm512_set1_epi32(0x3f3504f3)));
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 s = _mm512_div_ps(_mm512_sub_ps(m, one), _mm512_add_ps(m, one));
    const __m512 s2 = _mm512_mul_ps(s, s);
    __m512 series =
        _mm512_add_ps(_mm512_set1_ps(1.0f / 5), _mm512_mul_ps(s2, _mm512_set1_ps(1.0f / 7)));
    series = _mm512_add_ps(_mm512_set1_ps(1.0f / 3), _mm512_mul_ps(s2, series));
    series = _mm512_add_ps(one, _mm512_mul_ps(s2, series));
    const __m512 lnM = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(2.0f), s), series);
    const __m512 log2x = _mm512_add_ps(_mm512_cvtepi32_ps(k),
                                       _mm512_mul_ps(lnM, _mm512_set1_ps(1.44269504088896341f)));
    const __m512 y = _mm512_mul_ps(e, log2x);
    const __m512 yc = _mm512_max_ps(_mm512_set1_ps(-126.0f), y);
    const __m512i ni = _mm512_cvttps_epi32(_mm512_sub_ps(yc, _mm512_set1_ps(0.5f)));
    const __m512 n = _mm512_cvtepi32_ps(ni);
    const __m512 t = _mm512_mul_ps(_mm512_sub_ps(yc, n), _mm512_set1_ps(0.693147180559945309f));
    __m512 p =
        _mm512_add_ps(_mm512_set1_ps(1.0f / 120), _mm512_mul_ps(t, _mm512_set1_ps(1.0f / 720)));
    p = _mm512_add_ps(_mm512_set1_ps(1.0f / 24), _mm512_mul_ps(t, p));
    p = _mm512_add_ps(_mm512_set1_ps(1.0f / 6), _mm512_mul_ps(t, p));
    p = _mm512_add_ps(_mm512_set1_ps(0.5f), _mm512_mul_ps(t, p));
    p = _mm512_add_ps(one, _mm512_mul_ps(t, p));
    p = _mm512_add_ps(one, _mm512_mul_ps(t, p));
    const __m512 scale =
        _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(ni, _mm512_set1_epi32(127)), 23));
    const __mmask16 positive = _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_GT_OQ);
    const __m512 zeroAtZero = _mm512_maskz_mov_ps(positive, one);
    return _mm512_mul_ps(_mm512_mul_ps(p, scale), zeroAtZero);
}

struct LevelsVectors {
    __m512 black, scale, exponent;
    explicit LevelsVectors(const LevelsParameters& p)
        : black(_mm512_set1_ps(p.black)),
          scale(_mm512_set1_ps(p.scale)),
          exponent(_mm512_set1_ps(p.exponent)) {}
};

// c / a through the levels, times a; 1 / a and a both 0 where a is not above 0.
template <bool WithGamma>
VELVIK_AVX512_INLINE void levelsPlanes(const __m512 in[4], __m512 out[3], const LevelsVectors& p) {
    const __mmask16 visible = _mm512_cmp_ps_mask(in[3], _mm512_setzero_ps(), _CMP_GT_OQ);
    const __m512 inverse = _mm512_maskz_mov_ps(visible, _mm512_div_ps(_mm512_set1_ps(1.0f), in[3]));
    const __m512 weight = _mm512_maskz_mov_ps(visible, in[3]);
    for (int c = 0; c < 3; ++c) {
        const __m512 unpremultiplied = _mm512_mul_ps(in[c], inverse);
        __m512 v = clampUnit(_mm512_mul_ps(_mm512_sub_ps(unpremultiplied, p.black), p.scale));
        if constexpr (WithGamma) {
            const __mmask16 clipped = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_EQ_OQ) |
                                      _mm512_cmp_ps_mask(v, _mm512_set1_ps(1.0f), _CMP_EQ_OQ);
            if (clipped != 0xffff)
                v = unitPow(v, p.exponent);
        }
        out[c] = _mm512_mul_ps(v, weight);
    }
}

// Sixteen RGBA16Float pixels, the first rest of them (all where rest >= 16), to planes. Each
// 128-bit lane of a plane takes one pixel of each run of four: lane l, element j holds pixel
// 4 j + l, the order a 4 x 4 transpose of each lane gives.
VELVIK_AVX512_INLINE void loadHalfPlanes(const std::byte* p, std::size_t rest, __m512 planes[4]) {
    __m512 quads[4];
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t pixels = rest > 4 * q ? rest - 4 * q : 0;
        const auto lanes = static_cast<__mmask16>(pixels >= 4 ? 0xffff : (1u << (4 * pixels)) - 1);
        quads[q] = _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(lanes, p + 32 * q));
    }
    const __m512 rg01 = _mm512_unpacklo_ps(quads[0], quads[1]);
    const __m512 ba01 = _mm512_unpackhi_ps(quads[0], quads[1]);
    const __m512 rg23 = _mm512_unpacklo_ps(quads[2], quads[3]);
    const __m512 ba23 = _mm512_unpackhi_ps(quads[2], quads[3]);
    planes[0] = _mm512_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[1] = _mm512_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2));
    planes[2] = _mm512_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[3] = _mm512_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 2, 3, 2));
}

VELVIK_AVX512_INLINE void storeHalfPlanes(const __m512 planes[4], std::size_t rest, std::byte* p) {
    const __m512 rg02 = _mm512_unpacklo_ps(planes[0], planes[1]);
    const __m512 rg13 = _mm512_unpackhi_ps(planes[0], planes[1]);
    const __m512 ba02 = _mm512_unpacklo_ps(planes[2], planes[3]);
    const __m512 ba13 = _mm512_unpackhi_ps(planes[2], planes[3]);
    const __m512 quads[4] = {_mm512_shuffle_ps(rg02, ba02, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(rg02, ba02, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm512_shuffle_ps(rg13, ba13, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(rg13, ba13, _MM_SHUFFLE(3, 2, 3, 2))};
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t pixels = rest > 4 * q ? rest - 4 * q : 0;
        const auto lanes = static_cast<__mmask16>(pixels >= 4 ? 0xffff : (1u << (4 * pixels)) - 1);
        _mm256_mask_storeu_epi16(p + 32 * q, lanes,
                                 _mm512_cvtps_ph(quads[q], _MM_FROUND_TO_NEAREST_INT));
    }
}

// Per-pixel values (the selection) in the planes' order.
VELVIK_AVX512_INLINE __m512 loadPlaneValues(const float* values, std::size_t rest) {
    const __m512 t = _mm512_maskz_loadu_ps(laneMask(rest), values);
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_permutexvar_ps(order, t);
}

template <bool WithGamma>
void levelsRgba16F(std::byte* row, const float* coverage, std::size_t count,
                   const LevelsParameters& parameters, LevelsScratch&) {
    const LevelsVectors p(parameters);
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        const std::size_t rest = count - i;
        std::byte* pixels = row + 8 * i;
        __m512 in[4];
        loadHalfPlanes(pixels, rest, in);
        __m512 out[4];
        levelsPlanes<WithGamma>(in, out, p);
        out[3] = in[3];
        if (coverage != nullptr) {
            const __m512 t = loadPlaneValues(coverage + i, rest);
            for (int c = 0; c < 4; ++c)
                out[c] = mix(in[c], out[c], t);
        }
        storeHalfPlanes(out, rest, pixels);
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace velvik::gpu::kernels {

LevelsRow levelsRowAvx512(PixelFormat format, bool withGamma) {
    if (format != PixelFormat::RGBA16Float)
        return nullptr;
    return withGamma ? levelsRgba16F<true> : levelsRgba16F<false>;
}

}  // namespace velvik::gpu::kernels
