#include "thumbnailer/ThumbnailSize.h"

#include <algorithm>
#include <cmath>

namespace velvik::thumbnailer {

QSizeF thumbnailContextSize(QSizeF maximumSize, QSizeF imageSize) {
    const double side =
        maximumSize.width() <= maximumSize.height() ? maximumSize.height() : maximumSize.width();
    const double sx = side / imageSize.width();
    const double sy = side / imageSize.height();
    double scale = sy < sx ? sy : sx;
    if (scale > 1.0) {
        scale = 1.0;
    }
    return QSizeF(imageSize.width() * scale, imageSize.height() * scale);
}

QSize thumbnailPixelSize(QSizeF contextSize) {
    // floor(x + 0.5) rounds halves up: 170.5 becomes 171. The side that fits the square
    // exactly can come out a hair above the whole number (side / W * W), which this absorbs.
    const auto round = [](double v) { return std::max(1, static_cast<int>(std::floor(v + 0.5))); };
    return QSize(round(contextSize.width()), round(contextSize.height()));
}

}  // namespace velvik::thumbnailer
