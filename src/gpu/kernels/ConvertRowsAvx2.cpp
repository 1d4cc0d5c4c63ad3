// The AVX2 loops of ConvertRows.h, eight pixels a step with the operations of SimdRows' unorm
// and F16C rows.

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gpu/kernels/Avx2Pixels.h"
#include "gpu/kernels/ConvertRows.h"
#include "gpu/kernels/SimdRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX2 and
// F16C; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx2,f16c")

namespace velvik::gpu::kernels {
namespace {

using namespace avx2;

// A row is one stream read and one written, the loops run whole rows, and the hardware
// prefetchers alone leave them waiting on memory: each block asks for the source a little ahead.
VELVIK_AVX2_INLINE void prefetchAhead(const std::byte* src) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(src) + 1024));
}

// Pixels before the first address of dst aligned to Alignment (at most count).
template <std::size_t Alignment, std::size_t PixelBytes>
std::size_t pixelsBeforeAlignment(const std::byte* dst, std::size_t count) {
    const std::size_t gap =
        (Alignment - reinterpret_cast<std::uintptr_t>(dst) % Alignment) % Alignment;
    return std::min(count, gap / PixelBytes);
}

template <bool Stream>
VELVIK_AVX2_INLINE void storeQuadHalves(__m128i halves, std::byte* p) {
    if constexpr (Stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), halves);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), halves);
    }
}

template <bool Stream>
void widenBlocks(const std::byte* source, std::byte* destination, std::size_t count) {
    forEachBlock<4, 8>(source, destination, nullptr, count,
                       [](const std::byte* src, std::byte* dst, const float*) {
                           prefetchAhead(src);
                           for (int q = 0; q < 4; ++q) {
                               const __m128i bytes =
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * q));
                               const __m256 values = fromUnorm8(_mm256_cvtepu8_epi32(bytes));
                               storeQuadHalves<Stream>(
                                   _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT),
                                   dst + 16 * q);
                           }
                       });
}

// Four quads of channel values 0...255 packed to bytes with unsigned saturation (which changes
// nothing here), the 128-bit halves put back in order.
template <bool Stream>
void narrowBlocks(const std::byte* source, std::byte* destination, std::size_t count) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    forEachBlock<8, 4>(source, destination, nullptr, count,
                       [&](const std::byte* src, std::byte* dst, const float*) {
                           prefetchAhead(src);
                           prefetchAhead(src + 32);
                           const __m256i q0 = toUnorm8(loadHalfQuad(src));
                           const __m256i q1 = toUnorm8(loadHalfQuad(src + 16));
                           const __m256i q2 = toUnorm8(loadHalfQuad(src + 32));
                           const __m256i q3 = toUnorm8(loadHalfQuad(src + 48));
                           const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(q0, q1),
                                                                     _mm256_packus_epi32(q2, q3));
                           const __m256i bytes = _mm256_permutevar8x32_epi32(words, order);
                           auto* p = reinterpret_cast<__m256i*>(dst);
                           if constexpr (Stream) {
                               _mm256_stream_si256(p, bytes);
                           } else {
                               _mm256_storeu_si256(p, bytes);
                           }
                       });
}

// Streaming: ordinary stores up to the first aligned destination pixel, non-temporal ones from
// there, and a fence so that the stores are visible before the dispatch reports the work done.
template <bool Stream>
void rgba8ToRgba16F(const std::byte* source, std::byte* destination, std::size_t count) {
    if constexpr (Stream) {
        const std::size_t head = pixelsBeforeAlignment<16, 8>(destination, count);
        widenBlocks<false>(source, destination, head);
        widenBlocks<true>(source + 4 * head, destination + 8 * head, count - head);
        _mm_sfence();
    } else {
        widenBlocks<false>(source, destination, count);
    }
}

template <bool Stream>
void rgba16FToRgba8(const std::byte* source, std::byte* destination, std::size_t count) {
    if constexpr (Stream) {
        const std::size_t head = pixelsBeforeAlignment<32, 4>(destination, count);
        narrowBlocks<false>(source, destination, head);
        narrowBlocks<true>(source + 8 * head, destination + 4 * head, count - head);
        _mm_sfence();
    } else {
        narrowBlocks<false>(source, destination, count);
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC pop_options

namespace velvik::gpu::kernels {

ConvertRow convertRowAvx2(PixelFormat from, PixelFormat to, bool streaming) {
    if (from == PixelFormat::RGBA8Unorm && to == PixelFormat::RGBA16Float)
        return streaming ? rgba8ToRgba16F<true> : rgba8ToRgba16F<false>;
    if (from == PixelFormat::RGBA16Float && to == PixelFormat::RGBA8Unorm)
        return streaming ? rgba16FToRgba8<true> : rgba16FToRgba8<false>;
    return nullptr;
}

ConvertRow convertRow(PixelFormat from, PixelFormat to, bool streaming) {
    return fastPixelLoopsActive() ? convertRowAvx2(from, to, streaming) : nullptr;
}

}  // namespace velvik::gpu::kernels
