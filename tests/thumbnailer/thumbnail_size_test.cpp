/*
 * Checks the size arithmetic of thumbnails in its two steps, using tables and no image.
 * thumbnailContextSize fits the image into a square and may give fractions; its result is passed
 * to thumbnailPixelSize, which turns it into whole pixels.
 */
#include "thumbnailer/ThumbnailSize.h"

#include <gtest/gtest.h>

namespace velvik::thumbnailer {
namespace {

struct SizeCase {
    const char* name;
    QSizeF maximum;
    QSizeF image;
    // Kept fractional, apart from pixels, so that rounding too early shows up as a failure.
    QSizeF context;
    QSize pixels;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ThumbnailSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizeTest, FitsTheSquareOfTheLargerMaximumNeverEnlarged) {
    const SizeCase& c = GetParam();
    const QSizeF context = thumbnailContextSize(c.maximum, c.image);
    EXPECT_DOUBLE_EQ(context.width(), c.context.width());
    EXPECT_DOUBLE_EQ(context.height(), c.context.height());
    EXPECT_EQ(thumbnailPixelSize(context), c.pixels);
}

// The larger side of the maximum sets the square: 300 x 100 lets a 400 x 400 image become 300 x
// 300. 4096 x 1 in 16 gives a height of 1/256, which must end as one pixel and not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailSizeTest,
    ::testing::Values(
        SizeCase{"HalvedToFit", {256, 256}, {512, 300}, {256, 150}, {256, 150}},
        SizeCase{"NeverEnlarged", {1024, 1024}, {512, 300}, {512, 300}, {512, 300}},
        SizeCase{"WiderMaximumIsTheSide", {300, 100}, {400, 400}, {300, 300}, {300, 300}},
        SizeCase{"TallerMaximumIsTheSide", {100, 300}, {400, 200}, {300, 150}, {300, 150}},
        SizeCase{"FractionKeptThenRoundedUp", {256, 256}, {512, 341}, {256, 170.5}, {256, 171}},
        SizeCase{"TallImage", {10, 10}, {5, 17}, {50.0 / 17.0, 10}, {3, 10}},
        SizeCase{"ThinImageKeepsOnePixel", {16, 16}, {4096, 1}, {16, 1.0 / 256.0}, {16, 1}}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velvik::thumbnailer
