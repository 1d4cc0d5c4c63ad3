#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <functional>

#include "FileioTestUtil.h"
#include "fileio/PngWriter.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// Picture-like premultiplied RGBA with noise, every alpha from clear to opaque.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<std::uint8_t>(x * (c + 1) + y * (3 - c) +
                                                           ((noise >> (8 * c)) & 0x7));
            row[4 * x + 3] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
        }
    }
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Premultiplied pixels at the edges of the arithmetic, set byte by byte: every alpha from
// clear through 1, 2 and half to opaque with colours from 0 to alpha, and some colours above
// alpha (which no proper premultiplied pixel has, but a clamped half-float composite can).
// The odd width leaves pixels after the converters' vector steps.
QImage premultipliedEdges() {
    constexpr int kAlphas[] = {0, 1, 2, 3, 127, 128, 129, 254, 255};
    QImage image(13, 9, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = kAlphas[(x + y) % std::size(kAlphas)];
            const int above = std::min(255, alpha + 1 + x * 20);
            const int colours[3] = {alpha, alpha / 2, x == y ? above : (x * 7) % (alpha + 1)};
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<std::uint8_t>(colours[c]);
            row[4 * x + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return image;
}

struct PngCase {
    const char* name;
    std::function<QImage()> image;
};

class PngWriterTest : public ::testing::TestWithParam<PngCase> {};

// Qt's reader (libpng, which checks every CRC and the stream's Adler-32) takes the file and
// finds the pixels Qt's own writer would have stored.
TEST_P(PngWriterTest, DecodesToWhatQtsWriterStores) {
    const QImage image = GetParam().image();
    const std::optional<QByteArray> png = writePng(image);
    ASSERT_TRUE(png);
    const QImage ours = QImage::fromData(*png, "png");
    const QImage qts = QImage::fromData(encodeWithQt(image, "png"), "png");
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.size(), image.size());
    EXPECT_EQ(imageBytes(ours, QImage::Format_RGBA8888), imageBytes(qts, QImage::Format_RGBA8888));
    EXPECT_EQ(ours.dotsPerMeterX(), image.dotsPerMeterX());
}

INSTANTIATE_TEST_SUITE_P(
    Images, PngWriterTest,
    ::testing::Values(
        PngCase{"one_pixel", [] { return picture(1, 1); }},
        PngCase{"odd_sizes", [] { return picture(37, 23); }},
        // More than one deflate chunk, so the joined stream is exercised.
        PngCase{"several_chunks", [] { return picture(700, 500); }},
        PngCase{"premultiplied_edges", premultipliedEdges},
        PngCase{"straight", [] { return picture(31, 7).convertToFormat(QImage::Format_RGBA8888); }},
        PngCase{"argb32_premultiplied",
                [] { return picture(33, 5).convertToFormat(QImage::Format_ARGB32_Premultiplied); }},
        // Rows longer than the deflate window, and rows so short that a chunk's
        // window spans thousands of them.
        PngCase{"wide_rows", [] { return picture(9000, 40); }},
        PngCase{"narrow_rows", [] { return picture(2, 150000); }},
        PngCase{"opaque_rgb32",
                [] { return picture(40, 30).convertToFormat(QImage::Format_RGB32); }},
        PngCase{"indexed",
                [] { return picture(20, 10).convertToFormat(QImage::Format_Indexed8); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriterTest, OutputDoesNotDependOnTheThreadCount) {
    const QImage image = picture(700, 500);
    std::optional<QByteArray> single;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single = writePng(image);
    }
    const std::optional<QByteArray> many = writePng(image);
    ASSERT_TRUE(single && many);
    EXPECT_EQ(*single, *many);
}

TEST(PngWriterTest, NothingToWriteOrUnreadableRowsGiveNothing) {
    EXPECT_FALSE(writePng(QImage()));
    const QImage image = picture(700, 500);
    PngPixels pixels{image.width(),
                     image.height(),
                     image.format(),
                     0,
                     0,
                     [&](int y, int count, std::uint8_t* out) {
                         if (y + count > 450)
                             return false;
                         for (int row = 0; row < count; ++row)
                             std::memcpy(out + row * image.width() * 4,
                                         image.constScanLine(y + row), image.width() * 4);
                         return true;
                     }};
    EXPECT_FALSE(writePng(pixels));
    pixels.height = 450;
    EXPECT_TRUE(writePng(pixels));
    pixels.width = 0;
    EXPECT_FALSE(writePng(pixels));
}

}  // namespace
}  // namespace velvik::fileio
