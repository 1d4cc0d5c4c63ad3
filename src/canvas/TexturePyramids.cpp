#include "canvas/TexturePyramids.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include "engine/BlitPass.h"
#include "gpu/HalveRows.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"

namespace velvik {
namespace {

// Destination columns reduced per step: their source pairs fill one load of kRowChunkPixels.
constexpr std::size_t kHalfChunk = gpu::kRowChunkPixels / 2;

// One destination row over columns [x0, x1): the average of each 2 x 2 block of source rows
// a and b (b == a on an odd last row).
void halveRow(const gpu::Texture& source, gpu::Texture& destination, std::int64_t y,
              std::int64_t x0, std::int64_t x1) {
    const gpu::PixelFormat format = source.pixelFormat();
    const std::size_t bpp = source.bytesPerPixel();
    const std::int64_t rowA = std::min(2 * y, source.height() - 1);
    const std::int64_t rowB = std::min(2 * y + 1, source.height() - 1);
    if (format == gpu::PixelFormat::RGBA16Float) {
        // The layers' own format, straight from half to half; an odd last column takes the
        // general path below.
        const std::int64_t pairsEnd = std::clamp(source.width() / 2, x0, x1);
        const auto halves = [&](const gpu::Texture& texture, std::int64_t row, std::int64_t x) {
            return reinterpret_cast<const std::uint16_t*>(texture.deviceRow(row)) + 4 * x;
        };
        gpu::halveRgba16FloatRow(
            halves(source, rowA, 2 * x0), halves(source, rowB, 2 * x0),
            static_cast<std::size_t>(pairsEnd - x0),
            reinterpret_cast<std::uint16_t*>(destination.deviceRow(y)) + 4 * x0);
        x0 = pairsEnd;
    }
    alignas(64) std::array<float, 4 * gpu::kRowChunkPixels> a;
    alignas(64) std::array<float, 4 * gpu::kRowChunkPixels> b;
    alignas(64) std::array<float, 4 * kHalfChunk> out;
    for (std::int64_t cx = x0; cx < x1; cx += static_cast<std::int64_t>(kHalfChunk)) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(x1 - cx, static_cast<std::int64_t>(kHalfChunk)));
        const std::int64_t sx = 2 * cx;
        // Source pixels read: two per destination pixel, one fewer at an odd last column.
        const auto pairs = static_cast<std::size_t>(
            std::min<std::int64_t>(2 * static_cast<std::int64_t>(n), source.width() - sx));
        loadRowFloat4(format, source.deviceRow(rowA) + static_cast<std::size_t>(sx) * bpp, pairs,
                      a.data());
        loadRowFloat4(format, source.deviceRow(rowB) + static_cast<std::size_t>(sx) * bpp, pairs,
                      b.data());
        if (pairs < 2 * n) {
            // The odd last column pairs with itself.
            for (std::size_t c = 0; c < 4; ++c) {
                a[4 * pairs + c] = a[4 * (pairs - 1) + c];
                b[4 * pairs + c] = b[4 * (pairs - 1) + c];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                out[4 * i + c] =
                    0.25f * ((a[8 * i + c] + a[8 * i + 4 + c]) + (b[8 * i + c] + b[8 * i + 4 + c]));
            }
        }
        storeRowFloat4(format, out.data(), n,
                       destination.deviceRow(y) + static_cast<std::size_t>(cx) * bpp);
    }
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

}  // namespace

TexturePyramids::TexturePyramids(const gpu::GpuContext& context) : context_(context) {}

gpu::Size TexturePyramids::levelSize(std::int64_t width, std::int64_t height, int level) {
    for (int i = 0; i < level; ++i) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    return {width, height};
}

bool TexturePyramids::halveRegion(const gpu::GpuContext& context, const gpu::Texture& source,
                                  gpu::Texture& destination, gpu::Region region) {
    gpu::Texture* const levels[] = {&destination};
    return reduceRegion(context, source, levels, region);
}

bool TexturePyramids::reduceRegion(const gpu::GpuContext& context, const gpu::Texture& source,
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

gpu::TexturePtr TexturePyramids::level(const gpu::TexturePtr& texture, int level) {
    if (!texture || level <= 0)
        return texture;
    Pyramid& pyramid = pyramids_[texture.get()];
    if (pyramid.source.lock() != texture)
        pyramid = Pyramid{texture, 0, {}};
    // The revision is read before the changes, so a change made meanwhile is not lost.
    const std::uint64_t revision = texture->revision();
    std::optional<gpu::Region> changed =
        pyramid.levels.empty() ? std::nullopt : texture->changedSince(pyramid.revision);
    if (!changed)
        changed = gpu::Region{{0, 0}, {texture->width(), texture->height()}};
    const auto wanted = static_cast<std::size_t>(level);
    if (pyramid.levels.size() >= wanted && (changed->size.width <= 0 || changed->size.height <= 0))
        return pyramid.levels[wanted - 1];

    // Every level kept is brought up to date, then any missing level is made whole.
    std::vector<gpu::Texture*> kept;
    for (const gpu::TexturePtr& keptLevel : pyramid.levels)
        kept.push_back(keptLevel.get());
    if (!reduceRegion(context_, *texture, kept, *changed)) {
        pyramid.levels.clear();
        return nullptr;
    }
    const gpu::Texture& top = pyramid.levels.empty() ? *texture : *pyramid.levels.back();
    std::vector<gpu::Texture*> missing;
    while (pyramid.levels.size() < wanted) {
        const gpu::Texture& source = pyramid.levels.empty() ? *texture : *pyramid.levels.back();
        const gpu::Size size = levelSize(source.width(), source.height(), 1);
        gpu::TexturePtr next = context_.device->makeTextureForOverwrite(
            {source.pixelFormat(), size.width, size.height, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        if (!next) {
            pyramid.levels.clear();
            return nullptr;
        }
        missing.push_back(next.get());
        pyramid.levels.push_back(std::move(next));
    }
    if (!reduceRegion(context_, top, missing, {{0, 0}, {top.width(), top.height()}})) {
        pyramid.levels.clear();
        return nullptr;
    }
    pyramid.revision = revision;
    return pyramid.levels[wanted - 1];
}

void TexturePyramids::keepOnly(const std::vector<const gpu::Texture*>& textures) {
    const std::unordered_set<const gpu::Texture*> kept(textures.begin(), textures.end());
    std::erase_if(pyramids_, [&](const auto& entry) {
        return !kept.contains(entry.first) || entry.second.source.expired();
    });
}

}  // namespace velvik
