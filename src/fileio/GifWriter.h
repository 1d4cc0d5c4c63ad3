#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace velvik::fileio {

// Encodes image (any format; its alpha is taken as coverage) as a single-image GIF89a file
// in memory, through giflib, with an adaptive palette (see quantizeImage) and, when dither is
// set, Floyd-Steinberg dithering. Pixels below half alpha become transparent. None when the
// image is empty or giflib fails.
std::optional<QByteArray> writeGif(const QImage& image, bool dither = true);

}  // namespace velvik::fileio
