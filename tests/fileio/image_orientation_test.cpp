#include <gtest/gtest.h>

#include <QImage>

#include "ColourFixtures.h"
#include "FileioTestUtil.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// 3 x 2 flat blocks of 8 x 8 pixels, each its own colour.
const QList<QRgb> kColours = {qRgb(200, 40, 40),   qRgb(40, 200, 40), qRgb(40, 40, 200),
                              qRgb(240, 240, 240), qRgb(20, 20, 20),  qRgb(200, 200, 40)};

QImage blocks() {
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x)
            image.setPixel(x, y, kColours[y / 8 * 3 + x / 8]);
    }
    return image;
}

QByteArray pngWithOrientation(int orientation) {
    return withPngChunk(encodeWithQt(blocks(), "png"), "eXIf", exifOrientationBlock(orientation));
}

QByteArray webpWithOrientation(int orientation) {
    return withWebpChunks(encodeWithQt(blocks(), "webp", 100), 24, 16, {},
                          exifOrientationBlock(orientation));
}

// Qt's JPEG reader applies EXIF orientation itself: the reference for the other formats.
QByteArray jpegWithOrientation(int orientation) {
    return withJpegSegment(encodeWithQt(blocks(), "jpeg", 100), 0xE1,
                           QByteArray("Exif\0\0", 6) + exifOrientationBlock(orientation));
}

// Largest component difference between the block centres of two decoded images.
int blockCentreDifference(const DecodedImage& a, const DecodedImage& b) {
    int worst = 0;
    for (int y = 4; y < a.height; y += 8) {
        for (int x = 4; x < a.width; x += 8) {
            const QRgb p = a.drawing.pixel(x, y), q = b.drawing.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

class OrientationTest : public ::testing::TestWithParam<int> {};

TEST_P(OrientationTest, PngAndWebpTurnAsJpegDoes) {
    const int orientation = GetParam();
    const IOResult<DecodedImage> reference = decodeImageData(jpegWithOrientation(orientation));
    ASSERT_TRUE(reference.ok());
    for (const QByteArray& file :
         {pngWithOrientation(orientation), webpWithOrientation(orientation)}) {
        const IOResult<DecodedImage> decoded = decodeImageData(file);
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded->width, reference->width);
        ASSERT_EQ(decoded->height, reference->height);
        EXPECT_LE(blockCentreDifference(*decoded, *reference), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(AllEight, OrientationTest, ::testing::Range(1, 9));

TEST(OrientationTest, APortraitPngOpensUpright) {
    // Orientation 6: the stored image is turned a quarter clockwise to be seen upright, so
    // its bottom-left block becomes the top-left one.
    const IOResult<DecodedImage> decoded = decodeImageData(pngWithOrientation(6));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width, 16);
    EXPECT_EQ(decoded->height, 24);
    EXPECT_EQ(decoded->drawing.pixel(0, 0), kColours[3]);
    EXPECT_EQ(decoded->drawing.pixel(15, 0), kColours[0]);
    EXPECT_EQ(decoded->drawing.pixel(0, 23), kColours[5]);
}

}  // namespace
}  // namespace velvik::fileio
