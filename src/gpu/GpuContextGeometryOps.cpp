// GpuContext operations over the geometry and selection kernels: bounding rectangles, the
// wand's contiguous fill and antialiasing, polygon masks, resampling and the trim decision.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"
#include "gpu/TrimDecision.h"
#include "gpu/WandFloodFill.h"
#include "gpu/kernels/BoundsKernels.h"
#include "gpu/kernels/WandColorTest.h"
#include "gpu/kernels/WandKernels.h"

namespace velvik::gpu {
namespace {

void bindNothing(ComputeCommandEncoder&) {}

bool sameColor(const Rgba& a, const Rgba& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The rank tables of an 8-bit sample for the seed (see kernels::magicWandColorRanks), and the
// distinct channel distances they rank, ascending. The distances come from the very
// conversion and arithmetic of the colour test, so comparing ranks decides as it would.
std::array<std::uint16_t, 4 * 256> rankTables(const Rgba& seed, std::vector<float>& distances) {
    std::array<std::uint8_t, 4 * 256> greys;
    for (std::size_t v = 0; v < 256; ++v)
        std::fill_n(greys.begin() + 4 * v, 4, static_cast<std::uint8_t>(v));
    std::array<float, 4 * 256> values;
    loadRowFloat4(PixelFormat::RGBA8Unorm, reinterpret_cast<const std::byte*>(greys.data()), 256,
                  values.data());
    const float seedChannels[4] = {seed.r, seed.g, seed.b, seed.a};
    std::array<float, 4 * 256> channelDistances;
    distances.clear();
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t v = 0; v < 256; ++v) {
            const float d = kernels::wandChannelDistance(values[4 * v + c], seedChannels[c]);
            channelDistances[256 * c + v] = d;
            if (!std::isnan(d))
                distances.push_back(d);
        }
    }
    std::sort(distances.begin(), distances.end());
    distances.erase(std::unique(distances.begin(), distances.end()), distances.end());
    std::array<std::uint16_t, 4 * 256> tables;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const float d = channelDistances[i];
        tables[i] =
            std::isnan(d)
                ? kernels::kWandUnranked
                : static_cast<std::uint16_t>(
                      std::lower_bound(distances.begin(), distances.end(), d) - distances.begin());
    }
    return tables;
}

}  // namespace

std::optional<PixelRect> GpuContext::selectionBoundingRect(Texture& mask) const {
    return boundingRect(selectionBoundingRectPipeline, mask, bindNothing);
}

std::optional<PixelRect> GpuContext::layerContentBoundingRect(Texture& texture, ColorMode,
                                                              bool isLayerMask) const {
    // The kernel's reduction reads every pixel; the search finds the same rectangle from the
    // edges inwards. Work is run on the calling thread as a committed command buffer would.
    if (isLayerMask && texture.pixelFormat() != PixelFormat::R16Float)
        return std::nullopt;
    return kernels::layerContentBounds(texture);
}

bool GpuContext::magicWandAntialias(Texture& mask) const {
    WandScratch scratch;
    return magicWandAntialias(mask, scratch);
}

bool GpuContext::magicWandAntialias(Texture& mask, WandScratch& scratch) const {
    Texture* copy = scratch.maskCopy(*device, mask.width(), mask.height());
    if (!copy)
        return false;
    // Every output pixel is computed from the unchanged input, so the kernel reads a copy.
    if (!copyTexture(mask, *copy))
        return false;
    return dispatch(magicWandAntialiasPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setTexture(copy, 1);
    });
}

bool GpuContext::fillPolygonMask(Texture& mask, std::span<const PolygonPoint> points) const {
    if (points.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (points.empty())
        return true;  // nothing to fill
    const BufferPtr buffer = device->makeBuffer(points.size() * sizeof(PolygonPoint));
    if (!buffer)
        return false;
    std::memcpy(buffer->contents(), points.data(), points.size() * sizeof(PolygonPoint));
    const PolygonCountRecord count{static_cast<std::uint32_t>(points.size()), 0};
    return dispatch(fillPolygonMaskPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setBuffer(buffer.get(), 0, 0);
        encoder.setBytes(&count, sizeof count, 1);
    });
}

bool GpuContext::resampleTexture(Texture& source, Texture& destination,
                                 ResampleMethod method) const {
    const ResampleRecord record{static_cast<std::uint32_t>(source.width()),
                                static_cast<std::uint32_t>(source.height()),
                                static_cast<std::int32_t>(method), 0};
    return dispatch(resampleTexturePipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&source, 0);
        encoder.setTexture(&destination, 1);
        encoder.setBytes(&record, sizeof record, 0);
    });
}

bool GpuContext::magicWandContiguous(Texture& sample, Texture& mask, std::int64_t seedX,
                                     std::int64_t seedY, Rgba seedColor, float tolerance) const {
    WandScratch scratch;
    return magicWandContiguous(sample, mask, seedX, seedY, seedColor, tolerance, false, scratch);
}

bool GpuContext::magicWandContiguous(Texture& sample, Texture& mask, std::int64_t seedX,
                                     std::int64_t seedY, Rgba seedColor, float tolerance,
                                     bool antialias, WandScratch& scratch) const {
    const std::int64_t width = sample.width();
    const std::int64_t height = sample.height();
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height)
        return true;  // nothing to select
    if (mask.pixelFormat() != PixelFormat::R16Float || mask.width() != width ||
        mask.height() != height) {
        return false;
    }
    Buffer* cells = scratch.cells(*device, width, height);
    if (!cells)
        return false;
    const bool marked = sample.pixelFormat() == PixelFormat::RGBA8Unorm
                            ? markEligibleByRank(sample, seedColor, tolerance, *cells, scratch)
                            : markEligible(sample, seedColor, tolerance, *cells);
    if (!marked)
        return false;
    auto* map = reinterpret_cast<std::uint8_t*>(cells->contents());
    if (!floodFillWandRegion(map, width, height, seedX, seedY))
        return false;
    const WandMaskRecord maskRecord{antialias ? 1u : 0u, 0};
    return dispatch(magicWandCellsToMaskPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setBuffer(cells, 0, 0);
        encoder.setBytes(&maskRecord, sizeof maskRecord, 1);
    });
}

