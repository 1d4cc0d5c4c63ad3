#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace velvik::fileio {

// Writes image (any format; converted to straight 8-bit RGBA as Qt's own converters do) as
// a PNG of 8-bit red, green, blue and alpha, non-interlaced, with its pixel density, using
// every core: rows are unpremultiplied and filtered in parallel bands (each row taking the
// filter whose output has the smallest sum of magnitudes, as libpng chooses), and the image
// data, one zlib stream, is deflated in parallel chunks joined into a single valid stream
// (see deflateParallel). Decodes to exactly the pixels Qt's PNG writer stores. None when
// the image is null or memory runs out.
std::optional<QByteArray> writePng(const QImage& image);

}  // namespace velvik::fileio
