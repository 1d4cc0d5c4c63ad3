/*
 * Checks the levels histogram from raw pixel bytes through to painted pixels. The first tests
 * build small buffers by hand, run them through computeHistogram and look at which bins were
 * counted; binOf narrows that to the bin of one pixel. The later ones hand finished histograms to
 * a HistogramView, grab it as an image and compare single pixels or count a colour. The view is a
 * widget, so a QApplication must exist before those run; no test here creates one.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "app/dialogs/HistogramView.h"
#include "app/dialogs/LevelsHistogram.h"
#include "gpu/Half.h"

namespace velvik {
namespace {

using gpu::PixelFormat;

// The expected steps equal the square root of width * height / 500000, rounded up, because a step
// thins both rows and columns. 1000 x 500 is exactly 500000 and keeps step 1; 708 x 708 is 501264
// and already needs 2; 1920 x 1080 gives about 2.04, so 3.
TEST(LevelsHistogramTest, SamplingStepKeepsAboutHalfAMillionSamples) {
    struct Case {
        std::int64_t width, height, step;
    };
    for (const Case& c :
         {Case{707, 707, 1}, Case{1000, 500, 1}, Case{708, 708, 2}, Case{1024, 768, 2},
          Case{1920, 1080, 3}, Case{4096, 4096, 6}, Case{16384, 16384, 24}, Case{1, 1, 1}}) {
        EXPECT_EQ(histogramSamplingStep(c.width, c.height), c.step) << c.width << " x " << c.height;
    }
}

TEST(LevelsHistogramTest, StepTwoCountsEvenRowsAndColumns) {
    // Grey 8-bit: a pixel's bin is its grey byte; every odd row or column holds 200, the
    // sampled ones 10, so only bin 10 may count.
    const std::int64_t width = 1024, height = 768;
    // Two bytes per pixel, grey first. The second byte stays zero, and the pixels are expected to
    // count all the same.
    std::vector<std::byte> bytes(static_cast<std::size_t>(width * height * 2));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x)
            bytes[static_cast<std::size_t>((y * width + x) * 2)] =
                std::byte{static_cast<unsigned char>(x % 2 == 0 && y % 2 == 0 ? 10 : 200)};
    }
    LevelsHistogram histogram{};
    computeHistogram(bytes, PixelFormat::RG8Unorm, width, height,
                     histogramSamplingStep(width, height), histogram);
    // 512 even columns times 384 even rows.
    EXPECT_EQ(histogram[10], 196608);
    EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), std::int64_t{0}), 196608);
}

// Takes the array by reference so that sizeof covers all its elements; for a pointer it would give
// the pointer's size.
template <class T, std::size_t N>
std::vector<std::byte> pixelBytes(const T (&values)[N]) {
    std::vector<std::byte> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    return bytes;
}

// The bin of a single pixel.
std::size_t binOf(const std::vector<std::byte>& pixel, PixelFormat format) {
    LevelsHistogram histogram{};
    computeHistogram(pixel, format, 1, 1, 1, histogram);
    for (std::size_t i = 0; i < histogram.size(); ++i)
        if (histogram[i] == 1)
            return i;
    // No expectation uses this value, so a pixel that was not counted exactly once fails the
    // comparison.
    return 999;
}

std::vector<std::byte> halfPixel(float r, float g, float b) {
    const std::uint16_t values[4] = {gpu::floatToHalf(r), gpu::floatToHalf(g), gpu::floatToHalf(b),
                                     gpu::floatToHalf(1)};
    return pixelBytes(values);
}

TEST(LevelsHistogramTest, BinsFollowTheLuminanceOfEachFormat) {
    const std::uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255},
                       green[4] = {0, 255, 0, 255}, grey[4] = {128, 128, 128, 255},
                       transparentWhite[4] = {255, 255, 255, 0};
    EXPECT_EQ(binOf(pixelBytes(white), PixelFormat::RGBA8Unorm), 255u);
    // Weighted by 0.299, red gives 76.2 and lands in 76; green at 0.587 gives 149.7 and lands in
    // 149, so fractions are cut off, not rounded.
    EXPECT_EQ(binOf(pixelBytes(red), PixelFormat::RGBA8Unorm), 76u);
    EXPECT_EQ(binOf(pixelBytes(green), PixelFormat::RGBA8Unorm), 149u);
    EXPECT_EQ(binOf(pixelBytes(grey), PixelFormat::RGBA8Unorm), 128u);
    // Alpha has no influence on the bin.
    EXPECT_EQ(binOf(pixelBytes(transparentWhite), PixelFormat::RGBA8Unorm), 255u);

    const std::uint8_t grey8[2] = {77, 0};
    EXPECT_EQ(binOf(pixelBytes(grey8), PixelFormat::RG8Unorm), 77u);
    const std::uint16_t full16[2] = {0xFFFF, 0xFFFF}, low16[2] = {0x00FF, 0xFFFF};
    EXPECT_EQ(binOf(pixelBytes(full16), PixelFormat::RG16Unorm), 255u);
    // 255 of 65535 is 0.99 on the 0 to 255 scale, which is still bin 0.
    EXPECT_EQ(binOf(pixelBytes(low16), PixelFormat::RG16Unorm), 0u);

    // Float channels may leave 0 to 1; the result is clamped to the end bins. NaN goes to bin 0,
    // as does infinity minus infinity, which is NaN too.
    EXPECT_EQ(binOf(halfPixel(1.5f, 1.2f, 2.0f), PixelFormat::RGBA16Float), 255u);
    EXPECT_EQ(binOf(halfPixel(-0.5f, -0.25f, -1.0f), PixelFormat::RGBA16Float), 0u);
    EXPECT_EQ(binOf(halfPixel(0.5f, 0.5f, 0.5f), PixelFormat::RGBA16Float), 127u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(binOf(halfPixel(nan, 0, 0), PixelFormat::RGBA16Float), 0u);
    EXPECT_EQ(binOf(halfPixel(infinity, 0, 0), PixelFormat::RGBA16Float), 255u);
    EXPECT_EQ(binOf(halfPixel(infinity, -infinity, 0), PixelFormat::RGBA16Float), 0u);
}

TEST(LevelsHistogramTest, OtherFormatsAndShortBuffersCountOnlyWhatIsThere) {
    const std::uint8_t bgra[4] = {1, 2, 3, 255};
    LevelsHistogram histogram{};
    computeHistogram(pixelBytes(bgra), PixelFormat::BGRA8Unorm, 1, 1, 1, histogram);
    // This format adds no counts at all.
    EXPECT_EQ(histogram, LevelsHistogram{});

    // 3 x 2 pixels of grey 8-bit, but only 4 whole pixels and half of one are there.
    const std::uint8_t partial[9] = {5, 255, 5, 255, 5, 255, 5, 255, 5};
    computeHistogram(pixelBytes(partial), PixelFormat::RG8Unorm, 3, 2, 1, histogram);
    // The ninth byte is also 5, so counting the half pixel would give 5 here.
    EXPECT_EQ(histogram[5], 4);
}

// ---- the view ----

QImage render(const LevelsHistogram& histogram, float black, float white) {
    HistogramView view;
    // At 256 wide, bin and marker positions match the pixel columns the tests read.
    view.resize(256, HistogramView::kHeight);
    view.setHistogram(histogram);
    view.setBlackPoint(black);
    view.setWhitePoint(white);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Matches exact colours only; a blended marker pixel would not count.
int countColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

TEST(HistogramViewTest, WithoutCountsAboveOneTheBoxStaysEmpty) {
    LevelsHistogram ones{};
    ones.fill(1);
    for (const LevelsHistogram& histogram : {LevelsHistogram{}, ones}) {
        const QImage image = render(histogram, 0, 255);
        // Fatal, since the reads below rely on row 50 being inside the image.
        ASSERT_EQ(image.height(), 100);
        EXPECT_EQ(image.pixel(128, 50), qRgb(255, 255, 255));
        EXPECT_NE(image.pixel(0, 50), qRgb(255, 255, 255));  // the border
        EXPECT_EQ(countColour(image, qRgb(0, 0, 255)), 0);
        EXPECT_EQ(countColour(image, qRgb(255, 0, 0)), 0);
    }
}

TEST(HistogramViewTest, DrawsTheLargestBinToTheTopAndMarksTheEdges) {
    LevelsHistogram histogram{};
    // Fills bins 100 to 160, so column 130 has equally tall neighbours on both sides. 30% of white
    // remains there: 76.5, hence 77 with a margin of 2.
    std::fill(histogram.begin() + 100, histogram.begin() + 161, 1000);
    histogram[30] = 10;
    const QImage image = render(histogram, 0, 255);
    // Black at 70% over white, right up to the top where the largest bins are.
    EXPECT_NEAR(qRed(image.pixel(130, 1)), 77, 2);
    EXPECT_EQ(image.pixel(220, 50), qRgb(255, 255, 255));
    // The markers at 0 and 255 cover the border.
    EXPECT_EQ(image.pixel(0, 50), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(255, 50), qRgb(255, 0, 0));

    // A black point typed beyond 255 is marked outside the box, so not seen.
    const QImage beyond = render(histogram, 300, 128);
    EXPECT_EQ(countColour(beyond, qRgb(0, 0, 255)), 0);
    // The white point is still marked although the black point lies above it.
    EXPECT_EQ(beyond.pixel(128, 50), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace velvik
