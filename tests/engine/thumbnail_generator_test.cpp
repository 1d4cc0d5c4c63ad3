/*
 * Checks how thumbnails are computed from GPU textures: the size and sampling arithmetic first,
 * then the images made for layers, masks and single channels. The tests build small textures from
 * known bytes, pass them to the generator and compare pixels with values worked out by hand. Layer
 * images are blended over a checkerboard, while mask and channel images are plain grey. The
 * fixture shares one GPU context between its texture helper and the generator, so a test can also
 * make the device fail or run out of memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineTestContext.h"
#include "engine/ThumbnailGenerator.h"
#include "engine/ThumbnailSampling.h"
#include "gpu/Half.h"
#include "gpu/TextureTestUtil.h"

namespace velvik {
namespace {

using gpu::testing::makeTexture;

TEST(ThumbnailGeometryTest, SizesFitInTwiceAsWideAsHighAndNeverVanish) {
    struct Case {
        std::int64_t width, height;
        std::int64_t thumbnailWidth, thumbnailHeight;
    };
    // The source is scaled up or down until it touches the 192 x 96 box, and the other side is
    // rounded but kept at 1 or more. 1920 x 1080 is bound by its height: 1920 x 96 / 1080 = 170.7
    // gives 171. 5 x 192 gives 2.5, which becomes 3, and 16384 x 1 would give a height of 0.01,
    // raised to 1.
    const Case cases[] = {
        {1920, 1080, 171, 96}, {1000, 1000, 96, 96},   {4000, 100, 192, 5}, {16384, 1, 192, 1},
        {1, 16384, 1, 96},     {10, 10, 96, 96},       {5, 192, 3, 96},     {192, 96, 192, 96},
        {1, 1, 96, 96},        {16384, 16384, 96, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const ThumbnailGeometry geometry = thumbnailGeometry(c.width, c.height);
        EXPECT_EQ(geometry.width, c.thumbnailWidth);
        EXPECT_EQ(geometry.height, c.thumbnailHeight);
        // Walks the whole thumbnail because a sample index equal to the source size would already
        // lie outside the texture.
        for (std::int64_t x = 0; x < geometry.width; ++x)
            ASSERT_LT(geometry.sourceX(x), c.width);
        for (std::int64_t y = 0; y < geometry.height; ++y)
            ASSERT_LT(geometry.sourceY(y), c.height);
    }
    // These values fit samples taken at pixel centres: (1 + 0.5) x 5 / 3 = 2.5 gives column 2,
    // where the left edge, 1 x 5 / 3 = 1.67, would give 1. When enlarging, 95.5 x 10 / 96 = 9.95
    // still lands on the last column, 9.
    const ThumbnailGeometry narrow = thumbnailGeometry(5, 192);
    EXPECT_EQ(narrow.sourceX(0), 0);
    EXPECT_EQ(narrow.sourceX(1), 2);
    EXPECT_EQ(narrow.sourceX(2), 4);
    EXPECT_EQ(thumbnailGeometry(10, 10).sourceX(95), 9);
}

class ThumbnailGeneratorTest : public ::testing::Test {
protected:
    gpu::TexturePtr texture(gpu::PixelFormat format, std::int64_t width, std::int64_t height,
                            const std::vector<std::uint8_t>& bytes) {
        return makeTexture(*context->device, format, width, height, bytes);
    }

    // Must stay declared before the generator: members are initialised in declaration order and
    // the generator is built from *context. Destruction runs the other way, so the context also
    // outlives it.
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    ThumbnailGenerator generator{*context};
};

std::vector<std::uint8_t> halves(const std::vector<float>& values) {
    return gpu::testing::halfBytes(values);
}

// Copies the values in the host's byte order, two bytes each, so that callers can write 16-bit
// components as plain numbers.
std::vector<std::uint8_t> shorts(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Red, green and blue of an image pixel.
std::array<int, 3> rgb(const QImage& image, int x, int y) {
    // QImage::pixel returns the same ARGB layout whatever the image's own format, so the
    // comparisons do not depend on byte order.
    const QRgb pixel = image.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

std::array<int, 3> grey(int value) {
    return {value, value, value};
}

TEST_F(ThumbnailGeneratorTest, ImagesAreOpaqueRgbaAtHalfTheirPixelSizeInPoints) {
    // 5 x 192 grey: columns 0, 2 and 4 are sampled.
    std::vector<std::uint8_t> bytes;
    // Grey is 50 per column, so the sampled columns read 0, 100 and 200, and a sample one column
    // off would be wrong by 50.
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 5; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x * 50), 255});
    }
    const auto source = texture(gpu::PixelFormat::RG8Unorm, 5, 192, bytes);
    const std::optional<QImage> image = generator.layerThumbnail(*source);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(3, 96));
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888);
    EXPECT_EQ(image->devicePixelRatio(), 2.0);
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(1.5, 48));
    EXPECT_EQ(rgb(*image, 0, 50), grey(0));
    EXPECT_EQ(rgb(*image, 1, 50), grey(100));
    EXPECT_EQ(rgb(*image, 2, 95), grey(200));
    EXPECT_EQ(qAlpha(image->pixel(1, 1)), 255);
}

TEST_F(ThumbnailGeneratorTest, LayerPixelsOverTheCheckerboard) {
    // A 2 x 1 source fills a 192 x 96 thumbnail, each pixel 96 x 96 times: thumbnail columns
    // 0...95 show source pixel 0, where the cells at x 0...5 are light and 6...11 dark.
    struct Case {
        const char* name;
        gpu::PixelFormat format;
        std::vector<std::uint8_t> bytes;  // two pixels
        // Equal values mean that the pixel hides the checkerboard; different ones mean that the
        // cells show through.
        std::array<int, 3> light, dark;   // at thumbnail (0, 0) and (6, 0)
        std::array<int, 3> second;        // pixel 1, at (102, 0): a dark cell (17 + 0 odd)
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Results are cut off, not rounded: 214.55 becomes 214, and a half float of 0.5 gives 127.5,
    // stored as 127. In the RG16 case the second alpha, 0x00FF, has a high byte of 0, and the
    // pixel's colour is then dropped as well: adding its 0x12 to the dark cell would give 197, not
    // the expected 179.
    const Case cases[] = {
        {"transparent RGBA8", gpu::PixelFormat::RGBA8Unorm, std::vector<std::uint8_t>(8, 0),
         grey(230), grey(179), grey(179)},
        {"opaque and half-covered RGBA8 (premultiplied)",
         gpu::PixelFormat::RGBA8Unorm,
         {200, 100, 50, 255, 100, 50, 25, 128},
         {200, 100, 50},
         {200, 100, 50},
         // 100 + (1 - 128 / 255) x 179 = 189.15
         {189, 139, 114}},
        {"half-covered over a light cell",
         gpu::PixelFormat::RGBA8Unorm,
         {100, 50, 25, 128, 0, 0, 0, 0},
         {214, 164, 139},  // 100 + (1 - 128 / 255) x 230 = 214.55
         {189, 139, 114},
         grey(179)},
        {"RG16 grey shows its high byte; alpha with a zero high byte is transparent",
         gpu::PixelFormat::RG16Unorm, shorts({0x1234, 0xFFFF, 0x1234, 0x00FF}), grey(0x12),
         grey(0x12), grey(179)},
        {"RG8 grey", gpu::PixelFormat::RG8Unorm, {77, 255, 0, 0}, grey(77), grey(77), grey(179)},
        {"half floats are clamped, truncated and NaN-safe",
         gpu::PixelFormat::RGBA16Float,
         halves({2.0f, -1.0f, 0.5f, 1.0f, nan, 0.25f, 1.0f, 1.0f}),
         {255, 0, 127},
         {255, 0, 127},
         {0, 63, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = texture(c.format, 2, 1, c.bytes);
        ASSERT_NE(source, nullptr);
        const std::optional<QImage> image = generator.layerThumbnail(*source);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), QSize(192, 96));
        EXPECT_EQ(rgb(*image, 0, 0), c.light);
        EXPECT_EQ(rgb(*image, 6, 0), c.dark);
        EXPECT_EQ(rgb(*image, 102, 0), c.second);
        // The thumbnail itself is opaque even where the source pixel is transparent, since the
        // checkerboard is part of the image.
        EXPECT_EQ(qAlpha(image->pixel(102, 0)), 255);
    }
}

TEST_F(ThumbnailGeneratorTest, TransparentLayerShowsTheBareCheckerboard) {
    const auto source =
        texture(gpu::PixelFormat::RGBA8Unorm, 192, 96, std::vector<std::uint8_t>(192 * 96 * 4, 0));
    const std::optional<QImage> image = generator.layerThumbnail(*source);
    ASSERT_TRUE(image.has_value());
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 192; ++x) {
            // Integer division numbers the 6-pixel cells, and an even sum of column and row is
            // light. Pixel (6, 0) is in cell 1 + 0 and dark; (6, 6) is in cell 1 + 1 and light
            // again.
            const int expected = ((x / 6 + y / 6) % 2 == 0) ? 230 : 179;
            ASSERT_EQ(rgb(*image, x, y), grey(expected)) << x << ", " << y;
        }
    }
}

TEST_F(ThumbnailGeneratorTest, MaskThumbnailsAreGreyWithoutCheckerboard) {
    // Each of the four mask pixels covers 48 x 48 thumbnail pixels. The value 7.0 lies above the
    // normal range and must be clamped to white, and 0.0 must come out black, not as a
    // checkerboard cell.
    const auto mask = texture(gpu::PixelFormat::R16Float, 4, 1, halves({1.0f, 0.0f, 0.5f, 7.0f}));
    const std::optional<QImage> image = generator.maskThumbnail(*mask);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), QSize(192, 48));
    EXPECT_EQ(rgb(*image, 0, 0), grey(255));
    EXPECT_EQ(rgb(*image, 48, 0), grey(0));
    EXPECT_EQ(rgb(*image, 96 + 6, 0), grey(127));
    EXPECT_EQ(rgb(*image, 191, 47), grey(255));

    // The two entry points accept different pixel formats: a colour texture gives no mask
    // thumbnail and a mask texture gives no layer thumbnail.
    const auto notAMask = texture(gpu::PixelFormat::RGBA8Unorm, 4, 1, {});
    EXPECT_FALSE(generator.maskThumbnail(*notAMask).has_value());
    EXPECT_FALSE(generator.layerThumbnail(*mask).has_value()) << "not a layer format";
}

TEST_F(ThumbnailGeneratorTest, ChannelThumbnailsFollowTheModeAndIgnoreAlpha) {
    // Alpha is 0 here, yet the channel images must still show 10, 20 and 30.
    const auto rgba = texture(gpu::PixelFormat::RGBA8Unorm, 1, 1, {10, 20, 30, 0});
    // The stored components are used as they are: dividing 0.5 by the alpha of 0.25 would give 2.0
    // and a clamped 255, while 127 is expected.
    const auto rgbaHalf =
        texture(gpu::PixelFormat::RGBA16Float, 1, 1, halves({0.5f, 1.0f, 0.0f, 0.25f}));
    const auto rg8 = texture(gpu::PixelFormat::RG8Unorm, 1, 1, {40, 0});
    const auto rg16 = texture(gpu::PixelFormat::RG16Unorm, 1, 1, shorts({0xAB00, 0}));
    const auto mask = texture(gpu::PixelFormat::R16Float, 1, 1, halves({1.0f}));
    struct Case {
        const char* name;
        // A reference, so the textures held by the pointers above must live as long as the table.
        gpu::Texture& source;
        ColorMode mode;
        // An empty list means that the call must return no images at all, not a list of empty
        // optionals.
        std::vector<int> values;  // one grey value per channel image
    };
    // The mode sets how many channels are wanted, and the texture must be able to supply them. An
    // RGBA texture in a grey mode gives just its first component, 10, while a grey texture or a
    // mask in an RGB mode gives nothing.
    const Case cases[] = {
        {"RGBA8 in rgb8", *rgba, ColorMode::rgb8, {10, 20, 30}},
        {"RGBA16F in rgb16", *rgbaHalf, ColorMode::rgb16, {127, 255, 0}},
        {"RG8 in grayscale8", *rg8, ColorMode::grayscale8, {40}},
        {"RG16 in grayscale16", *rg16, ColorMode::grayscale16, {0xAB}},
        {"a grey document's RGBA composite", *rgba, ColorMode::grayscale8, {10}},
        {"grey texture in an RGB mode", *rg8, ColorMode::rgb8, {}},
        {"a mask", *mask, ColorMode::rgb16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::optional<QImage>> images =
            generator.channelThumbnails(c.source, c.mode);
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(images.size(), c.values.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            ASSERT_TRUE(images[i].has_value());
            EXPECT_EQ(images[i]->size(), QSize(96, 96));
            EXPECT_EQ(rgb(*images[i], 50, 50), grey(c.values[i])) << "channel " << i;
            EXPECT_EQ(images[i]->devicePixelRatio(), 2.0);
        }
    }
}

TEST_F(ThumbnailGeneratorTest, AFailedReadBackGivesNothing) {
    const auto source = texture(gpu::PixelFormat::RGBA8Unorm, 4, 3, {});
    const auto mask = texture(gpu::PixelFormat::R16Float, 4, 3, {});
    // Armed again before each of the three calls, so that each one meets a failure of its own.
    context->device->failNextCommandBuffer();
    EXPECT_FALSE(generator.layerThumbnail(*source).has_value());
    context->device->failNextCommandBuffer();
    EXPECT_FALSE(generator.maskThumbnail(*mask).has_value());
    context->device->failNextCommandBuffer();
    // For channels a failure is reported as an empty list, the same result as for an unsuitable
    // texture.
    EXPECT_TRUE(generator.channelThumbnails(*source, ColorMode::rgb8).empty());
}

TEST_F(ThumbnailGeneratorTest, ReadsTheSampledPixelsInPlace) {
    // A tall texture whose every row differs: the thumbnail must show row sourceY(y) exactly.
    constexpr std::int64_t kWidth = 3, kHeight = 1000;
    std::vector<std::uint8_t> bytes;
    // Red holds the row modulo 251 to fit in a byte, so rows 251 apart share a value but a sample
    // off by a few rows is noticed. Green holds the column, and the full alpha keeps the
    // checkerboard out of the result.
    for (std::int64_t y = 0; y < kHeight; ++y) {
        for (std::int64_t x = 0; x < kWidth; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(y % 251),
                                       static_cast<std::uint8_t>(x), 0, 255});
    }
    const auto source = texture(gpu::PixelFormat::RGBA8Unorm, kWidth, kHeight, bytes);
    // 3 x 96 / 1000 = 0.29 would round to no width at all, so the thumbnail is one column wide and
    // 96 rows high.
    const ThumbnailGeometry geometry = thumbnailGeometry(kWidth, kHeight);
    // Read in place, the samples take no device memory: the read works with none left.
    context->device->setWorkingSetLimit(context->device->allocatedSize());
    const std::optional<QImage> image = generator.layerThumbnail(*source);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(),
              QSize(static_cast<int>(geometry.width), static_cast<int>(geometry.height)));
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            // The expected colour is rebuilt from the geometry's own sample positions, which ties
            // the pixels read by the generator to the same arithmetic.
            const std::array<int, 3> expected = {static_cast<int>(geometry.sourceY(y) % 251),
                                                 static_cast<int>(geometry.sourceX(x)), 0};
            ASSERT_EQ(rgb(*image, x, y), expected) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace velvik