bool GpuContext::markEligible(Texture& sample, Rgba seedColor, float tolerance,
                              Buffer& cells) const {
    const WandRecord record{seedColor, tolerance, {}};
    return dispatch(magicWandEligibilityPipeline, sample, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&sample, 0);
        encoder.setBytes(&record, sizeof record, 0);
        encoder.setBuffer(&cells, 0, 1);
    });
}

bool GpuContext::markEligibleByRank(Texture& sample, Rgba seedColor, float tolerance, Buffer& cells,
                                    WandScratch& scratch) const {
    WandScratch::ColorRanks& ranks = scratch.colorRanks();
    const bool sameRun = ranks.sample == &sample && sameColor(ranks.seed, seedColor);
    if (!sameRun) {
        // A new seed: a click may be all there is, so the kernel tests the colours directly.
        ranks.sample = &sample;
        ranks.seed = seedColor;
        ranks.ranked = false;
        return markEligible(sample, seedColor, tolerance, cells);
    }
    const auto pixels =
        static_cast<std::size_t>(sample.width()) * static_cast<std::size_t>(sample.height());
    // The buffer holds the tables, then the ranks.
    const std::size_t length = kernels::kWandRankTableBytes + pixels * sizeof(std::uint16_t);
    if (!ranks.ranked) {
        if (!ranks.ranks || ranks.ranks->length() != length) {
            ranks.ranks.reset();
            ranks.ranks = device->makeBuffer(length);
        }
        if (!ranks.ranks)
            return markEligible(sample, seedColor, tolerance, cells);
        const std::array<std::uint16_t, 4 * 256> tables = rankTables(seedColor, ranks.distances);
        std::memcpy(ranks.ranks->contents(), tables.data(), kernels::kWandRankTableBytes);
        const bool ranked =
            dispatch(magicWandColorRanksPipeline, sample, [&](ComputeCommandEncoder& encoder) {
                encoder.setTexture(&sample, 0);
                encoder.setBuffer(ranks.ranks.get(), 0, 0);
                encoder.setBuffer(ranks.ranks.get(), kernels::kWandRankTableBytes, 1);
            });
        if (!ranked)
            return markEligible(sample, seedColor, tolerance, cells);
        ranks.ranked = true;
    }
    // The distances within the tolerance are a prefix of the ascending list.
    const auto admitted = static_cast<std::uint16_t>(
        std::partition_point(ranks.distances.begin(), ranks.distances.end(),
                             [&](float d) { return kernels::wandDistanceWithin(d, tolerance); }) -
        ranks.distances.begin());
    const auto* rankOf = reinterpret_cast<const std::uint16_t*>(ranks.ranks->contents() +
                                                                kernels::kWandRankTableBytes);
    auto* map = reinterpret_cast<std::uint8_t*>(cells.contents());
    const auto width = static_cast<std::size_t>(sample.width());
    parallelForRows(sample.height(), sample.width(), [&](std::int64_t y) {
        const std::size_t offset = static_cast<std::size_t>(y) * width;
        kernels::markRanksBelow(rankOf + offset, width, admitted, map + offset);
    });
    return true;
}

std::optional<PixelRect> GpuContext::trimBoundingRect(Texture& texture) const {
    const std::int64_t width = texture.width();
    const std::int64_t height = texture.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    const BufferPtr flags = device->makeBuffer(sizeof(EdgeFlags));
    const BufferPtr colors = device->makeBuffer(sizeof(EdgeColors));
    if (!flags || !colors)
        return std::nullopt;
    std::memset(flags->contents(), 0, sizeof(EdgeFlags));

    // The edge scan runs over a one-dimensional grid: one thread per position along each of
    // the four edges, in groups of 64.
    const CommandBufferPtr commandBuffer = commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return std::nullopt;
    ComputeCommandEncoder* encoder = commandBuffer->makeComputeCommandEncoder();
    if (!encoder)
        return std::nullopt;
    encoder->setComputePipelineState(checkEdgeUniformityPipeline);
    encoder->setTexture(&texture, 0);
    encoder->setBuffer(flags.get(), 0, 0);
    encoder->setBuffer(colors.get(), 0, 1);
    const auto positions = static_cast<std::uint32_t>(4 * std::max(width, height));
    encoder->dispatchThreadgroups({(positions + 63) / 64, 1}, {64, 1});
    encoder->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != CommandBufferStatus::Completed)
        return std::nullopt;

    EdgeFlags edgeFlags;
    EdgeColors edgeColors;
    std::memcpy(&edgeFlags, flags->contents(), sizeof edgeFlags);
    std::memcpy(&edgeColors, colors->contents(), sizeof edgeColors);
    const std::optional<Rgba> trimColor = trimColorFromEdges(edgeFlags, edgeColors);
    if (!trimColor)
        return std::nullopt;
    const ColorRecord record{*trimColor};
    return boundingRect(trimBoundingRectPipeline, texture,
                        [&](ComputeCommandEncoder& e) { e.setBytes(&record, sizeof record, 1); });
}

}  // namespace velvik::gpu
