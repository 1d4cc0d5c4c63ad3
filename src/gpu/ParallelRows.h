#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#include "gpu/Library.h"

namespace velvik::gpu {

// Bands carry at least this many pixels, so that scheduling costs stay small beside the work
// and small textures run on one thread.
inline constexpr std::int64_t kMinPixelsPerBand = 16 * 1024;

// Calls body(y) for every row 0 <= y < height, in parallel bands of whole rows.
template <class Body>
void parallelForRows(std::int64_t height, std::int64_t width, const Body& body) {
    if (height <= 0)
        return;
    const std::int64_t grain =
        std::max<std::int64_t>(1, kMinPixelsPerBand / std::max<std::int64_t>(1, width));
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, height, grain),
                      [&](const tbb::blocked_range<std::int64_t>& rows) {
                          for (std::int64_t y = rows.begin(); y != rows.end(); ++y)
                              body(y);
                      });
}

// A tall grid is cut into no more than about this many bands (bands are split in halves down
// to at most twice this). Few: plenty for work stealing to balance the threads, and few enough
// that a kernel's per-band start-up stays small beside the band's work. Many: for kernels
// without one, whose last bands then leave the other threads idle for less time.
inline constexpr std::uint32_t kFewBandsPerGrid = 64;
inline constexpr std::uint32_t kManyBandsPerGrid = 256;

// Splits a dispatch grid into ranges for the kernel: bands of whole rows for a 2D grid (few or
// many of them, see RowBands), spans of threads for a one-dimensional grid (height 1).
template <class Body>
void forEachRowBand(std::uint32_t gridWidth, std::uint32_t gridHeight, RowBands bands,
                    const Body& body) {
    if (gridWidth == 0 || gridHeight == 0)
        return;
    if (gridHeight == 1) {
        const std::uint32_t grain = static_cast<std::uint32_t>(kMinPixelsPerBand);
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, gridWidth, grain),
                          [&](const tbb::blocked_range<std::uint32_t>& span) {
                              body(GridRange{span.begin(), span.end(), 0, 1});
                          });
        return;
    }
    const std::uint32_t maxBands = bands == RowBands::many ? kManyBandsPerGrid : kFewBandsPerGrid;
    const std::uint32_t grain = std::max<std::uint32_t>(
        {1, static_cast<std::uint32_t>(kMinPixelsPerBand / gridWidth),
         static_cast<std::uint32_t>((gridHeight + maxBands - 1) / maxBands)});
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, gridHeight, grain),
                      [&](const tbb::blocked_range<std::uint32_t>& rows) {
                          body(GridRange{0, gridWidth, rows.begin(), rows.end()});
                      });
}

}  // namespace velvik::gpu
