/*
 * Checks the two mouse-driven controls of the colour picker, the saturation and brightness square
 * and the hue strip, without the window around them. Each control is built on a model; simulated
 * presses and moves go in, and the result is read from the model, from the generated bitmaps or
 * from a grabbed picture. Bitmap tests compare raw bytes, while the build counter shows when the
 * square makes its gradient anew.
 */
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

#include "palette/ColorPickerModel.h"
#include "palette/HueStrip.h"
#include "palette/SVPicker.h"

namespace velvik {
namespace {

// Reads the four bytes in memory order, which the expected values take as red, green, blue, alpha.
// It suits only formats with four bytes per pixel, and x and y must lie inside the image.
std::array<int, 4> bytesAt(const QImage& image, int x, int y) {
    const uchar* pixel = image.constScanLine(y) + 4 * x;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// 128 of 256 is one half on both axes. Brightness counts from the bottom, and the hue is not
// touched.
TEST(SVPickerTest, ClickSetsSaturationAndBrightnessAtThePoint) {
    ColorPickerModel model;
    model.setHue(30);
    SVPicker square(model);
    QTest::mouseClick(&square, Qt::LeftButton, {}, QPoint(128, 128));
    EXPECT_DOUBLE_EQ(model.saturation(), 0.5);
    EXPECT_DOUBLE_EQ(model.brightness(), 0.5);
    EXPECT_EQ(model.hue(), 30);
}

TEST(SVPickerTest, DragPastTheEdgesClamps) {
    struct Case {
        QPoint to;
        double saturation;
        double brightness;
    };
    // In each case one coordinate leaves the square and sticks at its edge, while the other still
    // counts: y 64 gives 1 - 64/256 = 0.75 and x 64 gives 0.25.
    const Case cases[] = {
        {{-40, 64}, 0, 0.75}, {{400, 64}, 1, 0.75}, {{64, -40}, 0.25, 1}, {{64, 400}, 0.25, 0}};
    for (const Case& c : cases) {
        ColorPickerModel model;
        SVPicker square(model);
        QTest::mousePress(&square, Qt::LeftButton, {}, QPoint(64, 64));
        QTest::mouseMove(&square, c.to);
        QTest::mouseRelease(&square, Qt::LeftButton, {}, c.to);
        EXPECT_DOUBLE_EQ(model.saturation(), c.saturation) << c.to.x() << "," << c.to.y();
        EXPECT_DOUBLE_EQ(model.brightness(), c.brightness) << c.to.x() << "," << c.to.y();
    }
}

TEST(SVPickerTest, DraggingNeverRebuildsTheGradient) {
    ColorPickerModel model;
    model.setHue(200);
    SVPicker square(model);
    // Counted after construction, so a gradient built by the constructor does not matter.
    const int builds = square.imageBuildCount();
    QTest::mousePress(&square, Qt::LeftButton, {}, QPoint(10, 10));
    for (int step = 0; step < 50; ++step)
        QTest::mouseMove(&square, QPoint(10 + 4 * step, 200 - 3 * step));
    QTest::mouseRelease(&square, Qt::LeftButton, {}, QPoint(210, 50));
    // Painting at once would expose a rebuild that had only been put off until the next paint.
    square.repaint();
    EXPECT_EQ(square.imageBuildCount(), builds);
    EXPECT_EQ(model.hue(), 200);
}

TEST(SVPickerTest, GradientIsRebuiltOnlyWhenTheHueTenthChanges) {
    ColorPickerModel model;
    model.setHue(120.0);
    SVPicker square(model);
    EXPECT_EQ(square.cachedHue(), 120.0);
    const int builds = square.imageBuildCount();

    // The cache key is the hue rounded to tenths: 120.04 still gives 120.0, while 120.06 gives
    // 120.1. The count goes up inside setHue, with no paint needed.
    model.setHue(120.04);
    EXPECT_EQ(square.imageBuildCount(), builds);
    EXPECT_EQ(square.cachedHue(), 120.0);

    model.setHue(120.06);
    EXPECT_EQ(square.imageBuildCount(), builds + 1);
    EXPECT_DOUBLE_EQ(square.cachedHue(), 120.1);
    // Built from the exact hue of that moment, not from the key.
    EXPECT_EQ(square.cachedImage(), SVPicker::makeImage(120.06));
}

TEST(SVPickerTest, GradientHasGreyLeftColumnAndThePureHueTopRight) {
    const QImage image = SVPicker::makeImage(120);
    ASSERT_EQ(image.size(), QSize(256, 256));
    // Starts above the largest byte value, so that the first row passes; from there no row may be
    // brighter than the one above it.
    int above = 256;
    for (int y = 0; y < 256; ++y) {
        const auto [r, g, b, a] = bytesAt(image, 0, y);
        ASSERT_TRUE(r == g && g == b && a == 255) << y;
        ASSERT_LE(r, above) << y;
        above = r;
    }
    EXPECT_EQ(bytesAt(image, 0, 0)[0], 255);
    EXPECT_EQ(bytesAt(image, 0, 255)[0], 0);
    // The last column is full saturation and the last row is black, so the bitmap spreads its
    // range over 255 steps, whereas a click divides by 256.
    EXPECT_EQ(bytesAt(image, 255, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(bytesAt(image, 255, 255), (std::array<int, 4>{0, 0, 0, 255}));
    // Truncated, not rounded: at hue 30, column 1 of the top row has green 254.5, stored as 254.
    EXPECT_EQ(bytesAt(SVPicker::makeImage(30), 1, 0)[1], 254);
}

TEST(HueStripTest, BitmapRowsRunFrom359DownToZero) {
    const QImage& strip = HueStrip::hueStripImage();
    ASSERT_EQ(strip.size(), QSize(1, 360));
    // Row y holds hue 359 - y. At hue 359 blue is 255/60 = 4.25, stored as 4; row 239 holds hue
    // 120, pure green.
    EXPECT_EQ(bytesAt(strip, 0, 0), (std::array<int, 4>{255, 0, 4, 255}));
    EXPECT_EQ(bytesAt(strip, 0, 359), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bytesAt(strip, 0, 239), (std::array<int, 4>{0, 255, 0, 255}));
    // The same object comes back at each call, so the bitmap is built once and shared.
    EXPECT_EQ(&HueStrip::hueStripImage(), &strip);
}

TEST(HueStripTest, DragSetsOnlyTheHueClampedBelow360) {
    struct Case {
        int y;
        double hue;
    };
    // The hue is 360 x (1 - y/256). The top would give 360, which means red just like 0, so it is
    // held at 359.99; positions beyond the ends count as the ends.
    const Case cases[] = {{-30, 359.99}, {0, 359.99}, {128, 180}, {256, 0}, {300, 0}};
    for (const Case& c : cases) {
        ColorPickerModel model;
        // Gives the model a preserved hue and a saturation other than 0, so that an unwanted
        // change by the drag would show.
        model.setRGB(10, 200, 40);
        const double preserved = model.preservedHue();
        const double saturation = model.saturation();
        HueStrip strip(model);
        // The marker columns take hits too.
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(2, 100));
        QTest::mouseMove(&strip, QPoint(2, c.y));
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(2, c.y));
        EXPECT_DOUBLE_EQ(model.hue(), c.hue) << c.y;
        EXPECT_EQ(model.preservedHue(), preserved);
        EXPECT_EQ(model.saturation(), saturation);
    }
}

TEST(HueStripTest, MarkersPointAtTheHue) {
    ColorPickerModel model;
    HueStrip strip(model);
    ASSERT_EQ(strip.size(), QSize(34, 256));
    // Hue 180 lies at y 128. Columns 1 and 32 are in the left and right margins of the 34 wide
    // strip, where the markers point inwards.
    model.setHue(180);
    const QImage middle = strip.grab().toImage();
    EXPECT_EQ(middle.pixelColor(1, 128), QColor(Qt::black));
    EXPECT_EQ(middle.pixelColor(32, 128), QColor(Qt::black));
    EXPECT_NE(middle.pixelColor(1, 40), QColor(Qt::black));
    model.setHue(0);
    const QImage bottom = strip.grab().toImage();
    // Hue 0 belongs to y 256, just below the last row, yet part of the marker must still show at
    // the bottom edge. The old place at 128 must be clear again.
    EXPECT_EQ(bottom.pixelColor(1, 254), QColor(Qt::black));
    EXPECT_NE(bottom.pixelColor(1, 128), QColor(Qt::black));
}

}  // namespace
}  // namespace velvik
