#include "gpu/WandFloodFill.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace velvik::gpu {
namespace {

// Cells [left, right] of row y are selected; row y + dy beside them is still to be examined.
struct PendingRun {
    std::int32_t left, right, y, dy;
};

constexpr std::uint64_t kAllEligible = 0x0101010101010101ull;

// First index in [x, end) whose cell is not eligible, or end. Whole words at a time, since
// large regions make long runs.
std::int64_t eligibleRunEnd(const std::uint8_t* row, std::int64_t x, std::int64_t end) {
    while (x + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word != kAllEligible)
            break;
        x += 8;
    }
    while (x < end && row[x] == kWandCellEligible)
        ++x;
    return x;
}

// Smallest index s <= x with every cell of [s, x) eligible (stops at 0).
std::int64_t eligibleRunStart(const std::uint8_t* row, std::int64_t x) {
    while (x >= 8) {
        std::uint64_t word;
        std::memcpy(&word, row + x - 8, 8);
        if (word != kAllEligible)
            break;
        x -= 8;
    }
    while (x > 0 && row[x - 1] == kWandCellEligible)
        --x;
    return x;
}

// Bit k of the result is set when byte k of the 8 at cells holds an eligible cell (the only
// value of the three with its lowest bit set): the bytes' low bits gathered by one multiply,
// whose partial products never overlap.
std::uint64_t eligibleBits8(const std::uint8_t* cells) {
    std::uint64_t word;
    std::memcpy(&word, cells, 8);
    return ((word & kAllEligible) * 0x0102040810204080ull) >> 56;
}

// Calls emit(x0, x1) for every maximal run x0 <= x <= x1 of eligible cells of the row, left
// to right, 64 cells at a time: where eligibility changes from one cell to the next is where
// a run starts or ends.
template <class Emit>
void forEachEligibleRun(const std::uint8_t* row, std::int64_t width, const Emit& emit) {
    std::int64_t start = -1;     // of the open run, if any
    std::uint64_t previous = 0;  // whether the cell before the block is eligible
    for (std::int64_t base = 0; base < width; base += 64) {
        std::uint64_t bits = 0;
        if (base + 64 <= width) {
            for (int word = 0; word < 8; ++word)
                bits |= eligibleBits8(row + base + 8 * word) << (8 * word);
        } else {
            for (std::int64_t k = 0; k < width - base; ++k)
                bits |= std::uint64_t{row[base + k] == kWandCellEligible} << k;
        }
        std::uint64_t changes = bits ^ ((bits << 1) | previous);
        previous = bits >> 63;
        while (changes != 0) {
            const std::int64_t x = base + std::countr_zero(changes);
            changes &= changes - 1;
            if (start < 0) {
                start = x;
            } else {
                emit(start, x - 1);
                start = -1;
            }
        }
    }
    if (start >= 0)
        emit(start, width - 1);
}

// A run of eligible cells x0 <= x <= x1 of one row.
struct Run {
    std::int32_t x0, x1;
};

// The runs of one band of rows and how they join. runs holds each row's runs left to right,
// row after row; row r of the band owns runs[rowStart[r]] up to runs[rowStart[r + 1]].
// parent links each run to one of lower index in the same component (a root links to
// itself).
struct Band {
    std::int64_t y0 = 0, y1 = 0;
    std::vector<Run> runs;
    std::vector<std::uint32_t> rowStart;
    std::vector<std::uint32_t> parent;
    std::size_t offset = 0;  // index of the band's first run among all bands' runs
    bool overflowed = false;

    std::size_t rowBegin(std::int64_t y) const {
        return rowStart[static_cast<std::size_t>(y - y0)];
    }
    std::size_t rowEnd(std::int64_t y) const {
        return rowStart[static_cast<std::size_t>(y - y0) + 1];
    }
};

