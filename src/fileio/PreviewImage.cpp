/*
 * Shrinks a flattened image to a small texture and encodes it as PNG. The texture comes either
 * from rows fed band by band to an AreaDownscaler or from a whole composite given to
 * scaleDownByArea; both take their target from previewSize, so the dimensions agree. A failed step
 * ends the chain with a null texture or an empty optional.
 */
#include "fileio/PreviewImage.h"

#include <algorithm>
#include <cmath>

#include "fileio/AreaScaling.h"
#include "fileio/CompositeReadback.h"
#include "fileio/ImageEncoder.h"
#include "gpu/PixelFormat.h"

namespace velvik::fileio {
namespace {

constexpr std::int64_t kPreviewBandBytes = std::int64_t{32} << 20;

}  // namespace

QSize previewSize(std::int64_t width, std::int64_t height, std::int64_t maxSide) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double side = static_cast<double>(maxSide);
    const double s = std::min({side / w, side / h, 1.0});
    const auto scaled = [s](double extent) {
        // The minimum of 1 matters for very thin images: 4000 x 3 with maxSide 256 gives s = 0.064
        // and a height of 0.192, which trunc alone would make 0.
        return static_cast<int>(std::max(1.0, std::trunc(s * extent)));
    };
    return {scaled(w), scaled(h)};
}

std::int64_t previewBandRows(std::int64_t width, gpu::PixelFormat format) {
    const auto rowBytes =
        std::max<std::int64_t>(1, width * static_cast<std::int64_t>(gpu::bytesPerPixel(format)));
    // A row of 4000 pixels at 8 bytes takes 32000 bytes, so the band holds 33554432 / 32000 = 1048
    // rows; a row larger than the whole budget still gives 1.
    return std::max<std::int64_t>(1, kPreviewBandBytes / rowBytes);
}

gpu::TexturePtr makePreviewTexture(std::int64_t width, std::int64_t height, gpu::PixelFormat format,
                                   std::int64_t maxSide, std::int64_t bandRows,
                                   const CompositeBand& fillBand, const gpu::GpuContext& context) {
    AreaDownscaler scaler(width, height, previewSize(width, height, maxSide));
    // A bandRows of 0 would never advance top in the loop below.
    if (!scaler.isValid() || bandRows < 1)
        return nullptr;
    const auto makeBand = [&](std::int64_t rows) {
        return context.device->makeTextureForOverwrite(
            {format, width, rows, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    };
    gpu::TexturePtr band;
    for (std::int64_t top = 0; top < height; top += bandRows) {
        const std::int64_t rows = std::min(bandRows, height - top);
        // The band is filled whole, so the last, shorter one needs a texture of its own size.
        if (!band || band->height() != rows)
            band = makeBand(rows);
        // The order matters: fillBand writes the rows before addRows takes them. With height 2500
        // and bandRows 1048, the bands start at 0, 1048 and 2096, the last holding 404 rows.
        if (!band || !fillBand(*band, top) || !scaler.addRows(*band, top, rows, context))
            return nullptr;
    }
    return scaler.result(format, context);
}

gpu::TexturePtr makePreviewTexture(const gpu::Texture* composite, std::int64_t maxSide,
                                   const gpu::GpuContext& context) {
    if (composite == nullptr)
        return nullptr;
    return scaleDownByArea(*composite,
                           previewSize(composite->width(), composite->height(), maxSide), context);
}

std::optional<QByteArray> encodePreviewPNG(gpu::Texture& preview, ColorMode colorMode,
                                           const gpu::GpuContext& context) {
    const std::optional<QImage> image = readCompositeImage(preview, colorMode, context);
    if (!image)
        return std::nullopt;
    return encodeImageData(*image, ImageFileType::png);
}

std::optional<QByteArray> makePreviewPNG(gpu::Texture* composite, ColorMode colorMode,
                                         std::int64_t maxSide, const gpu::GpuContext& context) {
    const gpu::TexturePtr preview = makePreviewTexture(composite, maxSide, context);
    if (!preview)
        return std::nullopt;
    return encodePreviewPNG(*preview, colorMode, context);
}

}  // namespace velvik::fileio
