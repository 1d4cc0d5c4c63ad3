/*
 * Checks how an image's colour mode is chosen and how the facts behind that choice are read from a
 * file's bytes. The first test hands detectColorMode an image together with traits set by hand, so
 * no file is involved. The others go the other way: they build files in memory, pass the bytes to
 * sniffSourceTraits and look at single traits. Nothing is shared between the tests, and the two
 * halves meet only in the SourceTraits value.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "ColourFixtures.h"
#include "FileioTestUtil.h"
#include "fileio/ColorModeDetection.h"
#include "fileio/GifWriter.h"
#include "fileio/SourceTraits.h"

namespace velvik::fileio {
namespace {

// The pixels stay unset, so an expected mode may rest only on the format and the colour table.
QImage indexed(QList<QRgb> table, QImage::Format format = QImage::Format_Indexed8) {
    QImage image(2, 2, format);
    image.setColorTable(table);
    return image;
}

SourceTraits traits(bool grey, int bits) {
    SourceTraits t;
    t.grey = grey;
    t.bitsPerComponent = bits;
    return t;
}

TEST(ColorModeDetectionTest, DecidesFromSamplesAndPalettes) {
    struct Case {
        const char* name;
        QImage image;
        SourceTraits traits;
        ColorMode expected;
    };
    SourceTraits colourGif;
    // A GIF decodes to a 32-bit image that no longer shows its palette, so the trait has to carry
    // the answer: the two GIF cases differ in mode through paletteIsGrey.
    colourGif.paletteIsGrey = false;
    SourceTraits greyGif;
    greyGif.paletteIsGrey = true;
    // Traits left as {} let the image's own format or palette decide; set traits override it, as
    // where 16 bits per component turn a 32-bit image into rgb16. A palette is grey only if each
    // entry has equal components, so 9, 9, 10 already makes colour. The 16 bits of RGB565 are a
    // whole pixel, not one component, hence rgb8.
    const Case cases[] = {
        {"grey palette", indexed({qRgb(0, 0, 0), qRgb(9, 9, 9)}), {}, ColorMode::grayscale8},
        {"colour palette", indexed({qRgb(0, 0, 0), qRgb(9, 9, 10)}), {}, ColorMode::rgb8},
        {"one-bit black and white",
         indexed({qRgb(0, 0, 0), qRgb(255, 255, 255)}, QImage::Format_Mono),
         {},
         ColorMode::grayscale8},
        {"grey 8", QImage(2, 2, QImage::Format_Grayscale8), {}, ColorMode::grayscale8},
        {"grey 16", QImage(2, 2, QImage::Format_Grayscale16), {}, ColorMode::grayscale16},
        {"rgba 8", QImage(2, 2, QImage::Format_ARGB32), {}, ColorMode::rgb8},
        {"rgba 16", QImage(2, 2, QImage::Format_RGBA64), {}, ColorMode::rgb16},
        {"rgb 16 in a 32-bit image", QImage(2, 2, QImage::Format_RGB32), traits(false, 16),
         ColorMode::rgb16},
        {"grey alpha expanded", QImage(2, 2, QImage::Format_ARGB32), traits(true, 8),
         ColorMode::grayscale8},
        {"grey alpha 16 expanded", QImage(2, 2, QImage::Format_RGBA64), traits(true, 16),
         ColorMode::grayscale16},
        {"16-bit rgb565 is colour", QImage(2, 2, QImage::Format_RGB16), {}, ColorMode::rgb8},
        {"colour gif", QImage(2, 2, QImage::Format_RGB32), colourGif, ColorMode::rgb8},
        {"grey gif", QImage(2, 2, QImage::Format_ARGB32), greyGif, ColorMode::grayscale8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectColorMode(c.image, c.traits), c.expected) << c.name;
}

TEST(SourceTraitsTest, ReadsPngTiffAndGifHeaders) {
    // PNG colour type 4 is grey with alpha: at 16 bits the single pixel takes two samples of two
    // bytes, the four bytes given here.
    const QByteArray greyAlpha = testing::makePng(1, 1, 4, 16, {{1, 2, 3, 4}});
    EXPECT_TRUE(sniffSourceTraits(greyAlpha).grey);
    EXPECT_EQ(sniffSourceTraits(greyAlpha).bitsPerComponent, 16);

    QImage grey16(2, 2, QImage::Format_Grayscale16);
    grey16.fill(0);
    const SourceTraits tiff = sniffSourceTraits(testing::encodeWithQt(grey16, "tiff"));
    EXPECT_TRUE(tiff.grey);
    EXPECT_EQ(tiff.bitsPerComponent, 16);
    QImage rgba(2, 2, QImage::Format_ARGB32);
    rgba.fill(0);
    const SourceTraits tiffRgba = sniffSourceTraits(testing::encodeWithQt(rgba, "tiff"));
    EXPECT_FALSE(tiffRgba.grey);
    EXPECT_EQ(tiffRgba.bitsPerComponent, 8);

    QImage colour(2, 1, QImage::Format_RGB32);
    colour.setPixel(0, 0, qRgb(200, 0, 0));
    colour.setPixel(1, 0, qRgb(0, 0, 0));
    EXPECT_EQ(sniffSourceTraits(*writeGif(colour)).paletteIsGrey, false);
    // Only the red pixel changes, to a grey; the other is black, so the palette turns from colour
    // to grey.
    colour.setPixel(0, 0, qRgb(200, 200, 200));
    EXPECT_EQ(sniffSourceTraits(*writeGif(colour)).paletteIsGrey, true);
}

TEST(SourceTraitsTest, CutOrForeignHeadersGiveDefaults) {
    const QByteArray png = testing::makePng(1, 1, 4, 8, {{1, 2}});
    QImage rgba(2, 2, QImage::Format_ARGB32);
    rgba.fill(0);
    const QByteArray tiff = testing::encodeWithQt(rgba, "tiff");
    // Each input stops before the fields it would need. A PNG's first 20 bytes end after the
    // width, ahead of bit depth and colour type; nine bytes of TIFF are its 8-byte header and one
    // more; the GIF has a signature but no screen descriptor.
    for (const QByteArray& bytes :
         {png.left(20), tiff.left(9), QByteArray("GIF89a"), QByteArray("hello"), QByteArray()}) {
        const SourceTraits t = sniffSourceTraits(bytes);
        EXPECT_FALSE(t.grey);
        EXPECT_EQ(t.bitsPerComponent, 0);
        EXPECT_FALSE(t.paletteIsGrey);
    }
}

TEST(SourceTraitsTest, ReadsProfilesAndOrientationsAndEveryPrefixSafely) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    const QByteArray profile = testing::swappedRgbProfile();
    const QByteArray exif = testing::exifOrientationBlock(6);
    // The same profile and orientation are put into three containers, so one loop can expect the
    // same traits from each. The Exif prefix needs its explicit length 6, since a plain C string
    // would end at the first zero byte.
    const QByteArray files[] = {
        testing::withPngChunk(
            testing::withPngChunk(testing::encodeWithQt(image, "png"), "eXIf", exif), "iCCP",
            testing::iccpChunkData(profile)),
        testing::withJpegProfile(testing::withJpegSegment(testing::encodeWithQt(image, "jpeg"),
                                                          0xE1, QByteArray("Exif\0\0", 6) + exif),
                                 profile),
        testing::withWebpChunks(testing::encodeWithQt(image, "webp"), 8, 8, profile, exif),
    };
    for (const QByteArray& file : files) {
        const SourceTraits whole = sniffSourceTraits(file);
        EXPECT_EQ(whole.iccProfile, profile);
        EXPECT_EQ(whole.exifOrientation, 6);
        // Cut anywhere, the file is read without reading past its end.
        for (qsizetype length = 0; length < file.size(); ++length)
            sniffSourceTraits(file.left(length));
    }
}

}  // namespace
}  // namespace velvik::fileio
