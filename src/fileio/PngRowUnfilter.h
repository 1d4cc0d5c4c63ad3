#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::fileio {

// Undoes PNG's row filtering, in place, for the bytes [begin, end) of a row: row holds the
// filtered bytes (those before begin already unfiltered), above the row above, unfiltered
// (zeros above the first row); pixel is the bytes per pixel (1, 2, 3, 4, 6 or 8), begin and end
// whole pixels. A row may be done in column strips on several threads: only the bytes
// [begin, end) of row and above are read, and those of the pixel before begin (of row only
// for the filters that use it, sub, average and Paeth, whose caller has waited for them).
// Filter types outside 1...4 leave the row as it is.
//
// The SSE2 path runs where gpu::fastPixelLoopsActive(); both paths give the same bytes.
void unfilterPngRow(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                    std::size_t end, std::size_t pixel);

// The portable path, for tests.
void unfilterPngRowScalar(int filter, std::uint8_t* row, const std::uint8_t* above,
                          std::size_t begin, std::size_t end, std::size_t pixel);

}  // namespace velvik::fileio
