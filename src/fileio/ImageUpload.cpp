/*
 * Brings 8-bit RGBA pixels into a layer texture by two routes. uploadImage takes a finished
 * drawing buffer, copies it into a staging texture and lets the device copy or convert that into
 * the layer. layerDrawingDestination instead describes the layer's own memory, so that a decoder
 * can write there directly, with a converter for the modes other than rgb8. The two conversions
 * have to stay in step, because which route a picture takes must not show in its pixels.
 */
#include "fileio/ImageUpload.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>

#include "gpu/CommandQueue.h"
#include "gpu/KernelRecords.h"
#include "gpu/kernels/ConvertRows.h"
#include "gpu/kernels/KernelSupport.h"

namespace velvik::fileio {
namespace {

bool copyByBlit(gpu::Texture& staging, gpu::Texture& layer, const gpu::GpuContext& context) {
    const gpu::CommandBufferPtr commandBuffer = context.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    gpu::BlitCommandEncoder* blit = commandBuffer->makeBlitCommandEncoder();
    if (!blit)
        return false;
    // No region is given, so this relies on uploadImage having checked that both textures have the
    // same size.
    blit->copyTexture(&staging, &layer);
    blit->endEncoding();
    commandBuffer->commit();
    // The status is final only after this wait, and the caller lets go of the staging texture soon
    // after.
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == gpu::CommandBufferStatus::Completed;
}

bool convertFromRgb8(gpu::Texture& staging, gpu::Texture& layer, ColorMode colorMode,
                     const gpu::GpuContext& context) {
    // The source mode comes first, then the target. The source is rgb8 whatever the layer's mode,
    // because the staging texture holds the decoder's 8-bit pixels.
    const gpu::ConversionRecord record{static_cast<std::uint32_t>(rawValue(ColorMode::rgb8)),
                                       static_cast<std::uint32_t>(rawValue(colorMode))};
    return context.dispatch(context.convertTexturePipeline, staging,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&staging, 0);
                                encoder.setTexture(&layer, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

}  // namespace

IOStatus uploadImage(const DecodedImage& image, gpu::Texture& layerTexture, ColorMode colorMode,
                     const gpu::GpuContext& context) {
    const std::int64_t width = layerTexture.width();
    const std::int64_t height = layerTexture.height();
    // The buffer must be exactly four bytes a pixel without row padding: 300 x 200 needs 240,000
    // bytes. A shorter one would be read past its end by the row copy below.
    if (width != image.width || height != image.height ||
        layerTexture.pixelFormat() != layerPixelFormat(colorMode) ||
        image.drawingBytes().size() != static_cast<std::size_t>(width * height * 4)) {
        return DocumentIOError::loadFailed;
    }
    // Every texel of the staging texture is written here, so it needs no zero-filling (and
    // may reuse released memory); the rows are copied on every core.
    const gpu::TexturePtr staging = context.device->makeTextureForOverwrite(
        {gpu::PixelFormat::RGBA8Unorm, width, height, gpu::StorageMode::Shared,
         gpu::TextureUsageShaderRead});
    if (!staging)
        return DocumentIOError::loadFailed;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Tasks on several threads may clear this, and none sets it again, so one failed block is
    // enough to fail the upload.
    std::atomic<bool> copied = true;
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(0, height, 64),
        [&](const tbb::blocked_range<std::int64_t>& rows) {
            // Each block finds its own place in the buffer: at width 300 a row is 1200 bytes, so a
            // block starting at row 128 reads from byte 153,600.
            const std::int64_t first = rows.begin();
            if (!staging->replaceRegion(
                    {{0, first}, {width, rows.end() - first}},
                    image.drawingBytes().data() + static_cast<std::size_t>(first) * rowBytes,
                    rowBytes)) {
                copied = false;
            }
        });
    if (!copied)
        return DocumentIOError::loadFailed;
    const bool done = colorMode == ColorMode::rgb8
                          ? copyByBlit(*staging, layerTexture, context)
                          : convertFromRgb8(*staging, layerTexture, colorMode, context);
    if (!done)
        return DocumentIOError::loadFailed;
    return Done{};
}

DrawingDestination layerDrawingDestination(gpu::Texture& layerTexture, ColorMode colorMode) {
    // The address points into the layer's memory, so the texture must outlive the destination.
    DrawingDestination destination{
        layerTexture.deviceData(), layerTexture.bytesPerRow(), layerTexture.bytesPerPixel(), {}};
    if (colorMode == ColorMode::rgb8)
        return destination;
    // The conversion convertTexture makes from the staging texture, row by row, with the same
    // choice of stores (streaming into a texture far larger than the caches).
    const gpu::PixelFormat format = layerPixelFormat(colorMode);
    // Settled once from the whole texture's size, so short runs in a large texture stream as well.
    const bool streaming = layerTexture.byteSize() >= gpu::kernels::kStreamingWriteBytes;
    // Captured by value, because the decoder calls this after the function has returned and its
    // locals are gone.
    destination.convert = [format, streaming](const std::uint8_t* drawing, std::byte* at,
                                              std::size_t count) {
        gpu::kernels::convertPixels(gpu::PixelFormat::RGBA8Unorm, format,
                                    reinterpret_cast<const std::byte*>(drawing), at, count,
                                    streaming);
    };
    return destination;
}

}  // namespace velvik::fileio
