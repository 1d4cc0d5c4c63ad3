#pragma once

// Bounding-box scans over row blocks for the bounding-rectangle kernels. A row is searched
// from the left for its first counted pixel and, when there is one, from the right for its
// last, so pixels between the two are never read. The searches test blocks of pixels with
// a branch-free OR (which the compiler vectorises) and look at single pixels only inside
// the block that holds a hit.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gpu/Texture.h"
#include "gpu/kernels/GeometryKernelSupport.h"

namespace velvik::gpu::kernels {

inline constexpr std::int64_t kScanBlockPixels = 64;

// Flags are ORed at the pixel width where possible, so the vector loop needs no widening.
template <class T>
using ScanFlag = std::conditional_t<sizeof(T) <= 2, std::uint16_t, std::uint32_t>;

// Index of the first pixel in [x0, x1) of row for which counts(pixel) holds, or -1. Pixels
// are read as T at row + x * sizeof(T).
template <class T, class Counts>
std::int64_t firstCounted(const std::byte* row, std::int64_t x0, std::int64_t x1, Counts counts) {
    std::int64_t x = x0;
    for (; x + kScanBlockPixels <= x1; x += kScanBlockPixels) {
        ScanFlag<T> any = 0;
        for (std::int64_t k = 0; k < kScanBlockPixels; ++k) {
            any |= counts(loadAs<T>(row + static_cast<std::size_t>(x + k) * sizeof(T))) ? 1 : 0;
        }
        if (any != 0)
            break;
    }
    for (; x < x1; ++x) {
        if (counts(loadAs<T>(row + static_cast<std::size_t>(x) * sizeof(T))))
            return x;
    }
    return -1;
}

// Index of the last pixel in [x0, x1) of row for which counts(pixel) holds, or -1.
template <class T, class Counts>
std::int64_t lastCounted(const std::byte* row, std::int64_t x0, std::int64_t x1, Counts counts) {
    std::int64_t x = x1;
    for (; x - kScanBlockPixels >= x0; x -= kScanBlockPixels) {
        ScanFlag<T> any = 0;
        for (std::int64_t k = 1; k <= kScanBlockPixels; ++k) {
            any |= counts(loadAs<T>(row + static_cast<std::size_t>(x - k) * sizeof(T))) ? 1 : 0;
        }
        if (any != 0)
            break;
    }
    for (; x > x0; --x) {
        if (counts(loadAs<T>(row + static_cast<std::size_t>(x - 1) * sizeof(T))))
            return x - 1;
    }
    return -1;
}

// The bounding box of the counted pixels of a block, pixels read as T.
template <class T, class Counts>
LocalBounds scanBounds(const Texture& texture, const PixelBlock& block, Counts counts) {
    LocalBounds bounds;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::byte* row = texture.deviceRow(y);
        const std::int64_t first = firstCounted<T>(row, block.x0, block.x1, counts);
        if (first < 0)
            continue;
        bounds.addRow(y, first, lastCounted<T>(row, first, block.x1, counts));
    }
    return bounds;
}

}  // namespace velvik::gpu::kernels
