/*
 * Tests the reduction of an image to an indexed palette, and the GIF files written from it. The
 * quantizer tests look straight at the IndexedImage: its palette, its index per pixel and its
 * transparent entry. The writer tests instead decode the GIF bytes with Qt and compare pixels with
 * the source. Quantizing loses colour, so many-coloured images are held to error limits, while a
 * single colour must come back exactly. Test images are mostly RGBA8888, so that a pixel's four
 * bytes can be addressed as red, green, blue and alpha in that order.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <QImage>

#include <cmath>
#include <set>

#include "fileio/ColorQuantizer.h"
#include "fileio/GifWriter.h"

namespace velvik::fileio {
namespace {

// A 64 x 48 image with far more than 256 colours, all in a narrow range of hues, where a
// fixed palette would be far off; with holes the first column is fully transparent.
QImage gradient(bool holes) {
    QImage image(64, 48, QImage::Format_RGBA8888);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = image.scanLine(y) + 4 * x;
            // Red runs from 100 to 131, green from 50 to 73 and blue from 200 to 209. Red and
            // green give 32 * 24 = 768 pairs, and each pair's 2 x 2 block holds three blues, as
            // the offsets 0, 7, 3 and 10 are taken modulo 10: 2304 colours without holes.
            p[0] = static_cast<std::uint8_t>(100 + x / 2);
            p[1] = static_cast<std::uint8_t>(50 + y / 2);
            p[2] = static_cast<std::uint8_t>(200 + (x * 7 + y * 3) % 10);
            p[3] = holes && x == 0 ? 0 : 255;
        }
    }
    return image;
}

// Mean absolute error per component of the mapped opaque pixels.
double meanError(const QImage& image, const IndexedImage& indexed) {
    double total = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* p = image.constScanLine(y) + 4 * x;
            // Pixels under the threshold map to the transparent entry, whose colour means nothing,
            // so they would distort the mean.
            if (p[3] < kGifAlphaThreshold)
                continue;
            const auto& entry =
                indexed.palette[indexed.indices[static_cast<std::size_t>(y * image.width() + x)]];
            for (int c = 0; c < 3; ++c)
                total += std::abs(int{p[c]} - int{entry[static_cast<std::size_t>(c)]});
            // Three components per pixel are counted, which makes the result an error per
            // component. At least one opaque pixel is needed, or the division below has a zero
            // divisor.
            count += 3;
        }
    }
    return total / count;
}

TEST(ColorQuantizerTest, ManyColoursGetAnAdaptivePaletteThatStaysClose) {
    for (bool holes : {false, true}) {
        for (bool dither : {false, true}) {
            const QImage image = gradient(holes);
            const IndexedImage indexed = quantizeImage(image, dither);
            ASSERT_LE(indexed.palette.size(), 256u);
            EXPECT_GT(indexed.palette.size(), 200u) << "the palette adapts to the image";
            // The dithered limit is looser because dithering carries error to other pixels, so a
            // pixel may get an entry that is not its nearest.
            EXPECT_LT(meanError(image, indexed), dither ? 4.0 : 3.0);
            // The set folds the first column's 48 indices together: with holes it must shrink to
            // the transparent index alone.
            std::set<int> transparentColumn;
            for (int y = 0; y < 48; ++y)
                transparentColumn.insert(indexed.indices[static_cast<std::size_t>(y * 64)]);
            if (holes) {
                EXPECT_EQ(transparentColumn, std::set<int>{indexed.transparentIndex});
                // No opaque pixel uses the transparent entry.
                for (int y = 0; y < 48; ++y) {
                    for (int x = 1; x < 64; ++x)
                        ASSERT_NE(indexed.indices[static_cast<std::size_t>(y * 64 + x)],
                                  indexed.transparentIndex);
                }
            } else {
                // An image without holes spends no palette entry on transparency, and -1 says so.
                EXPECT_EQ(indexed.transparentIndex, -1);
            }
        }
    }
}

TEST(ColorQuantizerTest, ResultDoesNotDependOnTheThreadCount) {
    QImage big(300, 200, QImage::Format_RGBA8888);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            std::uint8_t* p = big.scanLine(y) + 4 * x;
            // The casts keep the low eight bits: red starts again at 0 in column 256, so columns
            // 256 to 299 repeat the reds 0 to 43.
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = 255;
        }
    }
    IndexedImage single;
    {
        // The limit holds only while this object lives. The inner block ends it before the second
        // run, which would otherwise be single-threaded too and prove nothing.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single = quantizeImage(big, true);
    }
    const IndexedImage many = quantizeImage(big, true);
    EXPECT_EQ(single.palette, many.palette);
    EXPECT_EQ(single.indices, many.indices);
}

TEST(ColorQuantizerTest, AllTransparentAndSingleColourImages) {
    QImage clear(3, 2, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    const IndexedImage none = quantizeImage(clear, true);
    // With no opaque pixel the palette still gets one entry, the transparent one at index 0, so
    // the GIF can be written.
    ASSERT_EQ(none.palette.size(), 1u);
    EXPECT_EQ(none.transparentIndex, 0);
    EXPECT_TRUE(writeGif(clear));

    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(qRgb(1, 2, 3));
    const std::optional<QByteArray> gif = writeGif(one);
    ASSERT_TRUE(gif);
    EXPECT_EQ(QImage::fromData(*gif).pixel(0, 0), qRgb(1, 2, 3));
}

TEST(GifWriterTest, ManyColoursRoundTripWithinTheQuantiserLoss) {
    const QImage image = gradient(true);
    const std::optional<QByteArray> gif = writeGif(image);
    ASSERT_TRUE(gif);
    // The conversion gives the decoded image the source's byte layout, so the same offsets reach
    // the same components in both.
    const QImage back = QImage::fromData(*gif, "gif").convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(back.size(), image.size());
    double total = 0;
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(back.constScanLine(y)[3], 0) << "transparent column";
        for (int x = 1; x < 64; ++x) {
            for (int c = 0; c < 3; ++c)
                total +=
                    std::abs(back.constScanLine(y)[4 * x + c] - image.constScanLine(y)[4 * x + c]);
            EXPECT_EQ(back.constScanLine(y)[4 * x + 3], 255);
        }
    }
    // Column 0 is transparent and left out of the sum, so 63 of the 64 columns count: 48 * 63 * 3
    // = 9072 components.
    EXPECT_LT(total / (48 * 63 * 3), 4.0);
}

TEST(GifWriterTest, DitheredGradientKeepsItsMeanBrightness) {
    // A smooth gradient of far more than 256 colours, away from black and white (where no
    // palette entry lies beyond the colours): the dither passes on all of the error it
    // makes, so the exported image is on average neither brighter nor darker.
    QImage image(256, 128, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t* p = image.scanLine(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(32 + x * 3 / 4);
            p[1] = static_cast<std::uint8_t>(32 + (x + 2 * y) / 2);
            p[2] = static_cast<std::uint8_t>(224 - 3 * y / 2);
            p[3] = 255;
        }
    }
    const std::optional<QByteArray> gif = writeGif(image, true);
    ASSERT_TRUE(gif);
    const QImage back = QImage::fromData(*gif, "gif").convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(back.size(), image.size());
    for (int c = 0; c < 3; ++c) {
        // The differences keep their sign, unlike in meanError, so errors up and down cancel and
        // only a shift of the whole channel remains. Over 256 * 128 = 32768 pixels, a limit of
        // 0.15 allows a net sum of about 4915 levels.
        double bias = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                bias += back.constScanLine(y)[4 * x + c] - image.constScanLine(y)[4 * x + c];
        }
        bias /= image.width() * image.height();
        EXPECT_LT(std::abs(bias), 0.15) << "channel " << c;
    }
}

}  // namespace
}  // namespace velvik::fileio
