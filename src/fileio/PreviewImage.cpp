#include "fileio/PreviewImage.h"

#include <QImage>

#include <algorithm>
#include <cmath>

#include "fileio/CompositeReadback.h"
#include "fileio/ImageEncoder.h"

namespace velvik::fileio {

QSize previewSize(std::int64_t width, std::int64_t height, std::int64_t maxSide) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double side = static_cast<double>(maxSide);
    const double s = std::min({side / w, side / h, 1.0});
    const auto scaled = [s](double extent) {
        return static_cast<int>(std::max(1.0, std::trunc(s * extent)));
    };
    return {scaled(w), scaled(h)};
}

std::optional<QByteArray> makePreviewPNG(gpu::Texture* composite, ColorMode colorMode,
                                         std::int64_t maxSide, const gpu::GpuContext& context) {
    if (!composite)
        return std::nullopt;
    const QSize size = previewSize(composite->width(), composite->height(), maxSide);
    const std::optional<QImage> image = readCompositeImage(*composite, colorMode, context);
    if (!image)
        return std::nullopt;
    if (size == image->size())
        return encodeImageData(*image, ImageFileType::png);
    // Scaled in premultiplied form, so transparent pixels lend no colour to their neighbours.
    const QImage scaled = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (scaled.size() != size)
        return std::nullopt;
    return encodeImageData(scaled, ImageFileType::png);
}

}  // namespace velvik::fileio
