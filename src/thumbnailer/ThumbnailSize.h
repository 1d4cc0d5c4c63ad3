#pragma once

#include <QSize>
#include <QSizeF>

namespace velvik::thumbnailer {

// The size the thumbnail is drawn at, in pixels but kept fractional: the image (imageSize,
// its pixel size) scaled to fit a square whose side is the larger of maximumSize's width and
// height, keeping its proportions and never enlarged. With a maximum size that is not square
// the result may exceed the smaller of the two maximum dimensions. imageSize must not be
// empty.
QSizeF thumbnailContextSize(QSizeF maximumSize, QSizeF imageSize);

// The whole-pixel size of a PNG holding a drawing of contextSize: each side rounded to the
// nearest integer (halves up), and at least 1 so that a very thin image still gives a pixel.
QSize thumbnailPixelSize(QSizeF contextSize);

}  // namespace velvik::thumbnailer
