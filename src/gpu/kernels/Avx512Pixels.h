#pragma once

// Building blocks of the kernels' AVX-512 row loops, sixteen RGBA8 pixels a step as channel
// planes (see Avx2Pixels.h), and the colour arithmetic of those loops. Only the files that
// hold those loops include this header, after switching their code to the AVX-512 target, and
// those loops run only where widePixelLoopsSupported() is true. Each helper performs the float
// operations of the portable row converters and of ColorMath, in the same order.

#include <immintrin.h>

#include <cstddef>

#include "gpu/kernels/ColorMath.h"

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

// One of unitPow's tables of eight, twice over.
VELVIK_AVX512_INLINE __m512 powTable(const float (&entries)[8]) {
    return _mm512_broadcast_f32x8(_mm256_loadu_ps(entries));
}

// ColorMath's unitPow, as Avx2Pixels.h's unitPow computes it (operation for operation up to
// the rounding of y, which gives the same values by other instructions), of N vectors at once: each
// step is taken for all of them before the next, so that the CPU has N independent operations at
// hand along the power's long chain of dependent ones. A table step's index has the mantissa's top
// three bits below one exponent bit, so each table is loaded twice over into the sixteen lanes its
// permutes choose from.
template <int N>
VELVIK_AVX512_INLINE void unitPowEach(__m512 (&x)[N], __m512 e) {
    const __m512 centres = powTable(kPowCentres);
    const __m512 inverses = powTable(kPowInverseCentres);
    const __m512 logs = powTable(kPowLog2Centres);
    __m512 k[N], r[N], log2c[N];
    for (int i = 0; i < N; ++i) {
        const __m512 xs = _mm512_max_ps(_mm512_set1_ps(1e-30f), x[i]);
        const __m512i shifted = _mm512_add_epi32(
            _mm512_castps_si512(xs), _mm512_set1_epi32(static_cast<int>(kPowMantissaShift)));
        k[i] = _mm512_cvtepi32_ps(
            _mm512_sub_epi32(_mm512_srli_epi32(shifted, 23), _mm512_set1_epi32(127)));
        const __m512i step = _mm512_srli_epi32(shifted, 20);
        const __m512 m = _mm512_castsi512_ps(
            _mm512_add_epi32(_mm512_and_si512(shifted, _mm512_set1_epi32(0x007fffff)),
                             _mm512_set1_epi32(0x3f3504f3)));
        r[i] = _mm512_mul_ps(_mm512_sub_ps(m, _mm512_permutexvar_ps(step, centres)),
                             _mm512_permutexvar_ps(step, inverses));
        log2c[i] = _mm512_permutexvar_ps(step, logs);
    }
    // The integer n nearest to y by rounding rather than by adding kPowRounder, and 2^n applied
    // by scalef rather than built from n's bits: the same values (p * 2^n rounded once either
    // way) in fewer operations.
    __m512 n[N], u[N];
    for (int i = 0; i < N; ++i) {
        __m512 series = _mm512_set1_ps(kPowLog2Series[3]);
        for (int j = 2; j >= 0; --j)
            series = _mm512_fmadd_ps(r[i], series, _mm512_set1_ps(kPowLog2Series[j]));
        const __m512 log2x = _mm512_add_ps(k[i], _mm512_fmadd_ps(r[i], series, log2c[i]));
        const __m512 yc = _mm512_max_ps(_mm512_set1_ps(-126.0f), _mm512_mul_ps(e, log2x));
        n[i] = _mm512_roundscale_ps(yc, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        u[i] = _mm512_sub_ps(yc, n[i]);
    }
    __m512 p[N];
    for (int i = 0; i < N; ++i)
        p[i] = _mm512_set1_ps(kPowExp2Series[5]);
    for (int j = 4; j >= 0; --j) {
        for (int i = 0; i < N; ++i)
            p[i] = _mm512_fmadd_ps(u[i], p[i], _mm512_set1_ps(kPowExp2Series[j]));
    }
    for (int i = 0; i < N; ++i) {
        // The scalar form's factor of 0 or 1 as a mask: p * 2^n is finite, so times 0 it is 0
        // and times 1 itself.
        const __mmask16 positive = _mm512_cmp_ps_mask(x[i], _mm512_setzero_ps(), _CMP_GT_OQ);
        x[i] = _mm512_maskz_scalef_ps(positive, p[i], n[i]);
    }
}

// a (1 - t) + b t, ColorMath's mix.
VELVIK_AVX512_INLINE __m512 mix(__m512 a, __m512 b, __m512 t) {
    const __m512 keep = _mm512_sub_ps(_mm512_set1_ps(1.0f), t);
    return _mm512_add_ps(_mm512_mul_ps(a, keep), _mm512_mul_ps(b, t));
}

}  // namespace velvik::gpu::kernels::avx512