// Union-find over run indices whose links always go to a lower index, so that one pass in
// ascending order links every entry to its root.
template <class Index>
Index findRoot(std::vector<Index>& parent, Index i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

template <class Index>
void join(std::vector<Index>& parent, Index a, Index b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// Calls touch(i, j) for every run i of [a0, a1) overlapping run j of [b0, b1) in columns (runs
// of vertically adjacent rows, each row's runs ordered left to right): the 4-connected pairs.
template <class Touch>
void forEachTouchingPair(const std::vector<Run>& aRuns, std::size_t a0, std::size_t a1,
                         const std::vector<Run>& bRuns, std::size_t b0, std::size_t b1,
                         const Touch& touch) {
    std::size_t i = a0, j = b0;
    while (i < a1 && j < b1) {
        const Run& a = aRuns[i];
        const Run& b = bRuns[j];
        if (a.x0 <= b.x1 && b.x0 <= a.x1)
            touch(i, j);
        if (a.x1 < b.x1)
            ++i;
        else
            ++j;
    }
}

// Finds the band's runs and joins those of adjacent rows within it.
// Stops, flagging the band, once all bands together hold more than maxRuns runs.
void labelBand(const std::uint8_t* cells, std::int64_t width, std::size_t maxRuns,
               std::atomic<std::size_t>& totalRuns, Band& band) {
    band.rowStart.reserve(static_cast<std::size_t>(band.y1 - band.y0) + 1);
    for (std::int64_t y = band.y0; y < band.y1; ++y) {
        band.rowStart.push_back(static_cast<std::uint32_t>(band.runs.size()));
        forEachEligibleRun(cells + y * width, width, [&](std::int64_t x0, std::int64_t x1) {
            band.runs.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1)});
        });
        const std::size_t rowRuns = band.runs.size() - band.rowStart.back();
        if (totalRuns.fetch_add(rowRuns, std::memory_order_relaxed) + rowRuns > maxRuns) {
            band.overflowed = true;
            return;
        }
    }
    band.rowStart.push_back(static_cast<std::uint32_t>(band.runs.size()));
    band.parent.resize(band.runs.size());
    std::iota(band.parent.begin(), band.parent.end(), 0u);
    for (std::int64_t y = band.y0 + 1; y < band.y1; ++y) {
        forEachTouchingPair(band.runs, band.rowBegin(y - 1), band.rowEnd(y - 1), band.runs,
                            band.rowBegin(y), band.rowEnd(y), [&](std::size_t i, std::size_t j) {
                                join(band.parent, static_cast<std::uint32_t>(i),
                                     static_cast<std::uint32_t>(j));
                            });
    }
}

}  // namespace

bool floodFillWandRegion(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                         std::int64_t seedX, std::int64_t seedY) {
    // Below this many cells a single thread finishes before bands would pay for themselves.
    constexpr std::int64_t kMinCellsForBands = std::int64_t{1} << 20;
    // Bands of at least this many rows, and about this many bands: enough for every core
    // to take several, few enough that joining their edges stays small.
    constexpr std::int64_t kMinBandRows = 16;
    constexpr std::int64_t kBands = 64;
    if (width * height >= kMinCellsForBands && height >= 2 * kMinBandRows) {
        const std::int64_t bandRows = std::max(kMinBandRows, (height + kBands - 1) / kBands);
        // A run takes 16 bytes of bookkeeping in all: at most one for every 16 cells keeps it
        // within the map's own size.
        const auto maxRuns = static_cast<std::size_t>(width * height / 16);
        switch (floodFillWandRegionInBands(cells, width, height, seedX, seedY, bandRows, maxRuns)) {
            case BandedFillResult::filled:
                return true;
            case BandedFillResult::failed:
                return false;
            case BandedFillResult::declined:
                break;
        }
    }
    return floodFillWandRegionByScanlines(cells, width, height, seedX, seedY);
}

