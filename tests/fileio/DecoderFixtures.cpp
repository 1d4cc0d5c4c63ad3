/*
 * Turns seeded noise pictures into encoded files and returns them as a named list, at least one
 * per decoding route. decoderFixtures makes the opaque, one-bit, palette and translucent sources
 * once, then passes them to Qt's image writers or the GIF and HEIC encoders; variants needing
 * exact bytes come from helpers that lay out PNG, BMP and TIFF data directly. The generators have
 * fixed seeds, so the source pixels are the same on each run. When a Qt, GIF or HEIC encoder
 * fails, its entry stays in the list with empty bytes, so a caller has to check for that before
 * decoding.
 */
#include "DecoderFixtures.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstdint>
#include <random>

#include "FileioTestUtil.h"
#include "FormatFiles.h"
#include "TiffFixtures.h"
#include "fileio/GifWriter.h"

namespace velvik::fileio::testing {
namespace {

// A 16-bit RGB PNG of noise whose tRNS key is the colour of every third pixel, its near misses
// (the low byte changed) beside them.
QByteArray keyedRgb16Png(int width, int height) {
    // The fixed seed makes the noise repeatable, and the third branch below is the only one that
    // draws from it, so changing the pixel pattern also shifts the noise.
    std::mt19937 random(9);
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t>& row = rows.emplace_back();
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The key colour is (FFFF, 0000, FFFF) and has to match the six tRNS bytes at the
                // end; change one and the other must follow, or no pixel is meant to be
                // transparent.
                const std::uint32_t key = c == 1 ? 0x0000 : 0xFFFF;
                // The cases run along diagonals: at (0, 0) the pixel is the key, at (1, 0) it is
                // the key with its lowest bit flipped, (FFFE, 0001, FFFE), and at (2, 0) it is
                // noise. A near miss shares its high bytes with the key, so a decoder that reduces
                // samples to 8 bits before comparing would wrongly clear it.
                const std::uint32_t value = (x + y) % 3 == 0   ? key
                                            : (x + y) % 3 == 1 ? key ^ 1
                                                               : random() & 0xFFFF;
                // PNG stores 16-bit samples high byte first.
                row.push_back(static_cast<std::uint8_t>(value >> 8));
                row.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    // Colour type 2 is RGB without alpha, the type for which tRNS holds one 16-bit value per
    // channel. The chunk has to stand before IDAT, which withPngChunk ensures. The length 6 is
    // spelled out because the literal contains zero bytes and would otherwise end after two.
    return withPngChunk(
        makePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 2, 16, rows),
        "tRNS", QByteArray("\xff\xff\0\0\xff\xff", 6));
}

// A grey-with-alpha PNG of 16 bits of noise.
QByteArray greyAlpha16Png(int width, int height) {
    std::mt19937 random(4);
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
    for (std::vector<std::uint8_t>& row : rows) {
        // Each pixel takes four bytes, two of grey and two of alpha, so a row 64 wide has 256.
        // Byte order needs no care here, as every byte is noise.
        for (int i = 0; i < width * 4; ++i)
            row.push_back(static_cast<std::uint8_t>(random()));
    }
    // Colour type 4 is grey with alpha.
    return makePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4, 16,
                   rows);
}

// A progressive JPEG, which encodeWithQt does not ask for.
QByteArray progressiveJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    // A failed write may leave part of a file in the buffer, so bytes is handed out only on
    // success.
    return writer.write(image) ? bytes : QByteArray();
}

}  // namespace

// The noise is drawn in ARGB32 and converted at the end, so every format starts from the same
// colours. Writing into an indexed image directly would not work, since setPixel takes a palette
// index there.
QImage noisePicture(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(5);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    }
    return image.convertToFormat(format);
}

QImage translucentNoisePicture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb pixel = static_cast<QRgb>(random());
            // Columns repeat in groups of seven: 0, 7, 14 are clear, 1, 8, 15 opaque, and the
            // other five keep their random alpha. Clear pixels keep their random colour under
            // alpha 0, which shows whether a route preserves or drops it.
            if (x % 7 == 0)
                pixel &= 0x00FFFFFFu;  // clear
            else if (x % 7 == 1)
                pixel |= 0xFF000000u;  // opaque
            image.setPixel(x, y, pixel);
        }
    }
    // The image stays unpremultiplied; a premultiplied format would lose the colour of the clear
    // pixels.
    return image;
}

