/*
 * Turns a composite texture, or an image already read back, into the bytes of an image file.
 * encodeImage parts the ways first: a PNG pulls its rows from the staging texture through a
 * callback, while the other types read back a whole image and go on to encodeImageData, which
 * picks the writer. Types written without alpha pass through flattenOntoWhite before Qt encodes
 * them. A failed step ends in nullopt, so a caller gets either a finished file or nothing.
 */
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
    // Null when the size is empty or the memory cannot be had; writeWithQt turns that null image
    // into nullopt.
    QImage flat(premultiplied.size(), QImage::Format_RGB888);
    if (flat.isNull())
        return flat;
    const int width = premultiplied.width();
    gpu::parallelForRows(premultiplied.height(), width, [&](std::int64_t y) {
        const std::uint8_t* in = premultiplied.constScanLine(static_cast<int>(y));
        std::uint8_t* out = flat.scanLine(static_cast<int>(y));
        for (int x = 0; x < width; ++x) {
            // Alpha 128 with a stored colour of 100 leaves 127 of white showing and gives 227. The
            // min holds a colour larger than its alpha, such as 200 at alpha 100, at 255 where 300
            // or more would wrap in the cast.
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
    // The format is named outright because a buffer has no file extension to tell it from.
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// The PNG straight from the read-back texture, a few rows at a time, instead of through a
// whole image: one copy of the composite fewer, in time and memory.
std::optional<QByteArray> writeCompositePng(gpu::Texture& composite, ColorMode colorMode,
                                            const gpu::GpuContext& context) {
    const gpu::TexturePtr staging = readCompositeTexture(composite, colorMode, context);
    if (!staging)
        return std::nullopt;
    const auto width = static_cast<int>(staging->width());
    // The density a new image has, which the read-back image would carry.
    const QImage densityProbe(1, 1, QImage::Format_RGBA8888_Premultiplied);
    PngPixels pixels{width,
                     static_cast<int>(staging->height()),
                     QImage::Format_RGBA8888_Premultiplied,
                     densityProbe.dotsPerMeterX(),
                     densityProbe.dotsPerMeterY(),
                     [&](int y, int count, std::uint8_t* out) {
                         // Rows are packed without padding, so out must hold count x width x 4
                         // bytes: 8 rows of 100 pixels take 3200.
                         return staging->getBytes(out, static_cast<std::size_t>(width) * 4,
                                                  {{0, y}, {width, count}});
                     }};
    return writePng(pixels);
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
    // Reached only by a number outside the enum, which a cast from int can produce.
    return std::nullopt;
}

std::optional<QByteArray> encodeImage(gpu::Texture& composite, ColorMode colorMode,
                                      ImageFileType fileType, const gpu::GpuContext& context) {
    if (fileType == ImageFileType::png)
        return writeCompositePng(composite, colorMode, context);
    const std::optional<QImage> image = readCompositeImage(composite, colorMode, context);
    if (!image)
        return std::nullopt;
    return encodeImageData(*image, fileType);
}

}  // namespace velvik::fileio
