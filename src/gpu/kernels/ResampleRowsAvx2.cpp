// The AVX2 loops of ResampleRows.h: the AVX-512 ones (ResampleRowsAvx512.cpp) on registers half
// as wide, two pixels to a register, the same multiplies and adds in the same order.

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "gpu/PixelFormat.h"
#include "gpu/kernels/ResampleRows.h"
#include "gpu/kernels/SimdRows.h"

// Everything up to the pop is compiled for AVX2 and F16C; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx2,f16c")

namespace velvik::gpu::kernels {
namespace {

constexpr std::size_t kMaxTaps = 32;

// Columns summed side by side: Pairs pairs of two columns, so that as many chains of additions
// are in flight. A pair's tap i is source pixels i and i + 2 from its first column's first tap:
// taps i and i + 1 of both columns lie in the two runs of two pixels from i and from i + 2.
template <std::size_t Pairs>
inline void halvePairs(const float* pixels, const __m256* weights, std::size_t taps, float* sums) {
    __m256 acc[Pairs];
    for (std::size_t j = 0; j < Pairs; ++j)
        acc[j] = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= taps; i += 2) {
        for (std::size_t j = 0; j < Pairs; ++j) {
            const float* from = pixels + 4 * (i + 4 * j);
            const __m256 low = _mm256_loadu_ps(from);       // pixels i, i + 1
            const __m256 high = _mm256_loadu_ps(from + 8);  // pixels i + 2, i + 3
            const __m256 even = _mm256_permute2f128_ps(low, high, 0x20);
            const __m256 odd = _mm256_permute2f128_ps(low, high, 0x31);
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(weights[i], even));
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(weights[i + 1], odd));
        }
    }
    if (i < taps) {
        for (std::size_t j = 0; j < Pairs; ++j) {
            const float* from = pixels + 4 * (i + 4 * j);
            const __m256 low = _mm256_loadu_ps(from);       // pixels i, i + 1
            const __m256 high = _mm256_loadu_ps(from + 4);  // pixels i + 1, i + 2
            const __m256 even = _mm256_permute2f128_ps(low, high, 0x30);
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(weights[i], even));
        }
    }
    for (std::size_t j = 0; j < Pairs; ++j)
        _mm256_storeu_ps(sums + 8 * j, acc[j]);
}

// Runs of eight values side by side, so that as many chains of additions are in flight.
constexpr std::size_t kRuns = 4;

// The weighted sums over count rows of the kRuns x 8 values from offset e, each from 0 in the
// order of the rows.
inline void sumRuns(const float* const* rows, const float* weights, std::size_t count,
                    std::size_t e, __m256* acc) {
    for (std::size_t r = 0; r < kRuns; ++r)
        acc[r] = _mm256_setzero_ps();
    for (std::size_t t = 0; t < count; ++t) {
        const __m256 w = _mm256_set1_ps(weights[t]);
        for (std::size_t r = 0; r < kRuns; ++r)
            acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(w, _mm256_loadu_ps(rows[t] + e + 8 * r)));
    }
}

// The lanes of the first `values` values of a register (at most eight), for masked loads.
inline __m256i valueLanes(std::size_t values) {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(values)), index);
}

// The same as sumRuns for the first `values` values from offset e (fewer than kRuns x 8); the
// lanes past them hold 0.
inline void sumRunsMasked(const float* const* rows, const float* weights, std::size_t count,
                          std::size_t e, std::size_t values, __m256* acc) {
    __m256i lanes[kRuns];
    for (std::size_t r = 0; r < kRuns; ++r) {
        acc[r] = _mm256_setzero_ps();
        lanes[r] = valueLanes(values > 8 * r ? values - 8 * r : 0);
    }
    for (std::size_t t = 0; t < count; ++t) {
        const __m256 w = _mm256_set1_ps(weights[t]);
        for (std::size_t r = 0; 8 * r < values; ++r) {
            const __m256 v = _mm256_maskload_ps(rows[t] + e + 8 * r, lanes[r]);
            acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(w, v));
        }
    }
}

// The premultiplied clamp of premultipliedClampAvx2 on two pixels: max(v, 0) gives 0 for NaN as
// the select does, and min(alpha, v) is alpha < v ? alpha : v.
inline __m256 clampPremultiplied(__m256 p) {
    const __m256 unit = _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    return _mm256_min_ps(_mm256_permute_ps(unit, 0xff), unit);
}

