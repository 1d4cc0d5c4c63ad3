#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

namespace velvik::fileio {

// The pixels writePng writes, read a few rows at a time while the file is made, so that no
// whole copy of them is needed.
struct PngPixels {
    int width = 0;
    int height = 0;
    // Their format: 32 bits per pixel, no colour table (Format_RGBA8888_Premultiplied, say).
    QImage::Format format = QImage::Format_RGBA8888;
    // The density written in the file when both are positive.
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    // Copies rows [y, y + count) into out, width x 4 bytes each with no gaps; false when
    // they cannot be read. Called on several threads at once.
    std::function<bool(int y, int count, std::uint8_t* out)> readRows;
};

// Writes pixels as a PNG of 8-bit red, green, blue and alpha, non-interlaced, with their
// density, using every core: each chunk of rows is converted to straight RGBA by Qt's own
// converters (so the file decodes to exactly the pixels Qt's PNG writer stores), filtered
// (see filterPngRow) and deflated on its own, and the chunks join into the image data's one
// zlib stream (see deflateParallel); each chunk's compressed bytes make one IDAT chunk.
// Memory: a few chunks of about 1 MiB per core besides the file. None when the pixels cannot
// be read, the size is empty or memory runs out.
std::optional<QByteArray> writePng(const PngPixels& pixels);

// writePng of an image in any format (converted to 8-bit RGBA first when it is not one of
// 32 bits without colour table), with its density. None when the image is null.
std::optional<QByteArray> writePng(const QImage& image);

}  // namespace velvik::fileio
