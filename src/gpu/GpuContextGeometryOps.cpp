// GpuContext operations over the geometry and selection kernels: bounding rectangles, the
// wand's contiguous fill and antialiasing, polygon masks, resampling and the trim decision.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"
#include "gpu/TrimDecision.h"
#include "gpu/WandFloodFill.h"
#include "gpu/ZeroBytes.h"
#include "gpu/kernels/BoundsKernels.h"
#include "gpu/kernels/MaskRows.h"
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

// The contiguous wand over the rows its region reaches: the colour test runs on blocks of
// kOnDemandBlockRows rows as the fill first reaches them, and the mask's other rows are
// cleared without reading the sample. A click or a tolerance step whose region spans a few
// hundred rows then costs those rows, not the whole sample (the parallel passes over the whole
// map cost several reads of the sample whatever the region). Declined once the fill has
// needed more than a kOnDemandShare-th of the rows: a region that tall is found sooner by
// those passes, which start again from scratch.
constexpr std::int64_t kOnDemandBlockRows = 8;
constexpr std::int64_t kOnDemandShare = 8;

enum class OnDemandWand { done, declined, failed };

OnDemandWand wandRegionOnDemand(const GpuContext& context, const Texture& sample, Texture& mask,
                                std::int64_t seedX, std::int64_t seedY, const WandRecord& record,
                                bool antialias, std::uint8_t* cells) {
    const std::int64_t width = sample.width();
    const std::int64_t height = sample.height();
    const auto blocks =
        static_cast<std::size_t>((height + kOnDemandBlockRows - 1) / kOnDemandBlockRows);
    const std::int64_t maxRows = std::max(2 * kOnDemandBlockRows, height / kOnDemandShare);
    // Two pieces of device work, as the passes over the whole map are: the fill, then the
    // mask, so that the mask is left as it was unless both can run.
    const auto run = [&](const std::function<void()>& work) {
        const CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
        if (!commandBuffer)
            return false;
        commandBuffer->enqueue(work);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return commandBuffer->status() == CommandBufferStatus::Completed;
    };
    std::vector<std::uint8_t> ready(blocks, 0);
    const auto firstRow = [](std::size_t block) {
        return static_cast<std::int64_t>(block) * kOnDemandBlockRows;
    };
    const auto endRow = [&](std::size_t block) {
        return std::min(height, firstRow(block) + kOnDemandBlockRows);
    };
    ScanlineFillResult filled = ScanlineFillResult::failed;
    std::optional<Region> changedRows;
    const bool fillRan = run([&] {
        std::int64_t preparedRows = 0;
        const auto prepareRow = [&](std::int64_t y) {
            const auto block = static_cast<std::size_t>(y / kOnDemandBlockRows);
            if (ready[block])
                return true;
            const std::int64_t y0 = firstRow(block);
            const std::int64_t y1 = endRow(block);
            preparedRows += y1 - y0;
            if (preparedRows > maxRows)
                return false;
            parallelForRows(y1 - y0, width, [&](std::int64_t row) {
                kernels::wandEligibleRows(sample, record, y0 + row, y0 + row + 1, cells);
            });
            ready[block] = 1;
            return true;
        };
        filled = floodFillWandRegionOnDemand(cells, width, height, seedX, seedY, prepareRow);
    });
    if (!fillRan || filled == ScanlineFillResult::failed)
        return OnDemandWand::failed;
    if (filled == ScanlineFillResult::declined)
        return OnDemandWand::declined;
    mask.willChange();
    const bool written = run([&] {
        // The rows of blocks never prepared hold whatever an earlier run left. None of them
        // is selected, nor next to a selected row (the fill prepares the rows around every
        // row it selects), so their mask rows are 0; a prepared block's edge row reads its
        // unprepared neighbour's row, which is therefore written as holding no selection.
        const auto clearMapRow = [&](std::int64_t y) {
            std::memset(cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        kWandCellIneligible, static_cast<std::size_t>(width));
        };
        for (std::size_t block = 0; block < blocks; ++block) {
            if (!ready[block])
                continue;
            if (block > 0 && !ready[block - 1])
                clearMapRow(firstRow(block) - 1);
            if (block + 1 < blocks && !ready[block + 1])
                clearMapRow(endRow(block));
        }
        // A row that holds zeros already is only read: after a small region most rows do,
        // and reading them costs less than writing them; only the rows written are recorded
        // as changed, so what is derived from the mask is redone over those alone.
        const auto rowBytes = static_cast<std::size_t>(width) * mask.bytesPerPixel();
        std::vector<std::uint8_t> changed(blocks, 0);
        const auto grain = static_cast<std::size_t>(std::max<std::int64_t>(
            1, kMinPixelsPerBand / std::max<std::int64_t>(1, width * kOnDemandBlockRows)));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, grain),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t block = range.begin(); block != range.end();
                                   ++block) {
                                  if (ready[block]) {
                                      kernels::wandCellsToMaskRows(mask, cells, antialias,
                                                                   firstRow(block), endRow(block));
                                      changed[block] = 1;
                                      continue;
                                  }
                                  for (std::int64_t y = firstRow(block); y < endRow(block); ++y) {
                                      if (allBytesZero(mask.deviceRow(y), rowBytes))
                                          continue;
                                      std::memset(mask.deviceRow(y), 0, rowBytes);
                                      changed[block] = 1;
                                  }
                              }
                          });
        const auto first = std::find(changed.begin(), changed.end(), 1);
        const auto last = std::find(changed.rbegin(), changed.rend(), 1);
        if (first != changed.end()) {
            const std::int64_t top = firstRow(static_cast<std::size_t>(first - changed.begin()));
            const std::int64_t bottom = endRow(static_cast<std::size_t>(changed.rend() - last) - 1);
            changedRows = Region{{0, top}, {width, bottom - top}};
        }
    });
    if (!written)
        return OnDemandWand::failed;
    if (changedRows)
        mask.markChanged(changedRows);
    return OnDemandWand::done;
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

