#include "fileio/CompositeReadback.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>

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
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != width * 4)
        return std::nullopt;
    // In parallel bands: the image's pages are first touched here.
    uchar* const pixels = image.bits();
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    std::atomic<bool> ok{true};
    tbb::parallel_for(
        tbb::blocked_range<int>(0, height, std::max(1, (1 << 20) / (width * 4))),
        [&](const tbb::blocked_range<int>& rows) {
            if (!staging->getBytes(pixels + rows.begin() * rowBytes, rowBytes,
                                   {{0, rows.begin()}, {width, rows.end() - rows.begin()}})) {
                ok = false;
            }
        });
    if (!ok)
        return std::nullopt;
    return image;
}

}  // namespace velvik::fileio
