/*
 * Converts rows of half floats to floats and back, through either a plain loop or eight-wide F16C
 * instructions. The two dispatching functions ask fastHalfRowsActive on each call, which combines
 * the build switch with a CPU check whose answer is kept after the first call. Source and
 * destination need no particular alignment for the vector instructions.
 */
#include "gpu/kernels/HalfRows.h"

#include <immintrin.h>

#include <cstring>

#include "gpu/Half.h"

namespace velvik::gpu {

bool f16cSupported() {
    static const bool supported = [] {
        // Fills in the CPU data that the next line reads, which matters if the first call comes
        // from a static initialiser. AVX is tested too because the F16C functions work in 256-bit
        // registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    }();
    return supported;
}

bool fastHalfRowsActive() {
#ifdef VELVIK_FORCE_SCALAR
    return false;
#else
    return f16cSupported();
#endif
}

void halfToFloatRowScalar(const std::uint16_t* src, std::size_t count, float* dst) {
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = halfToFloat(src[i]);
}

void floatToHalfRowScalar(const float* src, std::size_t count, std::uint16_t* dst) {
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = floatToHalf(src[i]);
}

// Eight values per instruction; the tail goes through a small buffer so that every value
// takes the same hardware conversion.
__attribute__((target("avx,f16c"))) void halfToFloatRowF16C(const std::uint16_t* src,
                                                            std::size_t count, float* dst) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    // One to seven values remain, and a full load here would read past the end of src. With count
    // 11, one step converts eight and this block the last three; the zeroed buffer keeps the five
    // spare lanes defined.
    if (i < count) {
        alignas(16) std::uint16_t h[8] = {};
        alignas(32) float f[8];
        std::memcpy(h, src + i, (count - i) * sizeof(std::uint16_t));
        _mm256_store_ps(f, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(h))));
        std::memcpy(dst + i, f, (count - i) * sizeof(float));
    }
}

__attribute__((target("avx,f16c"))) void floatToHalfRowF16C(const float* src, std::size_t count,
                                                            std::uint16_t* dst) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The rounding mode is fixed in the instruction, so the thread's current floating-point
        // rounding mode has no effect on it.
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
    }
    if (i < count) {
        alignas(32) float f[8] = {};
        alignas(16) std::uint16_t h[8];
        std::memcpy(f, src + i, (count - i) * sizeof(float));
        _mm_store_si128(reinterpret_cast<__m128i*>(h),
                        _mm256_cvtps_ph(_mm256_load_ps(f), _MM_FROUND_TO_NEAREST_INT));
        // Copies back just the converted tail, so nothing at or after dst + count is written.
        std::memcpy(dst + i, h, (count - i) * sizeof(std::uint16_t));
    }
}

void halfToFloatRow(const std::uint16_t* src, std::size_t count, float* dst) {
    if (fastHalfRowsActive()) {
        halfToFloatRowF16C(src, count, dst);
    } else {
        halfToFloatRowScalar(src, count, dst);
    }
}

void floatToHalfRow(const float* src, std::size_t count, std::uint16_t* dst) {
    if (fastHalfRowsActive()) {
        floatToHalfRowF16C(src, count, dst);
    } else {
        floatToHalfRowScalar(src, count, dst);
    }
}

}  // namespace velvik::gpu
