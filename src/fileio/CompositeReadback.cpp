#include "fileio/CompositeReadback.h"

#include <utility>

#include "gpu/TextureConversion.h"

namespace velvik::fileio {

gpu::TexturePtr readCompositeTexture(gpu::Texture& composite, ColorMode colorMode,
                                     const gpu::GpuContext& context) {
    if (composite.pixelFormat() != displayPixelFormat(colorMode))
        return nullptr;
    gpu::TexturePtr staging = context.device->makeTexture(
        {gpu::PixelFormat::RGBA8Unorm, composite.width(), composite.height(),
         gpu::StorageMode::Managed, gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    // RGBA8Unorm is the 8-bit RGB mode's composite format: the kernel copies an 8-bit
    // composite as it is and narrows a 16-bit one.
    if (!staging || !gpu::convertTexture(context, composite, *staging, colorMode, ColorMode::rgb8))
        return nullptr;
    return staging;
}

std::optional<QImage> readCompositeImage(gpu::Texture& composite, ColorMode colorMode,
                                         const gpu::GpuContext& context) {
    const gpu::TexturePtr staging = readCompositeTexture(composite, colorMode, context);
    if (!staging)
        return std::nullopt;
    const auto width = static_cast<int>(staging->width());
    const auto height = static_cast<int>(staging->height());
    // The image reads the staging texture's bytes where they lie, and keeps the texture until
    // the last copy of it goes: a second full-size image would cost as much memory again on
    // a large canvas. Being read-only, any change to it detaches a copy of its own.
    auto* owner = new gpu::TexturePtr(staging);
    QImage image(
        reinterpret_cast<const uchar*>(std::as_const(*staging).deviceData()), width, height,
        static_cast<qsizetype>(staging->bytesPerRow()), QImage::Format_RGBA8888_Premultiplied,
        [](void* texture) { delete static_cast<gpu::TexturePtr*>(texture); }, owner);
    if (image.isNull()) {
        delete owner;
        return std::nullopt;
    }
    return image;
}

}  // namespace velvik::fileio
