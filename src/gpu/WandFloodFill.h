#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velvik::gpu {

// Cell values of the contiguous wand's working map (one byte per pixel, index y x width + x).
inline constexpr std::uint8_t kWandCellIneligible = 0;
inline constexpr std::uint8_t kWandCellEligible = 1;
inline constexpr std::uint8_t kWandCellSelected = 2;

// Marks kWandCellSelected on the 4-connected region of eligible cells that contains the seed,
// and on the seed itself whatever its value; diagonal neighbours never connect. The seed must
// lie inside the map; cells must hold only the three values above. False when memory ran
// out (the map is then partly marked).
//
// Large maps are labelled in parallel bands of rows (floodFillWandRegionInBands), with the
// scanline fill (floodFillWandRegionByScanlines) for small ones and for maps too fragmented
// to label within bounded memory; both give the same cells.
bool floodFillWandRegion(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                         std::int64_t seedX, std::int64_t seedY);

// The scanline fill: whole runs of a row at once, with a stack of the runs whose
// neighbouring row still needs looking at, so its memory grows with the outline's
// complexity, not with the region's area, and it never recurses. One thread.
bool floodFillWandRegionByScanlines(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                                    std::int64_t seedX, std::int64_t seedY);

// The scanline fill over a map whose rows are made only when the fill first reaches them, so
// that a region of a few rows costs a few rows whatever the map's size: prepareRow(y) is
// called once for each row before any of its cells is read (the seed's row first), writes
// that row's cells (ineligible or eligible), and returns false to stop the fill. Rows never
// prepared are never read nor written; the rows next to every row with a selected cell are
// always prepared. Declined when prepareRow stopped it, failed when memory ran out (the map
// is then partly marked either way).
enum class ScanlineFillResult { filled, declined, failed };
ScanlineFillResult floodFillWandRegionOnDemand(std::uint8_t* cells, std::int64_t width,
                                               std::int64_t height, std::int64_t seedX,
                                               std::int64_t seedY,
                                               const std::function<bool(std::int64_t)>& prepareRow);

// The labelled fill. Each band of bandRows rows (the last may be shorter) finds its rows'
// runs of eligible cells and joins the runs that touch from row to row, in parallel; the
// bands' edges are then joined, and every run joined to the seed's is marked, in parallel
// again. It declines, leaving the map as it was, when the map holds more than maxRuns runs
// (their bookkeeping would outgrow the map); it fails when memory runs out (the map is then
// partly marked).
enum class BandedFillResult { filled, declined, failed };
BandedFillResult floodFillWandRegionInBands(std::uint8_t* cells, std::int64_t width,
                                            std::int64_t height, std::int64_t seedX,
                                            std::int64_t seedY, std::int64_t bandRows,
                                            std::size_t maxRuns);

}  // namespace velvik::gpu
