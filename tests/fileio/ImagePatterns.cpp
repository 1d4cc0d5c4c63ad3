/*
 * Draws tiny images from formulas of the pixel coordinates, so that what a decoder returns can be
 * compared with values known in advance. The QImage makers fill one fixed format and convert at
 * the end where a format is asked for. The grey-with-alpha pair must change together: the same
 * formulas give the samples in the file and the pixels expected from it.
 */
#include "ImagePatterns.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FileioTestUtil.h"

namespace velvik::fileio::testing {

QImage colourPattern(bool withAlpha) {
    QImage image(5, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // At x = 4 the product is 256, which the minimum brings down to 255.
            const int alpha = (withAlpha && y == 3) ? std::min(255, x * 64) : 255;
            image.setPixel(x, y, qRgba(x * 60, y * 80, 255 - x * 50, alpha));
        }
    }
    return image;
}

QImage greyPattern(QImage::Format format) {
    QImage image(5, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < 4; ++y) {
        // The steps of 50 across outweigh the at most 9 added down, so no two pixels share a grey;
        // the largest is 209.
        for (int x = 0; x < 5; ++x)
            image.scanLine(y)[x] = static_cast<std::uint8_t>(x * 50 + y * 3);
    }
    return image.convertToFormat(format);
}

QImage paletteImage(bool grey) {
    QImage image(6, 2, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 4; ++i)
        table.append(grey ? qRgb(i * 80, i * 80, i * 80) : qRgb(i * 80, 40, 200 - i * 50));
    image.setColorTable(table);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 6; ++x)
            image.scanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 4);
    }
    return image;
}

QImage solid(QRgb colour, QImage::Format format) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    return image.convertToFormat(format);
}

QByteArray greyAlphaPng(int depth) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < 2; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 3; ++x) {
            const auto grey = static_cast<std::uint8_t>(40 + 80 * x);
            const auto alpha = static_cast<std::uint8_t>(y == 0 ? 255 : x * 127);
            for (std::uint8_t sample : {grey, alpha}) {
                row.push_back(sample);
                // A byte stored twice is the 8-bit value times 257: 40 becomes 0x2828, which
                // reduces to 40 again.
                if (depth == 16)
                    row.push_back(sample);
            }
        }
        rows.push_back(row);
    }
    return makePng(3, 2, 4, depth, rows);
}

QImage greyAlphaExpected() {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const int grey = 40 + 80 * x;
            image.setPixel(x, y, qRgba(grey, grey, grey, y == 0 ? 255 : x * 127));
        }
    }
    return image;
}

}  // namespace velvik::fileio::testing
