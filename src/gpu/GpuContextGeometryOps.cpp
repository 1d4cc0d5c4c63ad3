// GpuContext operations over the geometry and selection kernels: bounding rectangles, the
// wand's contiguous fill and antialiasing, polygon masks, resampling and the trim decision.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "gpu/GpuContext.h"
#include "gpu/TrimDecision.h"
#include "gpu/WandFloodFill.h"
#include "gpu/kernels/MaskRows.h"

namespace velvik::gpu {
namespace {

void bindNothing(ComputeCommandEncoder&) {}

// Writes the wand's selected cells into the staging texture as half floats, in parallel
// bands of rows converted a stack-sized span at a time.
void uploadWandCells(const std::uint8_t* cells, Texture& staging) {
    constexpr std::int64_t kSpan = 1024;
    const std::int64_t width = staging.width();
    const std::int64_t grain = std::max<std::int64_t>(1, 65536 / width);
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, staging.height(), grain),
                      [&](const tbb::blocked_range<std::int64_t>& rows) {
                          std::uint16_t halves[kSpan];
                          for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
                              for (std::int64_t x0 = 0; x0 < width; x0 += kSpan) {
                                  const std::int64_t n = std::min(kSpan, width - x0);
                                  const std::uint8_t* cell = cells + y * width + x0;
                                  for (std::int64_t i = 0; i < n; ++i) {
                                      halves[i] = cell[i] == kWandCellSelected ? kernels::kHalfOne
                                                                               : kernels::kHalfZero;
                                  }
                                  staging.replaceRegion({{x0, y}, {n, 1}}, halves,
                                                        static_cast<std::size_t>(n) * 2);
                              }
                          }
                      });
}

}  // namespace

std::optional<PixelRect> GpuContext::selectionBoundingRect(Texture& mask) const {
    return boundingRect(selectionBoundingRectPipeline, mask, bindNothing);
}

std::optional<PixelRect> GpuContext::layerContentBoundingRect(Texture& texture, ColorMode mode,
                                                              bool isLayerMask) const {
    const ColorModeRecord modeRecord{static_cast<std::uint32_t>(rawValue(mode))};
    const MaskFlagRecord flagRecord{isLayerMask ? 1u : 0u};
    return boundingRect(layerContentBoundingRectPipeline, texture,
                        [&](ComputeCommandEncoder& encoder) {
                            encoder.setBytes(&modeRecord, sizeof modeRecord, 1);
                            encoder.setBytes(&flagRecord, sizeof flagRecord, 2);
                        });
}

bool GpuContext::magicWandAntialias(Texture& mask) const {
    const TexturePtr copy = device->makeTexture({PixelFormat::R16Float, mask.width(), mask.height(),
                                                 StorageMode::Private,
                                                 TextureUsageShaderRead | TextureUsageShaderWrite});
    if (!copy)
        return false;
    // Every output pixel is computed from the unchanged input, so the kernel reads a copy.
    if (!copyTexture(mask, *copy))
        return false;
    return dispatch(magicWandAntialiasPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setTexture(copy.get(), 1);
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
    const std::int64_t width = sample.width();
    const std::int64_t height = sample.height();
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height)
        return true;  // nothing to select
    if (mask.pixelFormat() != PixelFormat::R16Float || mask.width() != width ||
        mask.height() != height) {
        return false;
    }
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const BufferPtr cells = device->makeBuffer(pixels);
    if (!cells)
        return false;
    const WandRecord record{seedColor, tolerance, {}};
    const bool marked =
        dispatch(magicWandEligibilityPipeline, sample, [&](ComputeCommandEncoder& encoder) {
            encoder.setTexture(&sample, 0);
            encoder.setBytes(&record, sizeof record, 0);
            encoder.setBuffer(cells.get(), 0, 1);
        });
    if (!marked)
        return false;
    auto* map = reinterpret_cast<std::uint8_t*>(cells->contents());
    if (!floodFillWandRegion(map, width, height, seedX, seedY))
        return false;
    const TexturePtr staging = device->makeTexture(
        {PixelFormat::R16Float, width, height, StorageMode::Shared, TextureUsageNone});
    if (!staging)
        return false;
    uploadWandCells(map, *staging);
    return copyTexture(*staging, mask);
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
