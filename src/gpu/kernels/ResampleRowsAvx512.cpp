// The AVX-512 loops of ResampleRows.h.

#include <immintrin.h>

#include <cstddef>

#include "gpu/PixelFormat.h"
#include "gpu/kernels/ResampleRows.h"
#include "gpu/kernels/SimdRows.h"

// Everything up to the pop is compiled for AVX-512; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

// Columns summed side by side: four quads of four columns, so that four chains of additions
// are in flight.
constexpr std::size_t kQuads = 4;
constexpr std::size_t kQuadColumns = 4;
constexpr std::size_t kMaxTaps = 32;

// The quads of columns from the one whose first tap is pixel 0 of pixels. A quad's tap i is
// source pixels i, i + 2, i + 4 and i + 6: taps i and i + 1 of all four columns lie in the two
// runs of four pixels from i and from i + 4.
template <std::size_t Quads>
inline void halveQuads(const float* pixels, const __m512* weights, std::size_t taps, float* sums) {
    __m512 acc[Quads];
    for (std::size_t q = 0; q < Quads; ++q)
        acc[q] = _mm512_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= taps; i += 2) {
        for (std::size_t q = 0; q < Quads; ++q) {
            const float* from = pixels + 4 * (i + 8 * q);
            const __m512 low = _mm512_loadu_ps(from);
            const __m512 high = _mm512_loadu_ps(from + 16);
            const __m512 even = _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(2, 0, 2, 0));
            const __m512 odd = _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(3, 1, 3, 1));
            acc[q] = _mm512_add_ps(acc[q], _mm512_mul_ps(weights[i], even));
            acc[q] = _mm512_add_ps(acc[q], _mm512_mul_ps(weights[i + 1], odd));
        }
    }
    if (i < taps) {
        for (std::size_t q = 0; q < Quads; ++q) {
            const float* from = pixels + 4 * (i + 8 * q);
            const __m512 low = _mm512_loadu_ps(from);        // pixels i ... i + 3
            const __m512 high = _mm512_loadu_ps(from + 12);  // pixels i + 3 ... i + 6
            const __m512 even = _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(3, 1, 2, 0));
            acc[q] = _mm512_add_ps(acc[q], _mm512_mul_ps(weights[i], even));
        }
    }
    for (std::size_t q = 0; q < Quads; ++q)
        _mm512_storeu_ps(sums + 16 * q, acc[q]);
}

// Runs of sixteen values side by side, so that as many chains of additions are in flight.
constexpr std::size_t kRuns = 4;

// The weighted sums over count rows of the kRuns x 16 values from offset e, each from 0 in the
// order of the rows.
inline void sumRuns(const float* const* rows, const float* weights, std::size_t count,
                    std::size_t e, __m512* acc) {
    for (std::size_t r = 0; r < kRuns; ++r)
        acc[r] = _mm512_setzero_ps();
    for (std::size_t t = 0; t < count; ++t) {
        const __m512 w = _mm512_set1_ps(weights[t]);
        for (std::size_t r = 0; r < kRuns; ++r)
            acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(w, _mm512_loadu_ps(rows[t] + e + 16 * r)));
    }
}

// The same for the values of lanes from offset e.
inline __m512 sumLanes(const float* const* rows, const float* weights, std::size_t count,
                       std::size_t e, __mmask16 lanes) {
    __m512 acc = _mm512_setzero_ps();
    for (std::size_t t = 0; t < count; ++t) {
        acc = _mm512_add_ps(acc, _mm512_mul_ps(_mm512_set1_ps(weights[t]),
                                               _mm512_maskz_loadu_ps(lanes, rows[t] + e)));
    }
    return acc;
}

// The lanes of the first `pixels` pixels of four floats in a register (at most four).
inline __mmask16 pixelLanes(std::size_t pixels) {
    return static_cast<__mmask16>(pixels >= 4 ? 0xffff : (1u << (4 * pixels)) - 1);
}

// The premultiplied clamp of premultipliedClampAvx512 on four pixels.
inline __m512 clampPremultiplied(__m512 p) {
    const __m512 unit = _mm512_min_ps(_mm512_max_ps(p, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    return _mm512_min_ps(_mm512_permute_ps(unit, 0xff), unit);
}

// Four pixels stored as storeRowFloat4 stores them, the first `pixels` of them (at most four):
// unorm as floatToUnorm8RowAvx512 rounds, half floats as the F16C conversion does.
inline void storeFourPixels(__m512 v, PixelFormat format, std::size_t pixels, std::byte* to) {
    if (format == PixelFormat::RGBA8Unorm) {
        v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
        v = _mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f));
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
        if (pixels >= 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        } else {
            _mm_mask_storeu_epi8(to, pixelLanes(pixels), bytes);
        }
        return;
    }
    const __m256i halves = _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT);
    if (pixels >= 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), halves);
    } else {
        _mm256_mask_storeu_epi16(to, pixelLanes(pixels), halves);
    }
}

}  // namespace

