/*
 * Works in two passes over the same row: the first sums what each filter would cost, the second
 * writes only the cheapest one's bytes, behind its type byte. The path is picked anew for each row
 * at run time.
 */
#include "fileio/PngRowFilter.h"

#include <array>
#include <cstdlib>

#include "fileio/PngRowFilterScalar.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::fileio {

void filterPngRowScalar(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                        std::uint8_t* out) {
    std::array<std::uint64_t, png::kFilterCount> costs{};
    png::addFilterCosts(row, previous, 0, length, costs);
    const int best = png::cheapestFilter(costs);
    out[0] = static_cast<std::uint8_t>(best);
    // Passing out + 1 keeps filtered byte i at index i past the type byte.
    png::applyFilter(best, row, previous, 0, length, out + 1);
}

void filterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                  std::uint8_t* out) {
    if (gpu::fastPixelLoopsActive()) {
        filterPngRowAvx2(row, previous, length, out);
    } else {
        filterPngRowScalar(row, previous, length, out);
    }
}

}  // namespace velvik::fileio
