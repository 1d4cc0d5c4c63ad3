#include "fileio/CompositeReadback.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "gpu/CommandQueue.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"

namespace velvik::fileio {
namespace {

gpu::TexturePtr copyToManagedStaging(gpu::Texture& composite, const gpu::GpuContext& context) {
    gpu::TexturePtr staging = context.device->makeTexture(
        {composite.pixelFormat(), composite.width(), composite.height(), gpu::StorageMode::Managed,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!staging)
        return nullptr;
    const gpu::CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return nullptr;
    gpu::BlitCommandEncoder* blit = commandBuffer->makeBlitCommandEncoder();
    if (!blit)
        return nullptr;
    blit->copyTexture(&composite, staging.get());
    blit->synchronize(staging.get());
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBufferStatus::Completed)
        return nullptr;
    return staging;
}

// Half-float rows to 8-bit rows, in parallel bands; each band converts its rows in spans
// through the device's row converters.
bool readHalfRows(const gpu::Texture& staging, QImage& image) {
    const std::int64_t width = staging.width();
    const std::size_t halfRowBytes = static_cast<std::size_t>(width) * 8;
    const std::int64_t grain = std::max<std::int64_t>(1, gpu::kMinPixelsPerBand / width);
    std::atomic<bool> ok{true};
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(0, staging.height(), grain),
        [&](const tbb::blocked_range<std::int64_t>& rows) {
            std::vector<std::byte> halfRow(halfRowBytes);
            float floats[gpu::kRowChunkPixels * 4];
            for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
                if (!staging.getBytes(halfRow.data(), halfRowBytes, {{0, y}, {width, 1}})) {
                    ok = false;
                    return;
                }
                auto* out = reinterpret_cast<std::byte*>(image.scanLine(static_cast<int>(y)));
                for (std::int64_t x = 0; x < width;
                     x += static_cast<std::int64_t>(gpu::kRowChunkPixels)) {
                    const auto count = static_cast<std::size_t>(
                        std::min<std::int64_t>(gpu::kRowChunkPixels, width - x));
                    const auto offset = static_cast<std::size_t>(x);
                    gpu::loadRowFloat4(gpu::PixelFormat::RGBA16Float, halfRow.data() + offset * 8,
                                       count, floats);
                    gpu::storeRowFloat4(gpu::PixelFormat::RGBA8Unorm, floats, count,
                                        out + offset * 4);
                }
            }
        });
    return ok;
}

}  // namespace

std::optional<QImage> readCompositeImage(gpu::Texture& composite, ColorMode colorMode,
                                         const gpu::GpuContext& context) {
    if (composite.pixelFormat() != displayPixelFormat(colorMode))
        return std::nullopt;
    const gpu::TexturePtr staging = copyToManagedStaging(composite, context);
    if (!staging)
        return std::nullopt;
    const auto width = static_cast<int>(staging->width());
    const auto height = static_cast<int>(staging->height());
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != width * 4)
        return std::nullopt;
    if (!is16Bit(colorMode)) {
        if (!staging->getBytes(image.bits(), static_cast<std::size_t>(width) * 4,
                               {{0, 0}, {width, height}})) {
            return std::nullopt;
        }
        return image;
    }
    if (!readHalfRows(*staging, image))
        return std::nullopt;
    return image;
}

}  // namespace velvik::fileio
