/*
 * Reads a texture's sampled pixels back through the context and passes them to the render
 * functions that turn them into images. Each call stands alone, and a failed read-back ends it
 * with an empty result.
 */
#include "engine/ThumbnailGenerator.h"

#include "engine/ThumbnailImages.h"
#include "engine/ThumbnailSampling.h"

namespace velvik {

ThumbnailGenerator& ThumbnailGenerator::shared() {
    static ThumbnailGenerator generator(gpu::GpuContext::shared());
    return generator;
}

std::optional<QImage> ThumbnailGenerator::layerThumbnail(gpu::Texture& texture) const {
    const std::optional<ThumbnailSamples> samples = readThumbnailSamples(texture, context_);
    if (!samples)
        return std::nullopt;
    return renderLayerThumbnail(*samples);
}

std::optional<QImage> ThumbnailGenerator::maskThumbnail(gpu::Texture& texture) const {
    // Checked before the read-back, so a texture of another format costs no wait for the device.
    if (texture.pixelFormat() != gpu::PixelFormat::R16Float)
        return std::nullopt;
    const std::optional<ThumbnailSamples> samples = readThumbnailSamples(texture, context_);
    if (!samples)
        return std::nullopt;
    return renderMaskThumbnail(*samples);
}

std::vector<std::optional<QImage>> ThumbnailGenerator::channelThumbnails(gpu::Texture& texture,
                                                                         ColorMode mode) const {
    const std::optional<ThumbnailSamples> samples = readThumbnailSamples(texture, context_);
    // An empty list means nothing could be read, while an absent entry inside a list means that
    // one channel's image failed.
    if (!samples)
        return {};
    return renderChannelThumbnails(*samples, mode);
}

}  // namespace velvik