namespace {

// One row of a point-sampled level: pixel x of out is pixel min(x * step + offset, last) of
// in, whole pixels of Bytes bytes.
template <std::size_t Bytes>
void samplePixels(const std::byte* in, std::int64_t count, std::int64_t step, std::int64_t offset,
                  std::int64_t last, std::byte* out) {
    for (std::int64_t x = 0; x < count; ++x) {
        const std::int64_t from = std::min(x * step + offset, last);
        std::memcpy(out + static_cast<std::size_t>(x) * Bytes,
                    in + static_cast<std::size_t>(from) * Bytes, Bytes);
    }
}

}  // namespace

bool GpuContext::magicWandSampleLevel(const Texture& sample, Texture& level, int levelIndex) const {
    if (levelIndex < 0 || levelIndex > 30 || level.pixelFormat() != sample.pixelFormat())
        return false;
    const std::int64_t step = std::int64_t{1} << levelIndex;
    if (level.width() != (sample.width() + step - 1) / step ||
        level.height() != (sample.height() + step - 1) / step)
        return false;
    const CommandBufferPtr commandBuffer = commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    level.willChange();
    commandBuffer->enqueue([&] {
        const std::int64_t offset = step / 2;
        const std::int64_t lastRow = sample.height() - 1;
        const std::int64_t lastColumn = sample.width() - 1;
        const std::size_t bytes = sample.bytesPerPixel();
        parallelForRows(level.height(), level.width(), [&](std::int64_t y) {
            const std::byte* in = sample.deviceRow(std::min(y * step + offset, lastRow));
            std::byte* out = level.deviceRow(y);
            // The pixel size is chosen once a row; the common ones copy fixed sizes.
            if (bytes == 8) {
                samplePixels<8>(in, level.width(), step, offset, lastColumn, out);
            } else if (bytes == 4) {
                samplePixels<4>(in, level.width(), step, offset, lastColumn, out);
            } else if (bytes == 2) {
                samplePixels<2>(in, level.width(), step, offset, lastColumn, out);
            } else {
                for (std::int64_t x = 0; x < level.width(); ++x) {
                    const std::int64_t from = std::min(x * step + offset, lastColumn);
                    std::memcpy(out + static_cast<std::size_t>(x) * bytes,
                                in + static_cast<std::size_t>(from) * bytes, bytes);
                }
            }
        });
    });
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != CommandBufferStatus::Completed)
        return false;
    level.markChanged();
    return true;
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
    auto* map = reinterpret_cast<std::uint8_t*>(cells->contents());
    const WandRecord record{seedColor, tolerance, {}};
    switch (wandRegionOnDemand(*this, sample, mask, seedX, seedY, record, antialias, map)) {
        case OnDemandWand::done:
            return true;
        case OnDemandWand::failed:
            return false;
        case OnDemandWand::declined:
            break;
    }
    const bool marked = sample.pixelFormat() == PixelFormat::RGBA8Unorm
                            ? markEligibleByRank(sample, seedColor, tolerance, *cells, scratch)
                            : markEligible(sample, seedColor, tolerance, *cells);
    if (!marked)
        return false;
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
