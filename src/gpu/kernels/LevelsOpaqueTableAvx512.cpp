// The AVX-512 pass of LevelsOpaqueTable over half-float pixels. Sixteen pixels a step, those the
// table does not hold (not opaque, or a colour above 1.0) are listed for the loop; then every
// pixel is looked up with plain loads and stores, which on the CPUs we target costs well under
// what gathers do, and the listed ones are put back over their lookups afterwards.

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

// Of the eight pixels of a register (the lanes given), those the table holds: every colour word
// at most 1.0 and the alpha word at least 1.0 as well, so exactly 1.0.
inline __mmask8 tabledPixels(__m512i pixels, __mmask8 lanes) {
    const __m512i top = _mm512_set1_epi16(0x3c00);
    const __m512i floor = _mm512_set1_epi64(std::int64_t{0x3c00} << 48);
    const __mmask32 words =
        _mm512_mask_cmple_epu16_mask(_mm512_cmpge_epu16_mask(pixels, floor), pixels, top);
    return _mm512_mask_cmpeq_epi64_mask(lanes, _mm512_movm_epi16(words), _mm512_set1_epi64(-1));
}

}  // namespace

std::size_t lookUpOpaqueHalvesAvx512(std::uint16_t* pixels, std::size_t count,
                                     const std::uint16_t* entries, ListedHalves& listed) {
    static_assert(LevelsOpaqueTable::kHalfTableEnd == 0x3c01);
    std::size_t listedCount = 0;
    for (std::size_t i = 0; i < count; i += avx512::kBlockPixels) {
        const __mmask16 lanes = laneMask(count - i);
        const auto lowLanes = static_cast<__mmask8>(lanes);
        const auto highLanes = static_cast<__mmask8>(lanes >> 8);
        const std::uint16_t* at = pixels + 4 * i;
        const __m512i low = _mm512_maskz_loadu_epi64(lowLanes, at);
        const __m512i high = _mm512_maskz_loadu_epi64(highLanes, at + 32);
        const auto lowListing = static_cast<__mmask8>(lowLanes & ~tabledPixels(low, lowLanes));
        const auto highListing = static_cast<__mmask8>(highLanes & ~tabledPixels(high, highLanes));
        const auto listing =
            static_cast<__mmask16>(lowListing | (static_cast<unsigned>(highListing) << 8));
        listed.lanes[i / avx512::kBlockPixels] = listing;
        if (listing == 0)
            continue;
        // Compressed in registers (a compressing store is slow on some CPUs) and stored whole:
        // the lanes past the listed ones are overwritten by the next step's.
        const auto lowCount = static_cast<std::size_t>(__builtin_popcount(lowListing));
        _mm512_storeu_si512(listed.pixels + 4 * listedCount,
                            _mm512_maskz_compress_epi64(lowListing, low));
        _mm512_storeu_si512(listed.pixels + 4 * (listedCount + lowCount),
                            _mm512_maskz_compress_epi64(highListing, high));
        listedCount += static_cast<std::size_t>(__builtin_popcount(listing));
    }
    // Every pixel, listed or not: skipping the listed ones would cost a branch per pixel, and
    // they are put back whole once the loop has run.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t* pixel = pixels + 4 * i;
        const std::uint16_t red = entries[pixel[0]];
        const std::uint16_t green = entries[pixel[1]];
        const std::uint16_t blue = entries[pixel[2]];
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    }
    return listedCount;
}

void putBackHalvesAvx512(std::uint16_t* pixels, std::size_t count, const ListedHalves& listed) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; i += avx512::kBlockPixels) {
        const __mmask16 listing = listed.lanes[i / avx512::kBlockPixels];
        if (listing == 0)
            continue;
        std::uint16_t* at = pixels + 4 * i;
        const std::uint16_t* adjusted = listed.pixels + 4 * next;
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