// Eight pixels (four registers of two) stored as storeRowFloat4 stores them: unorm as
// floatToUnorm8RowAvx2 rounds, half floats as the F16C conversion does.
inline void storeEightPixels(const __m256 (&v)[kRuns], PixelFormat format, std::byte* to) {
    if (format == PixelFormat::RGBA8Unorm) {
        __m256i words[kRuns];
        for (std::size_t r = 0; r < kRuns; ++r) {
            __m256 u =
                _mm256_min_ps(_mm256_max_ps(v[r], _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
            u = _mm256_add_ps(_mm256_mul_ps(u, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
            words[r] = _mm256_cvttps_epi32(u);
        }
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const __m256i ab = _mm256_packus_epi32(words[0], words[1]);
        const __m256i cd = _mm256_packus_epi32(words[2], words[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
        return;
    }
    for (std::size_t r = 0; r < kRuns; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * r),
                         _mm256_cvtps_ph(v[r], _MM_FROUND_TO_NEAREST_INT));
    }
}

}  // namespace

void weightedRowsStoreAvx2(const float* const* rows, const float* weights, std::size_t count,
                           std::size_t pixels, PixelFormat format, bool clampResult,
                           std::byte* dst) {
    constexpr std::size_t kStepPixels = 2 * kRuns;
    const std::size_t bytesPerPixel = format == PixelFormat::RGBA8Unorm ? 4 : 8;
    std::size_t p = 0;
    __m256 acc[kRuns];
    for (; p + kStepPixels <= pixels; p += kStepPixels) {
        sumRuns(rows, weights, count, 4 * p, acc);
        if (clampResult) {
            for (std::size_t r = 0; r < kRuns; ++r)
                acc[r] = clampPremultiplied(acc[r]);
        }
        storeEightPixels(acc, format, dst + p * bytesPerPixel);
    }
    if (p < pixels) {
        // The last few through a step's worth of bytes, of which only theirs are copied.
        const std::size_t n = pixels - p;
        sumRunsMasked(rows, weights, count, 4 * p, 4 * n, acc);
        if (clampResult) {
            for (std::size_t r = 0; r < kRuns; ++r)
                acc[r] = clampPremultiplied(acc[r]);
        }
        alignas(32) std::byte step[8 * kStepPixels];
        storeEightPixels(acc, format, step);
        std::memcpy(dst + p * bytesPerPixel, step, n * bytesPerPixel);
    }
}

void halvingColumnsAvx2(const float* pixels, const float* weights, std::size_t taps,
                        std::size_t columns, float* sums) {
    __m256 w[kMaxTaps];
    const std::size_t n = taps < kMaxTaps ? taps : kMaxTaps;
    for (std::size_t i = 0; i < n; ++i)
        w[i] = _mm256_set1_ps(weights[i]);
    // Pair j of a step starts 4 j pixels on, its sums 8 j floats on.
    std::size_t c = 0;
    for (; c + 8 <= columns; c += 8)
        halvePairs<4>(pixels + 8 * c, w, n, sums + 4 * c);
    for (; c + 2 <= columns; c += 2)
        halvePairs<1>(pixels + 8 * c, w, n, sums + 4 * c);
}

void weightedRowsSumAvx2(const float* const* rows, const float* weights, std::size_t count,
                         std::size_t length, float* out) {
    std::size_t e = 0;
    __m256 acc[kRuns];
    for (; e + 8 * kRuns <= length; e += 8 * kRuns) {
        sumRuns(rows, weights, count, e, acc);
        for (std::size_t r = 0; r < kRuns; ++r)
            _mm256_storeu_ps(out + e + 8 * r, acc[r]);
    }
    if (e < length) {
        const std::size_t values = length - e;
        sumRunsMasked(rows, weights, count, e, values, acc);
        for (std::size_t r = 0; 8 * r < values; ++r) {
            const std::size_t rest = values - 8 * r;
            _mm256_maskstore_ps(out + e + 8 * r, valueLanes(rest < 8 ? rest : 8), acc[r]);
        }
    }
}

// Two pixels a step, one to each 128-bit lane; an odd last pixel alone through masked lanes.
void premultipliedClampAvx2(float* pixels, std::size_t count) {
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2)
        _mm256_storeu_ps(pixels + 4 * k, clampPremultiplied(_mm256_loadu_ps(pixels + 4 * k)));
    if (k < count) {
        const __m256i lanes = valueLanes(4);
        const __m256 p = _mm256_maskload_ps(pixels + 4 * k, lanes);
        _mm256_maskstore_ps(pixels + 4 * k, lanes, clampPremultiplied(p));
    }
}

}  // namespace velvik::gpu::kernels

#pragma GCC pop_options

namespace velvik::gpu::kernels {

WeightedRowsStore weightedRowsStoreFast() {
    if (const WeightedRowsStore wide = weightedRowsStoreWide())
        return wide;
    return fastPixelLoopsActive() ? weightedRowsStoreAvx2 : nullptr;
}

HalvingColumnsRow halvingColumnsRowFast() {
    if (const HalvingColumnsRow wide = halvingColumnsRowWide())
        return wide;
    return fastPixelLoopsActive() ? halvingColumnsAvx2 : nullptr;
}

WeightedRowsSum weightedRowsSumFast() {
    if (const WeightedRowsSum wide = weightedRowsSumWide())
        return wide;
    return fastPixelLoopsActive() ? weightedRowsSumAvx2 : nullptr;
}

PremultipliedClamp premultipliedClampFast() {
    if (const PremultipliedClamp wide = premultipliedClampWide())
        return wide;
    return fastPixelLoopsActive() ? premultipliedClampAvx2 : nullptr;
}

}  // namespace velvik::gpu::kernels
