#pragma once

#include <cstdint>

namespace velvik::gpu {

// Cell values of the contiguous wand's working map (one byte per pixel, index y x width + x).
inline constexpr std::uint8_t kWandCellIneligible = 0;
inline constexpr std::uint8_t kWandCellEligible = 1;
inline constexpr std::uint8_t kWandCellSelected = 2;

// Marks kWandCellSelected on the 4-connected region of eligible cells that contains the seed,
// and on the seed itself whatever its value; diagonal neighbours never connect. The seed must
// lie inside the map; cells must hold only the three values above.
//
// A scanline fill: it marks whole runs of a row at once and keeps a stack of the runs whose
// neighbouring row still needs looking at, so its memory grows with the outline's
// complexity, not with the region's area, and it never recurses. False when that stack
// could not grow (the map is then partly marked).
bool floodFillWandRegion(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                         std::int64_t seedX, std::int64_t seedY);

}  // namespace velvik::gpu
