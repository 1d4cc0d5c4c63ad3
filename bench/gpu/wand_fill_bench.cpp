// The contiguous wand's fill alone on an 8192 x 8192 cell map shaped like a photograph's at a
// middling tolerance (large regions with ragged outlines and specks): the labelled fill in
// bands, as the wand runs it, against the one-thread scanline fill. `vs_baseline` compares
// the map's bytes per second with a parallel copy of the map in the same process.

#include <benchmark/benchmark.h>

#include "common/Baseline.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/WandFloodFill.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

std::vector<std::uint8_t> photoLikeCells() {
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(kSide * kSide));
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kSide), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            for (std::int64_t x = 0; x < kSide; ++x) {
                const double fx = static_cast<double>(x), fy = static_cast<double>(y);
                const double value = 70 * std::sin(fx / 900) * std::cos(fy / 650) +
                                     18 * std::sin((fx + 2 * fy) / 120);
                const auto hash = static_cast<std::uint32_t>((x * 73856093) ^ (y * 19349663));
                const double grain = static_cast<double>((hash >> 7) % 9) - 4;
                cells[static_cast<std::size_t>(y * kSide + x)] = std::fabs(value + grain) < 40
                                                                     ? gpu::kWandCellEligible
                                                                     : gpu::kWandCellIneligible;
            }
        }
    });
    return cells;
}

void BM_WandFill(benchmark::State& state) {
    const bool banded = state.range(0) != 0;
    const std::vector<std::uint8_t> original = photoLikeCells();
    std::vector<std::uint8_t> cells(original.size());
    const double baseline = parallelCopyBytesPerSecond(cells.size());
    const auto restore = [&] {
        parallelCopy(reinterpret_cast<const std::byte*>(original.data()),
                     reinterpret_cast<std::byte*>(cells.data()), cells.size());
    };
    const double seconds = runTimed(
        state,
        [&] {
            if (banded)
                gpu::floodFillWandRegion(cells.data(), kSide, kSide, 2400, 2400);
            else
                gpu::floodFillWandRegionByScanlines(cells.data(), kSide, kSide, 2400, 2400);
        },
        restore);
    reportVsBaseline(state, cells.size(), seconds, baseline);
}
BENCHMARK(BM_WandFill)
    ->ArgName("banded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
