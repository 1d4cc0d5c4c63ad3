#include "fileio/PngRowUnfilter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fileio/PngRowFilterScalar.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::fileio {
namespace {
#if defined(__SSE2__)
// A pixel in the low lanes. Whole loads of 4 or 8 bytes read past the pixel (the lanes past
// it are never stored): assembling a 3- or 6-byte pixel from smaller loads would stall every
// step. They stay within the strip, as every pixel but the last has at least that many of the
// strip's bytes from its start: the last pixel loads exactly its own bytes (Exact), and so does
// every 1-byte pixel, since the bytes after the strip are another's, which another thread may
// be writing.
template <std::size_t Pixel, bool Exact = false>
__m128i loadPixel(const std::uint8_t* p) {
    if constexpr (Exact || Pixel == 1) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, p, Pixel);
        return _mm_cvtsi64_si128(static_cast<long long>(bits));
    } else if constexpr (Pixel <= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(bits));
    } else {
        std::uint64_t bits = 0;
        std::memcpy(&bits, p, 8);
        return _mm_cvtsi64_si128(static_cast<long long>(bits));
    }
}

template <std::size_t Pixel>
void storePixel(std::uint8_t* p, __m128i value) {
    const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
    std::memcpy(p, &bits, Pixel);
}

// Calls step.template operator()<Exact>(i) for each pixel of [begin, end), Exact for the last.
template <std::size_t Pixel, class Step>
void forEachPixel(std::size_t begin, std::size_t end, Step&& step) {
    if (begin >= end)
        return;
    for (std::size_t i = begin; i + Pixel < end; i += Pixel)
        step.template operator()<false>(i);
    step.template operator()<true>(end - Pixel);
}

template <std::size_t Pixel>
void unfilterRowSse2(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                     std::size_t end) {
    const __m128i zero = _mm_setzero_si128();
    // The pixel to the left of begin (zero at the row's start): the strip on the left's, read
    // only by the filters that need it, for which the caller has waited until it is done.
    const auto leftOf = [&](const std::uint8_t* bytes) {
        return begin == 0 ? zero : loadPixel<Pixel, true>(bytes + begin - Pixel);
    };
    __m128i a = zero;
    if (filter == 1 || filter == 3 || filter == 4)
        a = leftOf(row);
    switch (filter) {
        case 1:
            forEachPixel<Pixel>(begin, end, [&]<bool Exact>(std::size_t i) {
                a = _mm_add_epi8(loadPixel<Pixel, Exact>(row + i), a);
                storePixel<Pixel>(row + i, a);
            });
            break;
        case 2:
            unfilterPngRowScalar(2, row, above, begin, end, Pixel);
            break;
        case 3: {
            const __m128i one = _mm_set1_epi8(1);
            forEachPixel<Pixel>(begin, end, [&]<bool Exact>(std::size_t i) {
                const __m128i b = loadPixel<Pixel, Exact>(above + i);
                // (a + b) >> 1 without carry: the rounded-up average less the odd bit.
                const __m128i average =
                    _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
                a = _mm_add_epi8(loadPixel<Pixel, Exact>(row + i), average);
                storePixel<Pixel>(row + i, a);
            });
            break;
        }
        case 4: {
            __m128i c = _mm_unpacklo_epi8(leftOf(above), zero);
            forEachPixel<Pixel>(begin, end, [&]<bool Exact>(std::size_t i) {
                const __m128i b = _mm_unpacklo_epi8(loadPixel<Pixel, Exact>(above + i), zero);
                const __m128i a16 = _mm_unpacklo_epi8(a, zero);
                const __m128i towardA = _mm_sub_epi16(b, c);  // p - a
                const __m128i towardB = _mm_sub_epi16(a16, c);
                const __m128i sum = _mm_add_epi16(towardA, towardB);
                const __m128i pa = _mm_max_epi16(towardA, _mm_sub_epi16(zero, towardA));
                const __m128i pb = _mm_max_epi16(towardB, _mm_sub_epi16(zero, towardB));
                const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
                const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
                const __m128i takeA = _mm_cmpeq_epi16(smallest, pa);
                const __m128i takeB = _mm_cmpeq_epi16(smallest, pb);
                const __m128i bOrC =
                    _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
                const __m128i predicted =
                    _mm_or_si128(_mm_and_si128(takeA, a16), _mm_andnot_si128(takeA, bOrC));
                a = _mm_add_epi8(loadPixel<Pixel, Exact>(row + i),
                                 _mm_packus_epi16(predicted, zero));
                storePixel<Pixel>(row + i, a);
                c = b;
            });
            break;
        }
        default:
            break;
    }
}
#endif

}  // namespace

void unfilterPngRowScalar(int filter, std::uint8_t* row, const std::uint8_t* above,
                          std::size_t begin, std::size_t end, std::size_t pixel) {
    // The first pixel of the row has nothing to its left.
    const std::size_t first = std::max(begin, pixel);
    const std::size_t firstEnd = std::min(first, end);
    switch (filter) {
        case 1:
            for (std::size_t i = first; i < end; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - pixel]);
            break;
        case 2:
            for (std::size_t i = begin; i < end; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            break;
        case 3:
            for (std::size_t i = begin; i < firstEnd; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
            for (std::size_t i = first; i < end; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - pixel] + above[i]) >> 1));
            break;
        case 4:
            for (std::size_t i = begin; i < firstEnd; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            for (std::size_t i = first; i < end; ++i) {
                row[i] = static_cast<std::uint8_t>(
                    row[i] + png::paethPredictor(row[i - pixel], above[i], above[i - pixel]));
            }
            break;
        default:
            break;
    }
}

void unfilterPngRow(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                    std::size_t end, std::size_t pixel) {
#if defined(__SSE2__)
    if (gpu::fastPixelLoopsActive()) {
        switch (pixel) {
            case 1:
                return unfilterRowSse2<1>(filter, row, above, begin, end);
            case 2:
                return unfilterRowSse2<2>(filter, row, above, begin, end);
            case 3:
                return unfilterRowSse2<3>(filter, row, above, begin, end);
            case 4:
                return unfilterRowSse2<4>(filter, row, above, begin, end);
            case 6:
                return unfilterRowSse2<6>(filter, row, above, begin, end);
            case 8:
                return unfilterRowSse2<8>(filter, row, above, begin, end);
            default:
                break;
        }
    }
#endif
    unfilterPngRowScalar(filter, row, above, begin, end, pixel);
}
}  // namespace velvik::fileio
