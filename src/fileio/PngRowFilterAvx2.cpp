// The AVX2 path of filterPngRow: 32 bytes a step, the row's first pixel and its last bytes
// through the portable arithmetic.

#include <immintrin.h>

#include <array>

#include "fileio/PngRowFilter.h"
#include "fileio/PngRowFilterScalar.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace velvik::fileio {
namespace {

constexpr std::size_t kStep = 32;

// The neighbours of 32 bytes at i (i >= 4).
struct Block {
    __m256i x, a, b, c;
};

inline __m256i load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The loads for a and c start one pixel back, hence i >= 4; the caller also keeps i + 32 within
// the row, as each load takes a full 32 bytes.
inline Block loadBlock(const std::uint8_t* row, const std::uint8_t* previous, std::size_t i) {
    return {load(row + i), load(row + i - png::kPixelBytes), load(previous + i),
            load(previous + i - png::kPixelBytes)};
}

// Paeth's predictor of sixteen bytes widened to 16 bits.
inline __m256i paethWords(__m256i a, __m256i b, __m256i c) {
    // With p = a + b - c, the distance p - a is b - c, p - b is a - c, and p - c is their sum.
    // That sum can reach 510 either way, which is why the bytes are widened first.
    const __m256i toA = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
    const __m256i toB = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
    const __m256i toC =
        _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, c), _mm256_sub_epi16(a, c)));
    // Strict comparisons keep a on a tie, then b, as paethPredictor does. For a = 10, b = 20, c =
    // 15 the distances are 5, 5 and 0, so c is taken.
    const __m256i notA =
        _mm256_or_si256(_mm256_cmpgt_epi16(toA, toB), _mm256_cmpgt_epi16(toA, toC));
    const __m256i bOrC = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(toB, toC));
    return _mm256_blendv_epi8(a, bOrC, notA);
}

// Widening and packing both work within 128-bit lanes, so the bytes come back in order.
inline __m256i paethPrediction(const Block& v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = paethWords(_mm256_unpacklo_epi8(v.a, zero), _mm256_unpacklo_epi8(v.b, zero),
                                   _mm256_unpacklo_epi8(v.c, zero));
    const __m256i high =
        paethWords(_mm256_unpackhi_epi8(v.a, zero), _mm256_unpackhi_epi8(v.b, zero),
                   _mm256_unpackhi_epi8(v.c, zero));
    // Each word is one of a, b or c, so within 0...255, and the saturating pack changes nothing.
    return _mm256_packus_epi16(low, high);
}

// floor((a + b) / 2): the rounded-up average less the carried-out low bit.
inline __m256i floorAverage(__m256i a, __m256i b) {
    // For 5 and 8 the average rounds up to 7, the odd bit is 1, and the result is 6, as 13 >> 1
    // gives.
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                           _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// Filter is a template argument so that the choice is settled at compile time, not in each step.
// The subtractions wrap modulo 256, like the cast in filteredByte.
template <int Filter>
inline __m256i filtered(const Block& v) {
    if constexpr (Filter == 0)
        return v.x;
    if constexpr (Filter == 1)
        return _mm256_sub_epi8(v.x, v.a);
    if constexpr (Filter == 2)
        return _mm256_sub_epi8(v.x, v.b);
    if constexpr (Filter == 3)
        return _mm256_sub_epi8(v.x, floorAverage(v.a, v.b));
    return _mm256_sub_epi8(v.x, paethPrediction(v));
}

// Four partial sums of the bytes' magnitudes as signed values.
inline __m256i magnitudes(__m256i bytes) {
    // The absolute value of -128 stays 0x80, which the sum reads as unsigned 128, the same as
    // magnitude gives.
    return _mm256_sad_epu8(_mm256_abs_epi8(bytes), _mm256_setzero_si256());
}

inline std::uint64_t total(__m256i sums) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Bytes [kPixelBytes, end) in steps; end is what the steps reach.
std::size_t stepsEnd(std::size_t length) {
    // Also keeps the subtraction below from wrapping for a row shorter than a pixel. A length of
    // 80 gives 4 + 2 * 32 = 68, leaving 12 bytes to the portable code.
    if (length < png::kPixelBytes + kStep)
        return png::kPixelBytes;
    return png::kPixelBytes + (length - png::kPixelBytes) / kStep * kStep;
}

// Neighbours are read raw from row, so out must be separate memory: in place, a step would take
// filtered bytes for its left pixel.
template <int Filter>
void applySteps(const std::uint8_t* row, const std::uint8_t* previous, std::size_t end,
                std::uint8_t* out) {
    for (std::size_t i = png::kPixelBytes; i < end; i += kStep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            filtered<Filter>(loadBlock(row, previous, i)));
    }
}

}  // namespace

void filterPngRowAvx2(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                      std::uint8_t* out) {
    // The first pixel has no left neighbour to load; the portable code counts it as zero.
    const std::size_t head = std::min(length, png::kPixelBytes);
    const std::size_t end = stepsEnd(length);
    std::array<std::uint64_t, png::kFilterCount> costs{};
    png::addFilterCosts(row, previous, 0, head, costs);
    __m256i sums[png::kFilterCount];
    for (__m256i& sum : sums)
        sum = _mm256_setzero_si256();
    for (std::size_t i = png::kPixelBytes; i < end; i += kStep) {
        const Block v = loadBlock(row, previous, i);
        sums[0] = _mm256_add_epi64(sums[0], magnitudes(filtered<0>(v)));
        sums[1] = _mm256_add_epi64(sums[1], magnitudes(filtered<1>(v)));
        sums[2] = _mm256_add_epi64(sums[2], magnitudes(filtered<2>(v)));
        sums[3] = _mm256_add_epi64(sums[3], magnitudes(filtered<3>(v)));
        sums[4] = _mm256_add_epi64(sums[4], magnitudes(filtered<4>(v)));
    }
    for (int filter = 0; filter < png::kFilterCount; ++filter)
        costs[filter] += total(sums[filter]);
    // For a row shorter than a pixel this range starts past length, so nothing is added twice.
    png::addFilterCosts(row, previous, std::max(head, end), length, costs);

    const int best = png::cheapestFilter(costs);
    out[0] = static_cast<std::uint8_t>(best);
    std::uint8_t* filteredRow = out + 1;
    png::applyFilter(best, row, previous, 0, head, filteredRow);
    // Turns the run-time choice into a template argument; cheapestFilter returns 0...4, so default
    // is Paeth.
    switch (best) {
        case 0:
            applySteps<0>(row, previous, end, filteredRow);
            break;
        case 1:
            applySteps<1>(row, previous, end, filteredRow);
            break;
        case 2:
            applySteps<2>(row, previous, end, filteredRow);
            break;
        case 3:
            applySteps<3>(row, previous, end, filteredRow);
            break;
        default:
            applySteps<4>(row, previous, end, filteredRow);
            break;
    }
    png::applyFilter(best, row, previous, std::max(head, end), length, filteredRow);
}

}  // namespace velvik::fileio

#pragma GCC pop_options
