#pragma once

// Building blocks of the kernels' AVX-512 row loops, sixteen RGBA8 pixels a step as channel
// planes (see Avx2Pixels.h), and the colour arithmetic of those loops. Only the files that
// hold those loops include this header, after switching their code to the AVX-512 target, and
// those loops run only where widePixelLoopsSupported() is true. Each helper performs the float
// operations of the portable row converters and of ColorMath, in the same order.

#include <immintrin.h>

#include <cstddef>

#define VELVIK_AVX512_INLINE \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,f16c"), always_inline)) inline

namespace velvik::gpu::kernels::avx512 {

inline constexpr std::size_t kBlockPixels = 16;

// The lanes of a step that hold pixels: all sixteen, or the first rest of them at a row's end.
VELVIK_AVX512_INLINE __mmask16 laneMask(std::size_t rest) {
    return static_cast<__mmask16>(rest >= kBlockPixels ? 0xffff : (1u << rest) - 1);
}

// The unorm8 load: v x (1 / 255).
VELVIK_AVX512_INLINE __m512 fromUnorm8(__m512i v) {
    return _mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(1.0f / 255.0f));
}

// The unorm8 store: clamp (max with 0 first, so NaN gives 0), x 255 + 0.5, truncate.
VELVIK_AVX512_INLINE __m512i toUnorm8(__m512 v) {
    const __m512 unit = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    const __m512 scaled = _mm512_mul_ps(unit, _mm512_set1_ps(255.0f));
    return _mm512_cvttps_epi32(_mm512_add_ps(scaled, _mm512_set1_ps(0.5f)));
}

// toUnorm8 for values known to lie in 0...1 (never NaN), where the clamp would change nothing.
VELVIK_AVX512_INLINE __m512i unitToUnorm8(__m512 v) {
    const __m512 scaled = _mm512_mul_ps(v, _mm512_set1_ps(255.0f));
    return _mm512_cvttps_epi32(_mm512_add_ps(scaled, _mm512_set1_ps(0.5f)));
}

// Channel C of sixteen RGBA8 pixels held as 32-bit lanes, as an integer 0...255.
template <int C>
VELVIK_AVX512_INLINE __m512i channel(__m512i pixels) {
    if constexpr (C == 3) {
        return _mm512_srli_epi32(pixels, 24);
    } else {
        return _mm512_and_si512(_mm512_srli_epi32(pixels, 8 * C), _mm512_set1_epi32(0xff));
    }
}

VELVIK_AVX512_INLINE void planesOf(__m512i pixels, __m512 planes[4]) {
    planes[0] = fromUnorm8(channel<0>(pixels));
    planes[1] = fromUnorm8(channel<1>(pixels));
    planes[2] = fromUnorm8(channel<2>(pixels));
    planes[3] = fromUnorm8(channel<3>(pixels));
}

// Sixteen pixels from four channel lanes of 0...255.
VELVIK_AVX512_INLINE __m512i pixelsOf(__m512i r, __m512i g, __m512i b, __m512i a) {
    const __m512i rg = _mm512_or_si512(r, _mm512_slli_epi32(g, 8));
    const __m512i ba = _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_slli_epi32(a, 24));
    return _mm512_or_si512(rg, ba);
}

// ColorMath's clampUnit: max with 0 first (it returns 0 for NaN), then min with 1.
VELVIK_AVX512_INLINE __m512 clampUnit(__m512 v) {
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// ColorMath's unitPow, operation for operation, as Avx2Pixels.h's unitPow computes it, of N
// vectors at once: each step is taken for all of them before the next, so that the CPU has N
// independent operations at hand along the power's long chain of dependent ones.
template <int N>
VELVIK_AVX512_INLINE void unitPowEach(__m512 (&x)[N], __m512 e) {
    const __m512 one = _mm512_set1_ps(1.0f);
    __m512i shifted[N];
    __m512 s[N], series[N], yc[N], t[N], p[N];
    __m512i ni[N];
    for (int i = 0; i < N; ++i) {
        const __m512 xs = _mm512_max_ps(_mm512_set1_ps(1e-30f), x[i]);
        shifted[i] =
            _mm512_add_epi32(_mm512_castps_si512(xs), _mm512_set1_epi32(0x3f800000 - 0x3f3504f3));
    }
    for (int i = 0; i < N; ++i) {
        const __m512 m = _mm512_castsi512_ps(
            _mm512_add_epi32(_mm512_and_si512(shifted[i], _mm512_set1_epi32(0x007fffff)),
                             _mm512_set1_epi32(0x3f3504f3)));
        s[i] = _mm512_div_ps(_mm512_sub_ps(m, one), _mm512_add_ps(m, one));
    }
    for (int i = 0; i < N; ++i) {
        const __m512 s2 = _mm512_mul_ps(s[i], s[i]);
        series[i] =
            _mm512_add_ps(_mm512_set1_ps(1.0f / 5), _mm512_mul_ps(s2, _mm512_set1_ps(1.0f / 7)));
        series[i] = _mm512_add_ps(_mm512_set1_ps(1.0f / 3), _mm512_mul_ps(s2, series[i]));
        series[i] = _mm512_add_ps(one, _mm512_mul_ps(s2, series[i]));
    }
    for (int i = 0; i < N; ++i) {
        const __m512i k =
            _mm512_sub_epi32(_mm512_srli_epi32(shifted[i], 23), _mm512_set1_epi32(127));
        const __m512 lnM = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(2.0f), s[i]), series[i]);
        const __m512 log2x = _mm512_add_ps(
            _mm512_cvtepi32_ps(k), _mm512_mul_ps(lnM, _mm512_set1_ps(1.44269504088896341f)));
        yc[i] = _mm512_max_ps(_mm512_set1_ps(-126.0f), _mm512_mul_ps(e, log2x));
    }
    for (int i = 0; i < N; ++i) {
        ni[i] = _mm512_cvttps_epi32(_mm512_sub_ps(yc[i], _mm512_set1_ps(0.5f)));
        const __m512 n = _mm512_cvtepi32_ps(ni[i]);
        t[i] = _mm512_mul_ps(_mm512_sub_ps(yc[i], n), _mm512_set1_ps(0.693147180559945309f));
        p[i] = _mm512_add_ps(_mm512_set1_ps(1.0f / 120),
                             _mm512_mul_ps(t[i], _mm512_set1_ps(1.0f / 720)));
    }
    constexpr float kTaylor[] = {1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f};
    for (const float c : kTaylor) {
        for (int i = 0; i < N; ++i)
            p[i] = _mm512_add_ps(_mm512_set1_ps(c), _mm512_mul_ps(t[i], p[i]));
    }
    for (int i = 0; i < N; ++i) {
        const __m512 scale = _mm512_castsi512_ps(
            _mm512_slli_epi32(_mm512_add_epi32(ni[i], _mm512_set1_epi32(127)), 23));
        const __mmask16 positive = _mm512_cmp_ps_mask(x[i], _mm512_setzero_ps(), _CMP_GT_OQ);
        const __m512 zeroAtZero = _mm512_maskz_mov_ps(positive, one);
        x[i] = _mm512_mul_ps(_mm512_mul_ps(p[i], scale), zeroAtZero);
    }
}

// a (1 - t) + b t, ColorMath's mix.
VELVIK_AVX512_INLINE __m512 mix(__m512 a, __m512 b, __m512 t) {
    const __m512 keep = _mm512_sub_ps(_mm512_set1_ps(1.0f), t);
    return _mm512_add_ps(_mm512_mul_ps(a, keep), _mm512_mul_ps(b, t));
}

}  // namespace velvik::gpu::kernels::avx512
