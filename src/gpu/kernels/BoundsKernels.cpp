#include "gpu/kernels/BoundsKernels.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/ParallelRows.h"
#include "gpu/kernels/BoundsScan.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/MaskRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

struct Float4 {
    float v[4];
};

// These scans are memory-bound when the block is empty. Compiled (with the scan inlined)
// for x86-64-v3 as well, picked at load time where the processor has it, they keep up
// with memory on one core.

// The bounding box of the mask values above 0.
__attribute__((flatten)) VELVIK_VECTOR_CLONES LocalBounds maskBounds(const Texture& mask,
                                                                     const PixelBlock& block) {
    return scanBounds<std::uint16_t>(mask, block, [](std::uint16_t p) { return halfAboveZero(p); });
}

template <class T>
struct PixelType {
    using type = T;
};

// Calls visit(PixelType<T>{}, counts) with the type a pixel of format is read as and the test
// of a pixel with content: alpha (or, for R16Float, value) above 0. Pixels are read whole as
// integers on little-endian memory, so the alpha channel sits in the top bits. none for a
// format without pixels.
template <class R, class Visit>
R visitContentTest(PixelFormat format, R none, Visit visit) {
    switch (format) {
        case PixelFormat::R16Float:
            return visit(PixelType<std::uint16_t>{},
                         [](std::uint16_t p) { return halfAboveZero(p); });
        case PixelFormat::RG8Unorm:
            return visit(PixelType<std::uint16_t>{}, [](std::uint16_t p) { return (p >> 8) != 0; });
        case PixelFormat::RG16Unorm:
            return visit(PixelType<std::uint32_t>{},
                         [](std::uint32_t p) { return (p >> 16) != 0; });
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
            return visit(PixelType<std::uint32_t>{},
                         [](std::uint32_t p) { return (p >> 24) != 0; });
        case PixelFormat::RGBA16Float:
            return visit(PixelType<std::uint64_t>{}, [](std::uint64_t p) {
                return halfAboveZero(static_cast<std::uint16_t>(p >> 48));
            });
        case PixelFormat::RGBA32Float:
            return visit(PixelType<Float4>{}, [](const Float4& p) { return p.v[3] > 0.0f; });
        case PixelFormat::Invalid:
            break;
    }
    return none;
}

// The bounding box of the pixels with content.
__attribute__((flatten)) VELVIK_VECTOR_CLONES LocalBounds contentBounds(const Texture& texture,
                                                                        const PixelBlock& block) {
    return visitContentTest(texture.pixelFormat(), LocalBounds{}, [&](auto type, auto counts) {
        return scanBounds<typename decltype(type)::type>(texture, block, counts);
    });
}

// The first and the last pixel with content in [x0, x1) of a row, or -1.
__attribute__((flatten)) VELVIK_VECTOR_CLONES std::int64_t firstContent(PixelFormat format,
                                                                        const std::byte* row,
                                                                        std::int64_t x0,
                                                                        std::int64_t x1) {
    return visitContentTest(format, std::int64_t{-1}, [&](auto type, auto counts) {
        return firstCounted<typename decltype(type)::type>(row, x0, x1, counts);
    });
}

__attribute__((flatten)) VELVIK_VECTOR_CLONES std::int64_t lastContent(PixelFormat format,
                                                                       const std::byte* row,
                                                                       std::int64_t x0,
                                                                       std::int64_t x1) {
    return visitContentTest(format, std::int64_t{-1}, [&](auto type, auto counts) {
        return lastCounted<typename decltype(type)::type>(row, x0, x1, counts);
    });
}

void lowerTo(std::atomic<std::int64_t>& bound, std::int64_t value) {
    std::int64_t current = bound.load(std::memory_order_relaxed);
    while (value < current && !bound.compare_exchange_weak(current, value))
        ;
}

void raiseTo(std::atomic<std::int64_t>& bound, std::int64_t value) {
    std::int64_t current = bound.load(std::memory_order_relaxed);
    while (value > current && !bound.compare_exchange_weak(current, value))
        ;
}

// Rows taken together by one task of the top and bottom searches: enough pixels that the
// scheduling stays small beside the reading, few enough that the tasks which started beyond
// the first hit have read little when they learn of it.
std::int64_t rowsPerTask(std::int64_t width) {
    return std::max<std::int64_t>(1, 16 * 1024 / width);
}

