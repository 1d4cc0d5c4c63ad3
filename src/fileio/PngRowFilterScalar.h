#pragma once

// The byte arithmetic of PNG's filters for 4-byte pixels, shared by the portable path of
// filterPngRow and the AVX2 path's row ends. Byte i of a row is filtered from x (its raw
// value), a (the byte a pixel to the left), b (the byte above) and c (above and to the left);
// bytes outside the row count as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velvik::fileio::png {

inline constexpr int kFilterCount = 5;
inline constexpr std::size_t kPixelBytes = 4;

// Paeth's predictor: whichever of a, b and c is nearest to a + b - c, preferring them in that
// order.
inline int paethPredictor(int a, int b, int c) {
    const int toA = std::abs(b - c), toB = std::abs(a - c), toC = std::abs(a + b - 2 * c);
    return (toA <= toB && toA <= toC) ? a : (toB <= toC ? b : c);
}

inline std::uint8_t filteredByte(int filter, int x, int a, int b, int c) {
    switch (filter) {
        case 1:
            return static_cast<std::uint8_t>(x - a);
        case 2:
            return static_cast<std::uint8_t>(x - b);
        case 3:
            return static_cast<std::uint8_t>(x - ((a + b) >> 1));
        case 4:
            return static_cast<std::uint8_t>(x - paethPredictor(a, b, c));
        default:
            return static_cast<std::uint8_t>(x);
    }
}

inline std::uint64_t magnitude(std::uint8_t filtered) {
    return static_cast<std::uint64_t>(
        std::abs(static_cast<int>(static_cast<std::int8_t>(filtered))));
}

// Adds each filter's magnitudes of bytes [begin, end) to costs.
inline void addFilterCosts(const std::uint8_t* row, const std::uint8_t* previous, std::size_t begin,
                           std::size_t end, std::array<std::uint64_t, kFilterCount>& costs) {
    for (std::size_t i = begin; i < end; ++i) {
        const int x = row[i], b = previous[i];
        const int a = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
        const int c = i >= kPixelBytes ? previous[i - kPixelBytes] : 0;
        for (int filter = 0; filter < kFilterCount; ++filter)
            costs[filter] += magnitude(filteredByte(filter, x, a, b, c));
    }
}

// The filter of the smallest cost, the first on a tie.
inline int cheapestFilter(const std::array<std::uint64_t, kFilterCount>& costs) {
    int best = 0;
    for (int filter = 1; filter < kFilterCount; ++filter) {
        if (costs[filter] < costs[best])
            best = filter;
    }
    return best;
}

// Writes bytes [begin, end) of the row filtered with filter to out[begin, end).
inline void applyFilter(int filter, const std::uint8_t* row, const std::uint8_t* previous,
                        std::size_t begin, std::size_t end, std::uint8_t* out) {
    for (std::size_t i = begin; i < end; ++i) {
        const int a = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
        const int c = i >= kPixelBytes ? previous[i - kPixelBytes] : 0;
        out[i] = filteredByte(filter, row[i], a, previous[i], c);
    }
}

}  // namespace velvik::fileio::png