BandedFillResult floodFillWandRegionInBands(std::uint8_t* cells, std::int64_t width,
                                            std::int64_t height, std::int64_t seedX,
                                            std::int64_t seedY, std::int64_t bandRows,
                                            std::size_t maxRuns) {
    bandRows = std::max<std::int64_t>(bandRows, 1);
    std::uint8_t* seedCell = cells + seedY * width + seedX;
    const std::uint8_t seedValue = *seedCell;
    // The seed joins whatever its value: as an eligible cell it is found with its neighbours.
    *seedCell = kWandCellEligible;
    try {
        const auto bandCount = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
        std::vector<Band> bands(bandCount);
        for (std::size_t b = 0; b < bandCount; ++b) {
            bands[b].y0 = static_cast<std::int64_t>(b) * bandRows;
            bands[b].y1 = std::min(height, bands[b].y0 + bandRows);
        }
        std::atomic<bool> failed{false};
        std::atomic<std::size_t> totalRuns{0};
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bandCount, 1), [&](const auto& range) {
            for (std::size_t b = range.begin(); b != range.end(); ++b) {
                try {
                    labelBand(cells, width, maxRuns, totalRuns, bands[b]);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
        });
        if (failed) {
            *seedCell = seedValue;
            return BandedFillResult::failed;
        }
        std::size_t total = 0;
        for (Band& band : bands) {
            band.offset = total;
            total += band.runs.size();
            if (band.overflowed || total > maxRuns) {
                *seedCell = seedValue;
                return BandedFillResult::declined;
            }
        }
        // All runs in one union-find, each band's links shifted by its offset.
        std::vector<std::uint32_t> parent(total);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bandCount, 1), [&](const auto& range) {
            for (std::size_t b = range.begin(); b != range.end(); ++b) {
                const Band& band = bands[b];
                for (std::size_t i = 0; i < band.parent.size(); ++i)
                    parent[band.offset + i] =
                        static_cast<std::uint32_t>(band.offset) + band.parent[i];
            }
        });
        for (std::size_t b = 0; b + 1 < bandCount; ++b) {
            const Band& above = bands[b];
            const Band& below = bands[b + 1];
            forEachTouchingPair(above.runs, above.rowBegin(above.y1 - 1),
                                above.rowEnd(above.y1 - 1), below.runs, below.rowBegin(below.y0),
                                below.rowEnd(below.y0), [&](std::size_t i, std::size_t j) {
                                    join(parent, static_cast<std::uint32_t>(above.offset + i),
                                         static_cast<std::uint32_t>(below.offset + j));
                                });
        }
        // The seed's run, and its component's root.
        const Band& seedBand = bands[static_cast<std::size_t>(seedY / bandRows)];
        const auto rowRuns = seedBand.runs.begin();
        const auto after =
            std::upper_bound(rowRuns + static_cast<std::ptrdiff_t>(seedBand.rowBegin(seedY)),
                             rowRuns + static_cast<std::ptrdiff_t>(seedBand.rowEnd(seedY)), seedX,
                             [](std::int64_t x, const Run& run) { return x < run.x0; });
        const auto seedRun = static_cast<std::size_t>(after - rowRuns) - 1;
        const std::uint32_t seedRoot =
            findRoot(parent, static_cast<std::uint32_t>(seedBand.offset + seedRun));
        // Every link now goes down to a lower index: one ascending pass roots them all.
        for (std::size_t i = 0; i < total; ++i)
            parent[i] = parent[parent[i]];
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bandCount, 1), [&](const auto& range) {
            for (std::size_t b = range.begin(); b != range.end(); ++b) {
                const Band& band = bands[b];
                for (std::int64_t y = band.y0; y < band.y1; ++y) {
                    std::uint8_t* row = cells + y * width;
                    for (std::size_t i = band.rowBegin(y); i < band.rowEnd(y); ++i) {
                        if (parent[band.offset + i] != seedRoot)
                            continue;
                        const Run& run = band.runs[i];
                        std::memset(row + run.x0, kWandCellSelected,
                                    static_cast<std::size_t>(run.x1 - run.x0 + 1));
                    }
                }
            }
        });
    } catch (const std::bad_alloc&) {
        *seedCell = seedValue;
        return BandedFillResult::failed;
    }
    return BandedFillResult::filled;
}

