#include "gpu/kernels/SimdRows.h"

#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gpu/Half.h"

namespace velvik::gpu {

// VELVIK_MAX_ISA=avx2 in the environment (read once, at the first kernel call) keeps the
// kernels off their AVX-512 loops, so that a machine with AVX-512 runs them as an AVX2 processor
// does and both can be measured on one machine. That is the whole cap: the compiler's clones
// (VectorClones.h) have only a baseline and an x86-64-v3 version, the one an AVX2 processor
// takes too. "avx512" or nothing leaves the choice to the CPU; the portable paths are a build
// of their own (VELVIK_FORCE_SCALAR), since the clones are chosen by the loader.
bool isaCappedToAvx2() {
    static const bool capped = [] {
        const char* cap = std::getenv("VELVIK_MAX_ISA");
        if (cap == nullptr || *cap == '\0' || std::string_view(cap) == "avx512")
            return false;
        if (std::string_view(cap) == "avx2")
            return true;
        std::fprintf(stderr,
                     "VELVIK_MAX_ISA=%s is not a level the kernels know (avx2 or avx512); "
                     "ignored\n",
                     cap);
        return false;
    }();
    return capped;
}

bool f16cSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    }();
    return supported;
}

bool avx2Supported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return supported;
}

namespace {

bool fmaSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma");
    }();
    return supported;
}

}  // namespace

bool fastUnormRowsActive() {
#ifdef VELVIK_FORCE_SCALAR
    return false;
#else
    return avx2Supported();
#endif
}

bool widePixelLoopsSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    }();
    return supported && fastPixelLoopsSupported();
}

bool widePixelLoopsActive() {
#ifdef VELVIK_FORCE_SCALAR
    return false;
#else
    return widePixelLoopsSupported() && !isaCappedToAvx2();
#endif
}

bool fastPixelLoopsSupported() {
    return avx2Supported() && fmaSupported() && f16cSupported();
}

bool fastPixelLoopsActive() {
#ifdef VELVIK_FORCE_SCALAR
    return false;
#else
    return fastPixelLoopsSupported();
#endif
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
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
    }
    if (i < count) {
        alignas(32) float f[8] = {};
        alignas(16) std::uint16_t h[8];
        std::memcpy(f, src + i, (count - i) * sizeof(float));
        _mm_store_si128(reinterpret_cast<__m128i*>(h),
                        _mm256_cvtps_ph(_mm256_load_ps(f), _MM_FROUND_TO_NEAREST_INT));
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

// ---- 8-bit unorm ----

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Clamp (NaN to 0), scale, round half up: two roundings (multiply, add) as in the AVX2 path.
inline std::uint8_t toUnorm8(float v) {
    const float positive = v > 0.0f ? v : 0.0f;
    const float unit = positive < 1.0f ? positive : 1.0f;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(unit * 255.0f + 0.5f));
}

}  // namespace

void unorm8ToFloatRowScalar(const std::uint8_t* src, std::size_t count, float* dst) {
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = static_cast<float>(src[i]) * kInv255;
}

void floatToUnorm8RowScalar(const float* src, std::size_t count, std::uint8_t* dst) {
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = toUnorm8(src[i]);
}

__attribute__((target("avx2"))) void unorm8ToFloatRowAvx2(const std::uint8_t* src,
                                                          std::size_t count, float* dst) {
    const __m256 scale = _mm256_set1_ps(kInv255);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m256 values = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(values, scale));
    }
    for (; i < count; ++i)
        dst[i] = static_cast<float>(src[i]) * kInv255;
}

namespace {

// Eight values: max with 0 first (it returns 0 for NaN), min with 1, x 255 + 0.5, truncate.
__attribute__((target("avx2"))) inline __m256i toUnorm8x8(const float* p) {
    __m256 v = _mm256_max_ps(_mm256_loadu_ps(p), _mm256_setzero_ps());
    v = _mm256_min_ps(v, _mm256_set1_ps(1.0f));
    v = _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(v);
}

}  // namespace

// 32 values a step, packed 32-bit to 16 to 8 with unsigned saturation, lanes put back in
// order.
__attribute__((target("avx2"))) void floatToUnorm8RowAvx2(const float* src, std::size_t count,
                                                          std::uint8_t* dst) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i ab = _mm256_packus_epi32(toUnorm8x8(src + i), toUnorm8x8(src + i + 8));
        const __m256i cd = _mm256_packus_epi32(toUnorm8x8(src + i + 16), toUnorm8x8(src + i + 24));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
    }
    for (; i < count; ++i)
        dst[i] = toUnorm8(src[i]);
}

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Sixty-four values a step, sixteen to a register; the tail through masked loads and stores.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void unorm8ToFloatRowAvx512(
    const std::uint8_t* src, std::size_t count, float* dst) {
    const __m512 scale = _mm512_set1_ps(kInv255);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        for (std::size_t q = 0; q < 64; q += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + q));
            const __m512 values = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
            _mm512_storeu_ps(dst + i + q, _mm512_mul_ps(values, scale));
        }
    }
    for (; i < count; i += 16) {
        const std::size_t rest = count - i;
        const auto lanes = static_cast<__mmask16>(rest >= 16 ? 0xffff : (1u << rest) - 1);
        const __m128i bytes = _mm_maskz_loadu_epi8(lanes, src + i);
        const __m512 values = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
        _mm512_mask_storeu_ps(dst + i, lanes, _mm512_mul_ps(values, scale));
    }
}

// As the AVX2 loop: max with 0 first (NaN to 0), min with 1, x 255 + 0.5, truncate.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) inline __m128i floatToUnorm8x16(
    __m512 v) {
    v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    v = _mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f));
    return _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
}

// Whole steps store unmasked: a masked byte store costs several times a plain one on some
// processors, and every 8-bit row a kernel writes goes through here. Only the tail is masked.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void floatToUnorm8RowAvx512(
    const float* src, std::size_t count, std::uint8_t* dst) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         floatToUnorm8x16(_mm512_loadu_ps(src + i)));
    }
    if (i < count) {
        const auto lanes = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm_mask_storeu_epi8(dst + i, lanes,
                             floatToUnorm8x16(_mm512_maskz_loadu_ps(lanes, src + i)));
    }
}

#pragma GCC diagnostic pop

void unorm8ToFloatRow(const std::uint8_t* src, std::size_t count, float* dst) {
    if (widePixelLoopsActive()) {
        unorm8ToFloatRowAvx512(src, count, dst);
    } else if (fastUnormRowsActive()) {
        unorm8ToFloatRowAvx2(src, count, dst);
    } else {
        unorm8ToFloatRowScalar(src, count, dst);
    }
}

void floatToUnorm8Row(const float* src, std::size_t count, std::uint8_t* dst) {
    if (widePixelLoopsActive()) {
        floatToUnorm8RowAvx512(src, count, dst);
    } else if (fastUnormRowsActive()) {
        floatToUnorm8RowAvx2(src, count, dst);
    } else {
        floatToUnorm8RowScalar(src, count, dst);
    }
}

}  // namespace velvik::gpu