// The first row in [0, height) with content, or height. The tasks search their rows
// downwards and stop at their first hit, or at a row below a hit found already.
std::int64_t topContentRow(const Texture& texture) {
    const std::int64_t width = texture.width(), height = texture.height();
    const std::int64_t rows = rowsPerTask(width);
    std::atomic<std::int64_t> top{height};
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(0, (height + rows - 1) / rows),
        [&](const tbb::blocked_range<std::int64_t>& tasks) {
            const std::int64_t y1 = std::min(height, tasks.end() * rows);
            for (std::int64_t y = tasks.begin() * rows; y < y1; ++y) {
                if (y >= top.load(std::memory_order_relaxed))
                    return;
                if (firstContent(texture.pixelFormat(), texture.deviceRow(y), 0, width) >= 0) {
                    lowerTo(top, y);
                    return;
                }
            }
        });
    return top.load();
}

// The last row in [top, height) with content, given that row top has some: the tasks
// search their rows upwards from the bottom.
std::int64_t bottomContentRow(const Texture& texture, std::int64_t top) {
    const std::int64_t width = texture.width(), height = texture.height();
    const std::int64_t rows = rowsPerTask(width);
    const std::int64_t below = height - top - 1;  // the rows after top
    std::atomic<std::int64_t> bottom{top};
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(0, (below + rows - 1) / rows),
        [&](const tbb::blocked_range<std::int64_t>& tasks) {
            const std::int64_t y1 = height - 1 - std::min(below, tasks.end() * rows);
            for (std::int64_t y = height - 1 - tasks.begin() * rows; y > y1; --y) {
                if (y <= bottom.load(std::memory_order_relaxed))
                    return;
                if (firstContent(texture.pixelFormat(), texture.deviceRow(y), 0, width) >= 0) {
                    raiseTo(bottom, y);
                    return;
                }
            }
        });
    return bottom.load();
}

}  // namespace

std::optional<PixelRect> layerContentBounds(const Texture& texture) {
    const std::int64_t width = texture.width(), height = texture.height();
    const PixelFormat format = texture.pixelFormat();
    if (width <= 0 || height <= 0 || format == PixelFormat::Invalid)
        return std::nullopt;
    const std::int64_t top = topContentRow(texture);
    if (top >= height)
        return std::nullopt;
    const std::int64_t bottom = bottomContentRow(texture, top);
    // The first and last rows have content, so they give the columns a start; each row
    // between is searched only outside the columns found so far, from its ends inwards.
    std::atomic<std::int64_t> left{width}, right{-1};
    for (const std::int64_t y : {top, bottom}) {
        const std::byte* row = texture.deviceRow(y);
        const std::int64_t first = firstContent(format, row, 0, width);
        lowerTo(left, first);
        raiseTo(right, lastContent(format, row, first, width));
    }
    parallelForRows(bottom - top - 1, width, [&](std::int64_t i) {
        const std::byte* row = texture.deviceRow(top + 1 + i);
        const std::int64_t l = left.load(std::memory_order_relaxed);
        if (l > 0) {
            const std::int64_t first = firstContent(format, row, 0, l);
            if (first >= 0)
                lowerTo(left, first);
        }
        const std::int64_t r = right.load(std::memory_order_relaxed);
        if (r < width - 1) {
            const std::int64_t last = lastContent(format, row, r + 1, width);
            if (last >= 0)
                raiseTo(right, last);
        }
    });
    return PixelRect{left.load(), top, right.load() - left.load() + 1, bottom - top + 1};
}

void selectionBoundingRect(const KernelArgs& args, const GridRange& range) {
    const Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    mergeBounds(resultBuffer(args, 0), maskBounds(mask, block));
}

bool validateSelectionBoundingRect(const KernelArgs& args) {
    return isMaskTexture(boundTexture(args, 0)) && resultBufferBound(args, 0, sizeof(BoundsBuffer));
}

void layerContentBoundingRect(const KernelArgs& args, const GridRange& range) {
    const Texture& texture = *args.textures[0];
    const PixelBlock block = clipToTexture(range, texture);
    if (block.empty())
        return;
    mergeBounds(resultBuffer(args, 0), contentBounds(texture, block));
}

bool validateLayerContentBoundingRect(const KernelArgs& args) {
    const Texture* texture = boundTexture(args, 0);
    if (texture == nullptr || !resultBufferBound(args, 0, sizeof(BoundsBuffer)) ||
        !recordBound<ColorModeRecord>(args, 1) || !recordBound<MaskFlagRecord>(args, 2)) {
        return false;
    }
    return args.record<MaskFlagRecord>(2).isLayerMask == 0 || isMaskTexture(texture);
}

}  // namespace velvik::gpu::kernels