namespace {

// The scanline fill; prepareRow(y) is called before row y is first read and may stop the fill
// (declined).
template <class PrepareRow>
ScanlineFillResult scanlineFill(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                                std::int64_t seedX, std::int64_t seedY,
                                const PrepareRow& prepareRow) {
    const auto rowOf = [&](std::int64_t y) { return cells + y * width; };
    if (!prepareRow(seedY))
        return ScanlineFillResult::declined;
    std::uint8_t* seedRow = rowOf(seedY);
    const std::int64_t left = eligibleRunStart(seedRow, seedX);
    const std::int64_t right = eligibleRunEnd(seedRow, seedX + 1, width) - 1;
    std::memset(seedRow + left, kWandCellSelected, static_cast<std::size_t>(right - left + 1));

    try {
        std::vector<PendingRun> pending;
        const auto push = [&](std::int64_t l, std::int64_t r, std::int64_t y, std::int32_t dy) {
            pending.push_back({static_cast<std::int32_t>(l), static_cast<std::int32_t>(r),
                               static_cast<std::int32_t>(y), dy});
        };
        push(left, right, seedY, 1);
        push(left, right, seedY, -1);
        while (!pending.empty()) {
            const PendingRun run = pending.back();
            pending.pop_back();
            const std::int64_t y = std::int64_t{run.y} + run.dy;
            if (y < 0 || y >= height)
                continue;
            if (!prepareRow(y))
                return ScanlineFillResult::declined;
            std::uint8_t* row = rowOf(y);
            std::int64_t x = run.left;
            while (x <= run.right) {
                const void* hit = std::memchr(row + x, kWandCellEligible,
                                              static_cast<std::size_t>(run.right - x + 1));
                if (hit == nullptr)
                    break;
                x = static_cast<const std::uint8_t*>(hit) - row;
                // A maximal run of eligible cells through x, possibly reaching past the run
                // it was found from.
                const std::int64_t l = eligibleRunStart(row, x);
                const std::int64_t r = eligibleRunEnd(row, x + 1, width) - 1;
                std::memset(row + l, kWandCellSelected, static_cast<std::size_t>(r - l + 1));
                push(l, r, y, run.dy);
                // Where it overhangs, the row it came from has not been examined there yet.
                if (l < run.left)
                    push(l, run.left - 1, y, -run.dy);
                if (r > run.right)
                    push(run.right + 1, r, y, -run.dy);
                x = r + 2;
            }
        }
    } catch (const std::bad_alloc&) {
        return ScanlineFillResult::failed;
    }
    return ScanlineFillResult::filled;
}

}  // namespace

bool floodFillWandRegionByScanlines(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                                    std::int64_t seedX, std::int64_t seedY) {
    return scanlineFill(cells, width, height, seedX, seedY, [](std::int64_t) { return true; }) ==
           ScanlineFillResult::filled;
}

ScanlineFillResult floodFillWandRegionOnDemand(
    std::uint8_t* cells, std::int64_t width, std::int64_t height, std::int64_t seedX,
    std::int64_t seedY, const std::function<bool(std::int64_t)>& prepareRow) {
    // Each row is asked for once: rows already prepared are not asked again.
    std::vector<std::uint8_t> prepared(static_cast<std::size_t>(height), 0);
    return scanlineFill(cells, width, height, seedX, seedY, [&](std::int64_t y) {
        std::uint8_t& done = prepared[static_cast<std::size_t>(y)];
        if (done)
            return true;
        if (!prepareRow(y))
            return false;
        done = 1;
        return true;
    });
}

}  // namespace velvik::gpu
