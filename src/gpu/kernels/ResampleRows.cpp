#include "gpu/kernels/ResampleRows.h"

#include <algorithm>
#include <cstring>

#include "gpu/PixelRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Two pixels of four floats: the sums of two destination columns side by side.
typedef float Float8 __attribute__((vector_size(32)));
// The same, read and written where floats lie, so that it stays in registers between.
typedef float UnalignedFloat8 __attribute__((vector_size(32), aligned(alignof(float))));
typedef float Float4 __attribute__((vector_size(16)));

// (References, not values: a vector passed by value would get a different ABI in each clone.)
inline const UnalignedFloat8& at8(const float* p) {
    return *reinterpret_cast<const UnalignedFloat8*>(p);
}

inline UnalignedFloat8& at8(float* p) {
    return *reinterpret_cast<UnalignedFloat8*>(p);
}

// Halving columns are summed a pair to a vector: the pair's tap i are the source pixels i and
// i + 2 from the first column's first tap, and two loads of two pixels hold taps i and i + 1 of
// both. Pairs pairs side by side, so that several chains of additions are in flight.
template <std::size_t Pairs>
inline void halvePairs(const float* pixels, const float* weights, std::size_t taps, float* sums) {
    Float8 acc[Pairs];
    for (std::size_t j = 0; j < Pairs; ++j)
        acc[j] = Float8{0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 2 <= taps; i += 2) {
        for (std::size_t j = 0; j < Pairs; ++j) {
            // Pair j's first column has its first tap 4 j pixels on.
            const float* from = pixels + 4 * (i + 4 * j);
            const Float8 low = at8(from);       // pixels i, i + 1
            const Float8 high = at8(from + 8);  // pixels i + 2, i + 3
            const Float8 even = __builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11);
            const Float8 odd = __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15);
            acc[j] += weights[i] * even;
            acc[j] += weights[i + 1] * odd;
        }
    }
    if (i < taps) {
        for (std::size_t j = 0; j < Pairs; ++j) {
            const float* from = pixels + 4 * (i + 4 * j);
            const Float8 low = at8(from);       // pixels i, i + 1
            const Float8 high = at8(from + 4);  // pixels i + 1, i + 2
            const Float8 even = __builtin_shufflevector(low, high, 0, 1, 2, 3, 12, 13, 14, 15);
            acc[j] += weights[i] * even;
        }
    }
    for (std::size_t j = 0; j < Pairs; ++j)
        at8(sums + 8 * j) = acc[j];
}

}  // namespace

VELVIK_VECTOR_CLONES void halvingColumnsPortable(const float* pixels, const float* weights,
                                                 std::size_t taps, std::size_t columns,
                                                 float* sums) {
    // Pair p of a step starts 4 p pixels on, its sums 8 p floats on.
    std::size_t c = 0;
    for (; c + 8 <= columns; c += 8)
        halvePairs<4>(pixels + 8 * c, weights, taps, sums + 4 * c);
    for (; c + 2 <= columns; c += 2)
        halvePairs<1>(pixels + 8 * c, weights, taps, sums + 4 * c);
}

VELVIK_VECTOR_CLONES void weightedRowsSumPortable(const float* const* rows, const float* weights,
                                                  std::size_t count, std::size_t length,
                                                  float* out) {
    // Four runs of eight values at a time, so that four chains of additions are in flight.
    constexpr std::size_t kRuns = 4;
    std::size_t e = 0;
    for (; e + 8 * kRuns <= length; e += 8 * kRuns) {
        Float8 sums[kRuns];
        for (std::size_t r = 0; r < kRuns; ++r)
            sums[r] = Float8{0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t t = 0; t < count; ++t) {
            for (std::size_t r = 0; r < kRuns; ++r)
                sums[r] += weights[t] * at8(rows[t] + e + 8 * r);
        }
        for (std::size_t r = 0; r < kRuns; ++r)
            at8(out + e + 8 * r) = sums[r];
    }
    for (; e + 8 <= length; e += 8) {
        Float8 sum = {0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t t = 0; t < count; ++t)
            sum += weights[t] * at8(rows[t] + e);
        at8(out + e) = sum;
    }
    for (; e < length; ++e) {
        float sum = 0.0f;
        for (std::size_t t = 0; t < count; ++t)
            sum += weights[t] * rows[t][e];
        out[e] = sum;
    }
}

// A pixel at a time in one register: alpha's own lane takes min(alpha, alpha).
VELVIK_VECTOR_CLONES void premultipliedClampPortable(float* pixels, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        Float4 p;
        std::memcpy(&p, pixels + 4 * k, sizeof p);
        const Float4 u = p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
        const Float4 alpha = Float4{u[3], u[3], u[3], u[3]};
        const Float4 clamped = alpha < u ? alpha : u;
        std::memcpy(pixels + 4 * k, &clamped, sizeof clamped);
    }
}

bool weightedRowsStoreFormat(PixelFormat format) {
    return format == PixelFormat::RGBA8Unorm || format == PixelFormat::RGBA16Float;
}

void weightedRowsStorePortable(const float* const* rows, const float* weights, std::size_t count,
                               std::size_t pixels, PixelFormat format, bool clampResult,
                               std::byte* dst) {
    constexpr std::size_t kSpan = 64;
    float sums[4 * kSpan];
    const float* spanRows[kMaxWeightedRows];
    const std::size_t bytesPerPixel = format == PixelFormat::RGBA8Unorm ? 4 : 8;
    for (std::size_t first = 0; first < pixels; first += kSpan) {
        const std::size_t n = std::min(kSpan, pixels - first);
        for (std::size_t t = 0; t < count; ++t)
            spanRows[t] = rows[t] + 4 * first;
        weightedRowsSumPortable(spanRows, weights, count, 4 * n, sums);
        if (clampResult)
            premultipliedClampPortable(sums, n);
        storeRowFloat4(format, sums, n, dst + first * bytesPerPixel);
    }
}

HalvingColumnsRow halvingColumnsRow() {
    const HalvingColumnsRow fast = halvingColumnsRowFast();
    return fast != nullptr ? fast : halvingColumnsPortable;
}

WeightedRowsSum weightedRowsSum() {
    const WeightedRowsSum fast = weightedRowsSumFast();
    return fast != nullptr ? fast : weightedRowsSumPortable;
}

PremultipliedClamp premultipliedClamp() {
    const PremultipliedClamp fast = premultipliedClampFast();
    return fast != nullptr ? fast : premultipliedClampPortable;
}

}  // namespace velvik::gpu::kernels
