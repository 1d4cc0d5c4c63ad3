/*
 * Finds what a trim needs to know about a texture: whether each of its four edges is a single
 * colour, and which rectangle holds the pixels that differ from a given colour. The edge scan maps
 * one-dimensional grid positions to edge pixels and compares their stored bytes. The bounding scan
 * loads rows as floats in spans and searches inwards from both ends of each row. Both write only
 * to result buffers, which must hold their starting values beforehand, since a range can raise a
 * flag or widen the bounds but never undoes either. Each validate function checks the bindings its
 * kernel then uses without testing them.
 */
#include "gpu/kernels/TrimKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"

namespace velvik::gpu::kernels {
namespace {

struct EdgeWalk {
    std::int64_t length;  // pixels along the edge
    std::int64_t fixed;   // the row (top, bottom) or column (left, right) of the edge
    bool horizontal;
};

EdgeWalk edgeWalk(const Texture& texture, int edge) {
    switch (edge) {
        case kTrimEdgeTop:
            return {texture.width(), 0, true};
        case kTrimEdgeBottom:
            return {texture.width(), texture.height() - 1, true};
        case kTrimEdgeLeft:
            return {texture.height(), 0, false};
        default:
            return {texture.height(), texture.width() - 1, false};
    }
}

// The caller keeps i within 0 ... length - 1; nothing is clamped here.
const std::byte* edgePixel(const Texture& texture, const EdgeWalk& walk, std::int64_t i) {
    const std::int64_t x = walk.horizontal ? i : walk.fixed;
    const std::int64_t y = walk.horizontal ? walk.fixed : i;
    return texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel();
}

// True when any channel of the pixel differs from the colour by more than the tolerance.
inline bool differs(const float* p, const Rgba& color) {
    // The tests ask for "within" and negate the result, so a NaN channel, which fails every
    // comparison, counts as differing. The single & evaluates all four without branching.
    return !((std::fabs(p[0] - color.r) <= kTrimColorTolerance) &
             (std::fabs(p[1] - color.g) <= kTrimColorTolerance) &
             (std::fabs(p[2] - color.b) <= kTrimColorTolerance) &
             (std::fabs(p[3] - color.a) <= kTrimColorTolerance));
}

// First (fromLeft) or last pixel of [x0, x1) in row y that differs from color, or -1.
// Reads the row in spans from the chosen end, stopping at the span that holds the answer.
std::int64_t findDiffering(const Texture& texture, std::int64_t y, std::int64_t x0, std::int64_t x1,
                           const Rgba& color, bool fromLeft) {
    const PixelFormat format = texture.pixelFormat();
    const std::size_t bpp = texture.bytesPerPixel();
    const std::byte* row = texture.deviceRow(y);
    std::array<float, 4 * kRowChunkPixels> pixels;
    std::array<std::uint8_t, kRowChunkPixels> flags;
    const auto chunk = static_cast<std::int64_t>(kRowChunkPixels);
    for (std::int64_t done = 0; done < x1 - x0; done += chunk) {
        const std::int64_t n = std::min(chunk, x1 - x0 - done);
        // From the right, spans are laid back from x1, so the short one comes last, at x0. With
        // 256-pixel spans, x0 = 0 and x1 = 600, they start at 344, 88 and 0, the last 88 pixels
        // long.
        const std::int64_t start = fromLeft ? x0 + done : x1 - done - n;
        loadRowFloat4(format, row + static_cast<std::size_t>(start) * bpp,
                      static_cast<std::size_t>(n), pixels.data());
        unsigned any = 0;
        // The whole span is flagged without an early exit; the exact pixel is looked for only when
        // some flag is set.
        for (std::int64_t k = 0; k < n; ++k) {
            flags[static_cast<std::size_t>(k)] =
                differs(&pixels[4 * static_cast<std::size_t>(k)], color) ? 1 : 0;
            any |= flags[static_cast<std::size_t>(k)];
        }
        if (any == 0)
            continue;
        if (fromLeft) {
            for (std::int64_t k = 0; k < n; ++k) {
                if (flags[static_cast<std::size_t>(k)])
                    return start + k;
            }
        } else {
            for (std::int64_t k = n - 1; k >= 0; --k) {
                if (flags[static_cast<std::size_t>(k)])
                    return start + k;
            }
        }
    }
    return -1;
}

}  // namespace

void checkEdgeUniformity(const KernelArgs& args, const GridRange& range) {
    const Texture& texture = *args.textures[0];
    if (range.y0 > 0 || range.y1 == 0)
        return;  // a one-dimensional grid has row 0 only
    const std::int64_t side = std::max(texture.width(), texture.height());
    auto* flags = reinterpret_cast<std::uint32_t*>(resultBuffer(args, 0));
    std::byte* colors = resultBuffer(args, 1);
    const std::size_t bpp = texture.bytesPerPixel();
    for (int edge = 0; edge < 4; ++edge) {
        const EdgeWalk walk = edgeWalk(texture, edge);
        const std::int64_t base = edge * side;
        // Cuts the range down to this edge's own positions. For a 6 x 4 texture side is 6, so a
        // range of 10 ... 19 covers pixels 4 and 5 of the bottom row, all 4 of the left column
        // (positions 16 and 17 are skipped) and the top 2 of the right column.
        const std::int64_t i0 = std::max<std::int64_t>(range.x0, base) - base;
        const std::int64_t i1 = std::min<std::int64_t>(range.x1, base + walk.length) - base;
        if (i0 >= i1)
            continue;
        // Every range compares with the edge's pixel 0, even when it starts midway, so ranges
        // sharing an edge reach one verdict without exchanging anything.
        const std::byte* first = edgePixel(texture, walk, 0);
        // Only the range that holds the edge's position 0 writes its colour.
        if (i0 == 0) {
            float color[4];
            loadRowFloat4(texture.pixelFormat(), first, 1, color);
            std::memcpy(colors + sizeof(Rgba) * static_cast<std::size_t>(edge), color,
                        sizeof color);
        }
        bool uniform = true;
        for (std::int64_t i = i0; i < i1 && uniform; ++i) {
            uniform = std::memcmp(edgePixel(texture, walk, i), first, bpp) == 0;
        }
        if (!uniform) {
            // Several ranges may find the same edge non-uniform at once. They all store 1, so
            // relaxed order is enough, and a uniform stretch writes nothing that could hide
            // another range's finding.
            std::atomic_ref<std::uint32_t>(flags[edge]).store(1, std::memory_order_relaxed);
        }
    }
}

bool validateCheckEdgeUniformity(const KernelArgs& args) {
    return boundTexture(args, 0) != nullptr && resultBufferBound(args, 0, sizeof(EdgeFlags)) &&
           resultBufferBound(args, 1, sizeof(EdgeColors));
}

void trimBoundingRect(const KernelArgs& args, const GridRange& range) {
    const Texture& texture = *args.textures[0];
    const PixelBlock block = clipToTexture(range, texture);
    if (block.empty())
        return;
    const Rgba color = args.record<ColorRecord>(1).color;
    LocalBounds bounds;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::int64_t first = findDiffering(texture, y, block.x0, block.x1, color, true);
        if (first < 0)
            continue;
        // The search from the right stops at first, which is known to differ, so it cannot return
        // -1; a lone differing pixel gives the same column twice.
        bounds.addRow(y, first, findDiffering(texture, y, first, block.x1, color, false));
    }
    // Rows are gathered locally and merged once per range, which keeps the shared buffer out of
    // the row loop.
    mergeBounds(resultBuffer(args, 0), bounds);
}

bool validateTrimBoundingRect(const KernelArgs& args) {
    return boundTexture(args, 0) != nullptr && resultBufferBound(args, 0, sizeof(BoundsBuffer)) &&
           recordBound<ColorRecord>(args, 1);
}

}  // namespace velvik::gpu::kernels
