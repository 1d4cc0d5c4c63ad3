#include "canvas/LevelReduction.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/BlitPass.h"
#include "gpu/HalveRows.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelFormat.h"
#include "gpu/PixelRows.h"

namespace velvik {
namespace {

// Destination columns reduced per step: their source pairs fill one load of kRowChunkPixels.
constexpr std::size_t kHalfChunk = gpu::kRowChunkPixels / 2;

// count destination pixels, each the mean of pixels 2i and 2i + 1 of rows a and b, which hold
// `available` pixels: 2 x count, or one fewer when the last column is odd and pairs with
// itself.
void halvePixels(gpu::PixelFormat format, std::size_t bpp, const std::byte* a, const std::byte* b,
                 std::size_t available, std::size_t count, std::byte* out) {
    std::size_t done = 0;
    if (format == gpu::PixelFormat::RGBA16Float) {
        // The layers' own format, straight from half to half; an odd last column takes the
        // general path below.
        done = std::min(count, available / 2);
        gpu::halveRgba16FloatRow(reinterpret_cast<const std::uint16_t*>(a),
                                 reinterpret_cast<const std::uint16_t*>(b), done,
                                 reinterpret_cast<std::uint16_t*>(out));
    }
    alignas(64) std::array<float, 4 * gpu::kRowChunkPixels> rowA;
    alignas(64) std::array<float, 4 * gpu::kRowChunkPixels> rowB;
    alignas(64) std::array<float, 4 * kHalfChunk> halves;
    for (; done < count; done += kHalfChunk) {
        const std::size_t n = std::min(count - done, kHalfChunk);
        const std::size_t pairs = std::min(2 * n, available - 2 * done);
        loadRowFloat4(format, a + 2 * done * bpp, pairs, rowA.data());
        loadRowFloat4(format, b + 2 * done * bpp, pairs, rowB.data());
        if (pairs < 2 * n) {
            for (std::size_t c = 0; c < 4; ++c) {
                rowA[4 * pairs + c] = rowA[4 * (pairs - 1) + c];
                rowB[4 * pairs + c] = rowB[4 * (pairs - 1) + c];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                halves[4 * i + c] = 0.25f * ((rowA[8 * i + c] + rowA[8 * i + 4 + c]) +
                                             (rowB[8 * i + c] + rowB[8 * i + 4 + c]));
            }
        }
        storeRowFloat4(format, halves.data(), n, out + done * bpp);
    }
}

// One destination row over columns [x0, x1): the average of each 2 x 2 block of source rows
// 2y and 2y + 1 (the same row twice on an odd last row).
void halveRow(const gpu::Texture& source, gpu::Texture& destination, std::int64_t y,
              std::int64_t x0, std::int64_t x1) {
    const std::size_t bpp = source.bytesPerPixel();
    const std::int64_t rowA = std::min(2 * y, source.height() - 1);
    const std::int64_t rowB = std::min(2 * y + 1, source.height() - 1);
    const auto offset = static_cast<std::size_t>(2 * x0) * bpp;
    const auto available =
        static_cast<std::size_t>(std::min(2 * (x1 - x0), source.width() - 2 * x0));
    halvePixels(source.pixelFormat(), bpp, source.deviceRow(rowA) + offset,
                source.deviceRow(rowB) + offset, available, static_cast<std::size_t>(x1 - x0),
                destination.deviceRow(y) + static_cast<std::size_t>(x0) * bpp);
}

// The destination rectangle a changed source rectangle reaches.
gpu::Region halvedRegion(gpu::Region region, const gpu::Texture& destination) {
    const std::int64_t x0 = std::clamp<std::int64_t>(region.origin.x / 2, 0, destination.width());
    const std::int64_t y0 = std::clamp<std::int64_t>(region.origin.y / 2, 0, destination.height());
    const std::int64_t x1 = std::clamp<std::int64_t>((region.origin.x + region.size.width + 1) / 2,
                                                     x0, destination.width());
    const std::int64_t y1 = std::clamp<std::int64_t>((region.origin.y + region.size.height + 1) / 2,
                                                     y0, destination.height());
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// Copies the two source pixels at columns[i] and columns[i] + 1 (clamped) of row into out,
// one pair after another; Bytes is the pixel size, fixed so that each copy is one move.
template <std::size_t Bytes>
void gatherPairs(const std::byte* row, const std::int64_t* columns, std::size_t count,
                 std::int64_t lastColumn, std::byte* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = columns[i];
        std::memcpy(out + 2 * i * Bytes, row + static_cast<std::size_t>(x) * Bytes, Bytes);
        std::memcpy(out + (2 * i + 1) * Bytes,
                    row + static_cast<std::size_t>(std::min(x + 1, lastColumn)) * Bytes, Bytes);
    }
}

void gatherPairs(std::size_t bpp, const std::byte* row, const std::int64_t* columns,
                 std::size_t count, std::int64_t lastColumn, std::byte* out) {
    switch (bpp) {
        case 2:
            return gatherPairs<2>(row, columns, count, lastColumn, out);
        case 4:
            return gatherPairs<4>(row, columns, count, lastColumn, out);
        case 8:
            return gatherPairs<8>(row, columns, count, lastColumn, out);
        default:
            return gatherPairs<gpu::kMaxBytesPerPixel>(row, columns, count, lastColumn, out);
    }
}

// One row of a sampled level: each pixel the mean of the two source pixels at the centre of
// the centre row of the block of step x step source pixels it stands for.
void sampleRow(const gpu::Texture& source, gpu::Texture& destination, std::int64_t y,
               std::int64_t step) {
    const std::size_t bpp = source.bytesPerPixel();
    const std::int64_t centre = step / 2 - 1;
    const std::int64_t row = std::min(y * step + centre, source.height() - 1);
    const std::int64_t lastColumn = source.width() - 1;
    alignas(64) std::array<std::byte, 2 * kHalfChunk * gpu::kMaxBytesPerPixel> pairs;
    std::array<std::int64_t, kHalfChunk> columns;
    for (std::int64_t x0 = 0; x0 < destination.width();
         x0 += static_cast<std::int64_t>(kHalfChunk)) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
            destination.width() - x0, static_cast<std::int64_t>(kHalfChunk)));
        for (std::size_t i = 0; i < n; ++i)
            columns[i] = std::min((x0 + static_cast<std::int64_t>(i)) * step + centre, lastColumn);
        gatherPairs(bpp, source.deviceRow(row), columns.data(), n, lastColumn, pairs.data());
        halvePixels(source.pixelFormat(), bpp, pairs.data(), pairs.data(), 2 * n, n,
                    destination.deviceRow(y) + static_cast<std::size_t>(x0) * bpp);
    }
}

}  // namespace

