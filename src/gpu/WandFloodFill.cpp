#include "gpu/WandFloodFill.h"

#include <cstring>
#include <new>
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

}  // namespace

bool floodFillWandRegion(std::uint8_t* cells, std::int64_t width, std::int64_t height,
                         std::int64_t seedX, std::int64_t seedY) {
    const auto rowOf = [&](std::int64_t y) { return cells + y * width; };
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
        return false;
    }
    return true;
}

}  // namespace velvik::gpu
