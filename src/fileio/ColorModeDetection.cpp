/*
 * Picks the colour mode by trying the most specific evidence first: a palette in the image, then a
 * palette verdict in the traits, then grey samples, then colour. Both palette answers return
 * before bit depth is looked at, so they give 8-bit modes.
 */
#include "fileio/ColorModeDetection.h"

#include <algorithm>

namespace velvik::fileio {
namespace {

// Bits of one component in the decoder's output format.
int formatBitsPerComponent(QImage::Format format) {
    switch (format) {
        case QImage::Format_Grayscale16:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
            return 16;
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            return 32;
        case QImage::Format_BGR30:
        case QImage::Format_A2BGR30_Premultiplied:
        case QImage::Format_RGB30:
        case QImage::Format_A2RGB30_Premultiplied:
            return 10;
        // A format not listed counts as 8 bits, so a deep one is recognised only if it is added
        // above or the header reports its depth.
        default:
            return 8;
    }
}

bool isIndexed(QImage::Format format) {
    return format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
           format == QImage::Format_MonoLSB;
}

bool isGreyFormat(QImage::Format format) {
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
           format == QImage::Format_Alpha8;
}

bool paletteIsGrey(const QList<QRgb>& palette) {
    return std::all_of(palette.begin(), palette.end(),
                       [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

}  // namespace

ColorMode detectColorMode(const QImage& image, const SourceTraits& traits) {
    if (isIndexed(image.format())) {
        // A one-bit image without a table is black and white.
        return paletteIsGrey(image.colorTable()) ? ColorMode::grayscale8 : ColorMode::rgb8;
    }
    // Reached when the image itself is not indexed; a verdict set here settles the mode even for
    // deep samples.
    if (traits.paletteIsGrey)
        return *traits.paletteIsGrey ? ColorMode::grayscale8 : ColorMode::rgb8;
    // An 8-bit format with 16 in the header counts as deep, and so does a 10-bit format with 8 in
    // the header.
    const bool deep = std::max(traits.bitsPerComponent, formatBitsPerComponent(image.format())) > 8;
    if (traits.grey || isGreyFormat(image.format()))
        return deep ? ColorMode::grayscale16 : ColorMode::grayscale8;
    return deep ? ColorMode::rgb16 : ColorMode::rgb8;
}

}  // namespace velvik::fileio
