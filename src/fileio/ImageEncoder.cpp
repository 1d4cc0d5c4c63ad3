#include "fileio/ImageEncoder.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

#include "fileio/CompositeReadback.h"
#include "fileio/GifWriter.h"
#include "fileio/PngWriter.h"
#include "gpu/ParallelRows.h"

namespace velvik::fileio {
namespace {

// Premultiplied colour over white: c + (1 - alpha), in 8-bit units.
QImage flattenOntoWhite(const QImage& premultiplied) {
    QImage flat(premultiplied.size(), QImage::Format_RGB888);
    if (flat.isNull())
        return flat;
    const int width = premultiplied.width();
    gpu::parallelForRows(premultiplied.height(), width, [&](std::int64_t y) {
        const std::uint8_t* in = premultiplied.constScanLine(static_cast<int>(y));
        std::uint8_t* out = flat.scanLine(static_cast<int>(y));
        for (int x = 0; x < width; ++x) {
            const int uncovered = 255 - in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] =
                    static_cast<std::uint8_t>(std::min(255, in[4 * x + c] + uncovered));
        }
    });
    return flat;
}

std::optional<QByteArray> writeWithQt(const QImage& image, const char* format) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<QByteArray> encodeImageData(const QImage& image, ImageFileType fileType) {
    switch (fileType) {
        case ImageFileType::png:
            return writePng(image);
        case ImageFileType::tiff:
            return writeWithQt(image, "tiff");
        case ImageFileType::jpeg:
            return writeWithQt(flattenOntoWhite(image), "jpeg");
        case ImageFileType::bmp:
            return writeWithQt(flattenOntoWhite(image), "bmp");
        case ImageFileType::gif:
            return writeGif(image);
    }
    return std::nullopt;
}

std::optional<QByteArray> encodeImage(gpu::Texture& composite, ColorMode colorMode,
                                      ImageFileType fileType, const gpu::GpuContext& context) {
    const std::optional<QImage> image = readCompositeImage(composite, colorMode, context);
    if (!image)
        return std::nullopt;
    return encodeImageData(*image, fileType);
}

}  // namespace velvik::fileio
