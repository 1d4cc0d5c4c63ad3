#pragma once

// Small source images shared by the decoder and import tests: each has distinct pixels, so a
// swapped channel, a lost row or a wrong alpha shows.

#include <QByteArray>
#include <QImage>

namespace velvik::fileio::testing {

// 5 x 4 pixels of distinct colours; with alpha, the last row runs through alpha 0, 64, 128,
// 192 and 255.
QImage colourPattern(bool withAlpha);

// 5 x 4 distinct greys, converted to format.
QImage greyPattern(QImage::Format format);

// 6 x 2 pixels of a four-entry colour table, grey or coloured.
QImage paletteImage(bool grey);

// 16 x 16 pixels of one colour, converted to format.
QImage solid(QRgb colour, QImage::Format format = QImage::Format_RGB32);

// A grey-with-alpha PNG (Qt's writer cannot make one) of depth 8 or 16: grey 40, 120, 200
// across, the second row at alpha 0, 127 and 254; greyAlphaExpected is how it should arrive.
QByteArray greyAlphaPng(int depth);
QImage greyAlphaExpected();

}  // namespace velvik::fileio::testing