gpu::Size reducedLevelSize(std::int64_t width, std::int64_t height, int level) {
    for (int i = 0; i < level; ++i) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    return {width, height};
}

bool reduceLevels(const gpu::GpuContext& context, const gpu::Texture& source,
                  std::span<gpu::Texture* const> levels, gpu::Region region) {
    const auto isEmpty = [](const gpu::Region& r) {
        return r.size.width <= 0 || r.size.height <= 0;
    };
    const gpu::Texture* below = &source;
    for (std::size_t i = 0; i < levels.size(); i += 2) {
        gpu::Texture& first = *levels[i];
        const gpu::Region firstRegion = halvedRegion(region, first);
        if (isEmpty(firstRegion))
            return true;
        gpu::Texture* second = i + 1 < levels.size() ? levels[i + 1] : nullptr;
        const gpu::Region secondRegion =
            second ? halvedRegion(firstRegion, *second) : gpu::Region{};
        if (isEmpty(secondRegion))
            second = nullptr;
        const std::int64_t x0 = firstRegion.origin.x;
        const std::int64_t x1 = x0 + firstRegion.size.width;
        const std::int64_t firstTop = firstRegion.origin.y;
        const std::int64_t firstEnd = firstTop + firstRegion.size.height;
        const bool ran = runDeviceWork(context, [&] {
            if (second == nullptr) {
                gpu::parallelForRows(
                    firstRegion.size.height, firstRegion.size.width,
                    [&](std::int64_t row) { halveRow(*below, first, firstTop + row, x0, x1); });
                return true;
            }
            // Each row of the second level is made right after the two rows of the first it
            // averages, while they are still in the cache. Those of its two rows outside the
            // changed region are already current.
            const std::int64_t secondX0 = secondRegion.origin.x;
            const std::int64_t secondX1 = secondX0 + secondRegion.size.width;
            gpu::parallelForRows(
                secondRegion.size.height, 2 * firstRegion.size.width, [&](std::int64_t row) {
                    const std::int64_t y = secondRegion.origin.y + row;
                    for (std::int64_t firstY = 2 * y; firstY <= 2 * y + 1; ++firstY) {
                        if (firstY >= firstTop && firstY < firstEnd)
                            halveRow(*below, first, firstY, x0, x1);
                    }
                    halveRow(first, *second, y, secondX0, secondX1);
                });
            return true;
        });
        if (!ran)
            return false;
        first.markChanged(firstRegion);
        region = firstRegion;
        below = &first;
        if (second != nullptr) {
            second->markChanged(secondRegion);
            region = secondRegion;
            below = second;
        } else if (i + 1 < levels.size()) {
            // The second level's part of the region was empty: nothing below it changes.
            return true;
        }
    }
    return true;
}

bool sampleLevel(const gpu::GpuContext& context, const gpu::Texture& source,
                 gpu::Texture& destination, int level) {
    if (level < 1 || source.bytesPerPixel() > gpu::kMaxBytesPerPixel)
        return false;
    const std::int64_t step = std::int64_t{1} << level;
    const bool ran = runDeviceWork(context, [&] {
        gpu::parallelForRows(destination.height(), 2 * destination.width(),
                             [&](std::int64_t y) { sampleRow(source, destination, y, step); });
        return true;
    });
    if (ran)
        destination.markChanged();
    return ran;
}

}  // namespace velvik
