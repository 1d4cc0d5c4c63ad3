#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::fileio {

// PNG's adaptive row filtering for rows of 4-byte pixels, as libpng chooses: of the five
// filters (none, sub, up, average, Paeth) the row takes the one whose output has the smallest
// sum of magnitudes, its bytes taken as signed values; the first of them on a tie.
//
// Filters length bytes of row; previous is the row above (all zeros for the first row, never
// null). out receives the filter type and then the length filtered bytes. The AVX2 path runs
// where gpu::fastPixelLoopsActive() (not in a VELVIK_FORCE_SCALAR build); both paths give the
// same bytes.
void filterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                  std::uint8_t* out);

// The two paths, for tests; the AVX2 one must only run where gpu::fastPixelLoopsSupported().
void filterPngRowScalar(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                        std::uint8_t* out);
void filterPngRowAvx2(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                      std::uint8_t* out);

}  // namespace velvik::fileio