void weightedRowsStoreAvx512(const float* const* rows, const float* weights, std::size_t count,
                             std::size_t pixels, PixelFormat format, bool clampResult,
                             std::byte* dst) {
    const std::size_t bytesPerPixel = format == PixelFormat::RGBA8Unorm ? 4 : 8;
    std::size_t p = 0;
    for (; p + 4 * kRuns <= pixels; p += 4 * kRuns) {
        __m512 acc[kRuns];
        sumRuns(rows, weights, count, 4 * p, acc);
        for (std::size_t r = 0; r < kRuns; ++r) {
            const __m512 v = clampResult ? clampPremultiplied(acc[r]) : acc[r];
            storeFourPixels(v, format, 4, dst + (p + 4 * r) * bytesPerPixel);
        }
    }
    for (; p < pixels; p += 4) {
        const std::size_t n = pixels - p < 4 ? pixels - p : 4;
        const __m512 acc = sumLanes(rows, weights, count, 4 * p, pixelLanes(n));
        storeFourPixels(clampResult ? clampPremultiplied(acc) : acc, format, n,
                        dst + p * bytesPerPixel);
    }
}

void halvingColumnsAvx512(const float* pixels, const float* weights, std::size_t taps,
                          std::size_t columns, float* sums) {
    __m512 w[kMaxTaps];
    const std::size_t n = taps < kMaxTaps ? taps : kMaxTaps;
    for (std::size_t i = 0; i < n; ++i)
        w[i] = _mm512_set1_ps(weights[i]);
    // Quad q of a step starts 2 x kQuadColumns x q pixels on, its sums 16 q floats on.
    std::size_t c = 0;
    for (; c + kQuads * kQuadColumns <= columns; c += kQuads * kQuadColumns)
        halveQuads<kQuads>(pixels + 8 * c, w, n, sums + 4 * c);
    for (; c + kQuadColumns <= columns; c += kQuadColumns)
        halveQuads<1>(pixels + 8 * c, w, n, sums + 4 * c);
}

void weightedRowsSumAvx512(const float* const* rows, const float* weights, std::size_t count,
                           std::size_t length, float* out) {
    std::size_t e = 0;
    for (; e + 16 * kRuns <= length; e += 16 * kRuns) {
        __m512 acc[kRuns];
        sumRuns(rows, weights, count, e, acc);
        for (std::size_t r = 0; r < kRuns; ++r)
            _mm512_storeu_ps(out + e + 16 * r, acc[r]);
    }
    for (; e < length; e += 16) {
        const __mmask16 lanes =
            static_cast<__mmask16>(length - e >= 16 ? 0xffff : (1u << (length - e)) - 1);
        _mm512_mask_storeu_ps(out + e, lanes, sumLanes(rows, weights, count, e, lanes));
    }
}

// Four pixels a step, one to each 128-bit lane. max(v, 0) gives 0 for NaN as the select does,
// and min(alpha, v) is alpha < v ? alpha : v.
void premultipliedClampAvx512(float* pixels, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 4) {
        const std::size_t rest = count - k;
        const __mmask16 lanes = static_cast<__mmask16>(rest >= 4 ? 0xffff : (1u << (4 * rest)) - 1);
        const __m512 p = _mm512_maskz_loadu_ps(lanes, pixels + 4 * k);
        const __m512 unit =
            _mm512_min_ps(_mm512_max_ps(p, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
        const __m512 alpha = _mm512_permute_ps(unit, 0xff);
        _mm512_mask_storeu_ps(pixels + 4 * k, lanes, _mm512_min_ps(alpha, unit));
    }
}

}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace velvik::gpu::kernels {

WeightedRowsStore weightedRowsStoreWide() {
    return widePixelLoopsActive() ? weightedRowsStoreAvx512 : nullptr;
}

HalvingColumnsRow halvingColumnsRowWide() {
    return widePixelLoopsActive() ? halvingColumnsAvx512 : nullptr;
}

WeightedRowsSum weightedRowsSumWide() {
    return widePixelLoopsActive() ? weightedRowsSumAvx512 : nullptr;
}

PremultipliedClamp premultipliedClampWide() {
    return widePixelLoopsActive() ? premultipliedClampAvx512 : nullptr;
}

}  // namespace velvik::gpu::kernels