std::vector<DecoderFixture> decoderFixtures() {
    // All 64 x 48 variants below derive from this picture or the translucent one, so files of
    // different formats show comparable content.
    const QImage picture = noisePicture(64, 48);
    const QImage bits = picture.convertToFormat(QImage::Format_Mono);
    const QImage palette = picture.convertToFormat(QImage::Format_Indexed8);
    const QImage translucent = translucentNoisePicture(64, 48);
    const QImage translucentPalette =
        translucent.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QByteArray rle = rle8Rows(64, 48, true);
    // Entries leave opens at true except the three cut BMPs. A 24-bit row of 100 pixels is 300
    // bytes and needs no padding, so full pixel data would be 30000 bytes; 54, the size of the two
    // BMP headers, are left off. For 8 bits, 1078 is those headers plus a palette of 256 x 4
    // bytes. Counting headers as pixels from offset 0 would therefore make such a file look
    // complete. The plain PBM repeats two digits 64 x 24 times, giving 3072, one for each of the
    // 64 x 48 pixels.
    return {
        {"PNG", encodeWithQt(picture, "png")},
        {"PNG with a palette", encodeWithQt(palette, "png")},
        {"PNG translucent", encodeWithQt(translucent, "png")},
        {"PNG with a translucent palette", encodeWithQt(translucentPalette, "png")},
        {"PNG grey and alpha, 16 bits", greyAlpha16Png(64, 48)},
        {"PNG 16-bit RGB with a colour key", keyedRgb16Png(64, 48)},
        {"JPEG", encodeWithQt(picture, "jpeg")},
        {"progressive JPEG", progressiveJpeg(picture)},
        {"GIF", writeGif(picture).value_or(QByteArray())},
        {"GIF with transparency", writeGif(translucent).value_or(QByteArray())},
        {"BMP 24-bit", encodeWithQt(picture, "bmp")},
        {"BMP 32-bit translucent", encodeWithQt(translucent, "bmp")},
        {"BMP 8-bit", encodeWithQt(palette, "bmp")},
        {"BMP 1-bit", encodeWithQt(bits, "bmp")},
        {"BMP run lengths", bmpFile(64, 48, 8, 1, rle)},
        {"BMP 24-bit whose pixels' offset is 0, 54 bytes short",
         bmpFile(100, 100, 24, 0, QByteArray(300 * 100 - 54, ' '), 0), false},
        {"BMP 24-bit whose pixels' offset is 2, 54 bytes short",
         bmpFile(100, 100, 24, 0, QByteArray(300 * 100 - 54, ' '), 2), false},
        {"BMP 8-bit whose pixels' offset is 0, 1078 bytes short",
         bmpFile(400, 300, 8, 0, QByteArray(400 * 300 - 1078, ' '), 0), false},
        {"TIFF", encodeWithQt(picture, "tiff")},
        {"TIFF translucent",
         encodeWithQt(translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied), "tiff")},
        {"TIFF, associated alpha below its colour",
         writeTiff({.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA})},
        {"TIFF of 16 bits, associated alpha below its colour, planes",
         writeTiff({.samples = 4,
                    .bits = 16,
                    .extra = EXTRASAMPLE_ASSOCALPHA,
                    .planar = PLANARCONFIG_SEPARATE})},
        {"TIFF, a fourth sample without ExtraSamples", writeTiff({.samples = 4})},
        {"TIFF, an unspecified extra sample",
         writeTiff({.samples = 4, .extra = EXTRASAMPLE_UNSPECIFIED})},
        {"TIFF grey, an unspecified extra sample", writeTiff({.samples = 2,
                                                              .photometric = PHOTOMETRIC_MINISBLACK,
                                                              .extra = EXTRASAMPLE_UNSPECIFIED})},
        {"TIFF of signed samples, associated alpha",
         writeTiff(
             {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA, .sampleFormat = SAMPLEFORMAT_INT})},
        {"BigTIFF, associated alpha in deflated tiles",
         writeTiff({.samples = 4,
                    .extra = EXTRASAMPLE_ASSOCALPHA,
                    .compression = COMPRESSION_ADOBE_DEFLATE,
                    .tile = 16,
                    .big = true})},
        {"TIFF of 32-bit floats, associated alpha, float predictor",
         writeTiff({.samples = 4,
                    .bits = 32,
                    .extra = EXTRASAMPLE_ASSOCALPHA,
                    .compression = COMPRESSION_ADOBE_DEFLATE,
                    .sampleFormat = SAMPLEFORMAT_IEEEFP,
                    .predictor = PREDICTOR_FLOATINGPOINT})},
        {"TIFF of 16-bit floats, grey and unassociated alpha",
         writeTiff({.samples = 2,
                    .bits = 16,
                    .photometric = PHOTOMETRIC_MINISBLACK,
                    .extra = EXTRASAMPLE_UNASSALPHA,
                    .sampleFormat = SAMPLEFORMAT_IEEEFP})},
        {"WebP", encodeWithQt(picture, "webp")},
        {"WebP translucent", encodeWithQt(translucent, "webp")},
        {"WebP lossless", encodeWithQt(picture, "webp", 100)},
        {"ICO", encodeWithQt(noisePicture(32, 32), "ico")},
        {"ICO translucent", encodeWithQt(translucentNoisePicture(32, 32), "ico")},
        {"binary PPM", encodeWithQt(picture, "ppm")},
        {"binary PGM", encodeWithQt(picture.convertToFormat(QImage::Format_Grayscale8), "pgm")},
        {"binary PBM", encodeWithQt(bits, "pbm")},
        {"plain PBM", "P1\n64 48\n" + QByteArray("01").repeated(64 * 24)},
        {"XBM", encodeWithQt(bits, "xbm")},
        {"XPM", encodeWithQt(palette.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither),
                             "xpm")},
        {"XPM with transparency", encodeWithQt(translucentPalette, "xpm")},
        {"WBMP", encodeWithQt(bits, "wbmp")},
        {"HEIC", encodeHeic(picture)},
    };
}

}  // namespace velvik::fileio::testing
