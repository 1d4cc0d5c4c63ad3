// The AVX-512 pass of LevelsOpaqueTable over half-float pixels: sixteen pixels a step, their
// channels split into planes by word permutes, each colour plane looked up by one gather.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gpu/kernels/Avx512Pixels.h"
#include "gpu/kernels/LevelsOpaqueTable.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,f16c")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

using avx512::laneMask;

constexpr std::uint16_t kOpaqueHalf = 0x3c00;

// The entries of sixteen values (the lanes of wanted; kUnfilled in the others). Each lane
// reads 32 bits from its entry on, which the spare entry after the last allows.
inline __m256i lookUp(const std::uint16_t* entries, __m256i values, __mmask16 wanted) {
    const __m512i found = _mm512_mask_i32gather_epi32(_mm512_set1_epi32(-1), wanted,
                                                      _mm512_cvtepu16_epi32(values), entries, 2);
    return _mm512_cvtepi32_epi16(found);
}

inline __mmask16 filled(__m256i entries) {
    return _mm256_cmpneq_epi16_mask(entries, _mm256_set1_epi16(-1));
}

}  // namespace

std::size_t lookUpOpaqueHalvesAvx512(std::uint16_t* pixels, std::size_t count,
                                     const std::uint16_t* entries, ListedHalves& listed) {
    static_assert(LevelsOpaqueTable::kUnfilled == 0xffff);
    // Word indices into the 64 words of pixels 0-7 (first register) and 8-15 (second): the
    // red and green planes, the blue and alpha planes, and back to pixels.
    alignas(64) std::uint16_t toRedGreen[32], toBlueAlpha[32], toLow[32], toHigh[32];
    for (unsigned p = 0; p < 16; ++p) {
        toRedGreen[p] = static_cast<std::uint16_t>(4 * p);
        toRedGreen[16 + p] = static_cast<std::uint16_t>(4 * p + 1);
        toBlueAlpha[p] = static_cast<std::uint16_t>(4 * p + 2);
        toBlueAlpha[16 + p] = static_cast<std::uint16_t>(4 * p + 3);
    }
    for (unsigned p = 0; p < 8; ++p) {
        for (unsigned c = 0; c < 4; ++c) {
            toLow[4 * p + c] = static_cast<std::uint16_t>(16 * c + p);
            toHigh[4 * p + c] = static_cast<std::uint16_t>(16 * c + p + 8);
        }
    }
    const __m512i redGreenOrder = _mm512_load_si512(toRedGreen);
    const __m512i blueAlphaOrder = _mm512_load_si512(toBlueAlpha);
    const __m512i lowOrder = _mm512_load_si512(toLow);
    const __m512i highOrder = _mm512_load_si512(toHigh);
    std::size_t listedCount = 0;
    for (std::size_t i = 0; i < count; i += avx512::kBlockPixels) {
        const __mmask16 lanes = laneMask(count - i);
        const auto lowLanes = static_cast<__mmask8>(lanes);
        const auto highLanes = static_cast<__mmask8>(lanes >> 8);
        std::uint16_t* at = pixels + 4 * i;
        const __m512i low = _mm512_maskz_loadu_epi64(lowLanes, at);
        const __m512i high = _mm512_maskz_loadu_epi64(highLanes, at + 32);
        const __m512i redGreen = _mm512_permutex2var_epi16(low, redGreenOrder, high);
        const __m512i blueAlpha = _mm512_permutex2var_epi16(low, blueAlphaOrder, high);
        const __m256i alpha = _mm512_extracti64x4_epi64(blueAlpha, 1);
        const __mmask16 opaque =
            _mm256_mask_cmpeq_epi16_mask(lanes, alpha, _mm256_set1_epi16(kOpaqueHalf));
        const __m256i red = lookUp(entries, _mm512_castsi512_si256(redGreen), opaque);
        const __m256i green = lookUp(entries, _mm512_extracti64x4_epi64(redGreen, 1), opaque);
        const __m256i blue = lookUp(entries, _mm512_castsi512_si256(blueAlpha), opaque);
        const __mmask16 looked = opaque & filled(red) & filled(green) & filled(blue);
        const __m512i newRedGreen = _mm512_inserti64x4(_mm512_castsi256_si512(red), green, 1);
        const __m512i newBlueAlpha = _mm512_inserti64x4(_mm512_castsi256_si512(blue), alpha, 1);
        const auto lowLooked = static_cast<__mmask8>(looked);
        const auto highLooked = static_cast<__mmask8>(looked >> 8);
        _mm512_mask_storeu_epi64(at, lowLooked,
                                 _mm512_permutex2var_epi16(newRedGreen, lowOrder, newBlueAlpha));
        _mm512_mask_storeu_epi64(at + 32, highLooked,
                                 _mm512_permutex2var_epi16(newRedGreen, highOrder, newBlueAlpha));
        // The others, compressed in registers (a compressing store is slow on some CPUs) and
        // stored whole: the lanes past the listed ones are overwritten by the next step's.
        const __mmask16 listing = lanes & static_cast<__mmask16>(~looked);
        listed.lanes[i / avx512::kBlockPixels] = listing;
        listed.opaque[i / avx512::kBlockPixels] = opaque & listing;
        if (listing == 0)
            continue;
        const auto lowListing = static_cast<__mmask8>(listing);
        const auto highListing = static_cast<__mmask8>(listing >> 8);
        const auto lowCount = static_cast<std::size_t>(__builtin_popcount(lowListing));
        _mm512_storeu_si512(listed.pixels + 4 * listedCount,
                            _mm512_maskz_compress_epi64(lowListing, low));
        _mm512_storeu_si512(listed.pixels + 4 * (listedCount + lowCount),
                            _mm512_maskz_compress_epi64(highListing, high));
        listedCount += static_cast<std::size_t>(__builtin_popcount(listing));
    }
    return listedCount;
}

void putBackHalvesAvx512(std::uint16_t* pixels, std::size_t count, const ListedHalves& listed,
                         std::uint16_t* entries) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; i += avx512::kBlockPixels) {
        const __mmask16 listing = listed.lanes[i / avx512::kBlockPixels];
        if (listing == 0)
            continue;
        std::uint16_t* at = pixels + 4 * i;
        // An opaque pixel is listed when an entry of its values is not filled: its result
        // fills them, before its values are overwritten. (An opaque result, as every loop
        // gives; the check keeps the table true to the loop whatever it does.)
        const std::uint16_t* adjusted = listed.pixels + 4 * next;
        const unsigned opaque = listed.opaque[i / avx512::kBlockPixels];
        for (unsigned m = opaque; m != 0; m &= m - 1) {
            const unsigned lane = static_cast<unsigned>(__builtin_ctz(m));
            const std::uint16_t* result =
                adjusted + 4 * __builtin_popcount(listing & ((1u << lane) - 1));
            if (result[3] == kOpaqueHalf) {
                for (int c = 0; c < 3; ++c)
                    entries[at[4 * lane + c]] = result[c];
            }
        }
        const auto lowListing = static_cast<__mmask8>(listing);
        const auto highListing = static_cast<__mmask8>(listing >> 8);
        const auto lowCount = static_cast<std::size_t>(__builtin_popcount(lowListing));
        _mm512_mask_storeu_epi64(
            at, lowListing, _mm512_maskz_expand_epi64(lowListing, _mm512_loadu_si512(adjusted)));
        _mm512_mask_storeu_epi64(
            at + 32, highListing,
            _mm512_maskz_expand_epi64(highListing, _mm512_loadu_si512(adjusted + 4 * lowCount)));
        next += static_cast<std::size_t>(__builtin_popcount(listing));
    }
}

}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options
