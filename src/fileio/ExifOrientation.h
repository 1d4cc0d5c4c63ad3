#pragma once

#include <QImage>
#include <QTransform>

#include <utility>

namespace velvik::fileio {

// The image turned upright as an EXIF orientation (1...8) asks: mirrored first, then a quarter
// turn clockwise, as the EXIF numbers are defined. Any other value leaves it as it is.
inline QImage orientedByExif(QImage image, int orientation) {
    const bool mirror =
        orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
    const bool quarterTurn = orientation >= 5 && orientation <= 8;
    if (mirror || flip)
        image = std::move(image).mirrored(mirror, flip);
    if (quarterTurn)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

}  // namespace velvik::fileio
