/*
 * Checks how previews are sized, scaled and encoded, using small composites whose results can be
 * worked out by hand. The fixture supplies the GPU context, and the helpers turn float pixels into
 * a texture of a chosen format and back, so that scaled textures can be compared channel by
 * channel. From the size rule the tests move on to the finished PNG, then to the area filter
 * itself, and last to previews assembled from bands, which must equal those made from a whole
 * composite.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

#include "gpu/PixelRows.h"

#include "FileioTestUtil.h"
#include "fileio/AreaScaling.h"
#include "fileio/ImageEncoder.h"
#include "fileio/PreviewImage.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// The shorter side is multiplied before it is divided and the fraction dropped: 513 x 100 at 512
// gives 100 * 512 / 513 = 99. Neither side falls below 1, so 16384 x 1 keeps a row and a limit of
// 0 still gives 1 x 1. Images within the limit are not enlarged.
TEST(PreviewSizeTest, ScalesTheLongerSideDownAndTruncates) {
    struct Case {
        std::int64_t width, height, maxSide;
        QSize expected;
    };
    const Case cases[] = {
        {2000, 1000, 512, {512, 256}}, {1000, 3, 512, {512, 1}},    {300, 200, 512, {300, 200}},
        {1, 1, 512, {1, 1}},           {512, 512, 512, {512, 512}}, {513, 100, 512, {512, 99}},
        {3, 1000, 512, {1, 512}},      {16384, 1, 512, {512, 1}},   {40, 20, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(previewSize(c.width, c.height, c.maxSide), c.expected)
            << c.width << "x" << c.height << " max " << c.maxSide;
    }
}

class PreviewTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so makeTestContext runs once per test.
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();

    // The colour is opaque, so its premultiplied and straight values are the same and can be
    // compared directly with the decoded PNG.
    gpu::TexturePtr uniform(std::int64_t width, std::int64_t height) {
        std::vector<std::uint8_t> bytes;
        for (std::int64_t i = 0; i < width * height; ++i)
            bytes.insert(bytes.end(), {30, 140, 220, 255});
        return makeComposite(*context_->device, gpu::PixelFormat::RGBA8Unorm, width, height, bytes);
    }
};

TEST_F(PreviewTest, NoCompositeGivesNoPreview) {
    EXPECT_FALSE(makePreviewPNG(nullptr, ColorMode::rgb8, 512, *context_));
}

// Both sizes lie within the limit of 512. The encoded bytes are compared, not just the pixels, so
// the preview must go through the same encoding as an export.
TEST_F(PreviewTest, AnImageThatFitsIsTheExportedPngUnchanged) {
    for (std::int64_t side : {1, 7}) {
        const gpu::TexturePtr composite = uniform(side, side);
        const auto preview = makePreviewPNG(composite.get(), ColorMode::rgb8, 512, *context_);
        ASSERT_TRUE(preview);
        EXPECT_EQ(*preview,
                  *encodeImage(*composite, ColorMode::rgb8, ImageFileType::png, *context_));
    }
}

// 21 rows at a quarter of the size make 5.25, cut to 5, so each preview row covers 4.2 source
// rows. Weights that did not add up to one would show as a changed colour.
TEST_F(PreviewTest, ALargerImageIsScaledToExactlyThePreviewSize) {
    const gpu::TexturePtr composite = uniform(40, 21);
    const auto preview = makePreviewPNG(composite.get(), ColorMode::rgb8, 10, *context_);
    ASSERT_TRUE(preview);
    const QImage image = QImage::fromData(*preview, "png");
    ASSERT_EQ(image.size(), QSize(10, 5));
    // A uniform image stays uniform through the filter.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(30, 140, 220)) << x << "," << y;
    }
}

// Rows of premultiplied float pixels, and the texture of a format holding them.
using FloatPixels = std::vector<std::array<float, 4>>;

// The pixels are converted as one long row, so they must be laid out without gaps between rows.
// The height follows from the count, which must be a multiple of width and not zero, since front()
// needs an element.
gpu::TexturePtr textureOf(gpu::Device& device, gpu::PixelFormat format, std::int64_t width,
                          const FloatPixels& pixels) {
    const std::int64_t height = static_cast<std::int64_t>(pixels.size()) / width;
    std::vector<std::uint8_t> bytes(pixels.size() * gpu::bytesPerPixel(format));
    gpu::storeRowFloat4(format, pixels.front().data(), pixels.size(),
                        reinterpret_cast<std::byte*>(bytes.data()));
    return makeComposite(device, format, width, height, bytes);
}

// The counterpart of textureOf: the texture's bytes are read back as one run of pixels, which
// relies on its rows being packed without padding.
FloatPixels pixelsOf(const gpu::Texture& texture) {
    FloatPixels pixels(static_cast<std::size_t>(texture.width() * texture.height()));
    std::vector<std::byte> bytes(texture.byteSize());
    std::memcpy(bytes.data(), texture.deviceData(), bytes.size());
    gpu::loadRowFloat4(texture.pixelFormat(), bytes.data(), pixels.size(), pixels.front().data());
    return pixels;
}

// With three pixels into two, each target covers 1.5 source pixels. The left one takes red whole
// and half of white, so its green is 0.5 / 1.5 = 1/3 and its red 1.5 / 1.5 = 1. In the transparent
// case colour and alpha both halve, which is still full red once alpha is divided out.
TEST_F(PreviewTest, ScalingDownByAreaAveragesTheCoveredSourceWeightedByCover) {
    const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
    const std::array<float, 4> white{1, 1, 1, 1}, black{0, 0, 0, 1};
    struct Case {
        const char* name;
        std::int64_t width;
        FloatPixels source;
        QSize size;
        FloatPixels expected;
    };
    const Case cases[] = {
        // Whole blocks: each pixel the mean of its 2 x 2 block.
        {"halved",
         4,
         {red, red, white, black, blue, blue, black, white},
         {2, 1},
         {{0.5f, 0, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}}},
        // Three pixels into two: each takes all of one and half of the middle one.
        {"partial cover",
         3,
         {red, white, blue},
         {2, 1},
         {{1, 1 / 3.0f, 1 / 3.0f, 1}, {1 / 3.0f, 1 / 3.0f, 1, 1}}},
        // Three rows into two, the same along the other axis.
        {"partial rows",
         1,
         {black, white, white},
         {1, 2},
         {{1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1}, white}},
        // Premultiplied: a clear neighbour halves the cover, never darkens the colour.
        {"transparent", 2, {red, clear}, {1, 1}, {{0.5f, 0, 0, 0.5f}}},
        {"same size", 2, {red, blue}, {2, 1}, {red, blue}},
    };
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::RGBA8Unorm, gpu::PixelFormat::RGBA16Float}) {
        // Rounded to the nearest value the format holds: half an 8-bit step, or a half float's.
        const float tolerance = format == gpu::PixelFormat::RGBA8Unorm ? 0.51f / 255 : 1e-3f;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const gpu::TexturePtr source = textureOf(*context_->device, format, c.width, c.source);
            ASSERT_TRUE(source);
            const gpu::TexturePtr scaled = scaleDownByArea(*source, c.size, *context_);
            ASSERT_TRUE(scaled);
            ASSERT_EQ(scaled->pixelFormat(), format);
            // Must hold before the loop below, which indexes the expected pixels by the scaled
            // texture's own pixel count.
            ASSERT_EQ(QSize(static_cast<int>(scaled->width()), static_cast<int>(scaled->height())),
                      c.size);
            const FloatPixels got = pixelsOf(*scaled);
            for (std::size_t i = 0; i < got.size(); ++i) {
                for (std::size_t channel = 0; channel < 4; ++channel)
                    EXPECT_NEAR(got[i][channel], c.expected[i][channel], tolerance) << i;
            }
        }
    }
}

// The source is 4 x 3, so the first two sizes each exceed it along one axis only, and the last two
// have an empty side.
TEST_F(PreviewTest, ScalingRefusesToEnlargeOrToMakeNothing) {
    const gpu::TexturePtr source = uniform(4, 3);
    for (const QSize size : {QSize(5, 3), QSize(4, 4), QSize(0, 1), QSize(2, 0)})
        EXPECT_FALSE(scaleDownByArea(*source, size, *context_))
            << size.width() << "x" << size.height();
}

// A preview made band by band is the one made from the whole composite, to the bit, however
// the bands fall; at its own size it is the composite unchanged.
TEST_F(PreviewTest, APreviewMadeInBandsIsTheOneMadeWhole) {
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::RGBA8Unorm, gpu::PixelFormat::RGBA16Float}) {
        // With a limit of 10, 41 x 23 shrinks to 10 x 5, where a preview row covers 4.6 source
        // rows and so straddles band edges. 9 x 6 already fits and takes the unscaled path.
        for (const QSize canvas : {QSize(41, 23), QSize(9, 6)}) {
            FloatPixels pixels;
            // The periods 7, 5 and 3 make neighbouring pixels differ, so a misplaced row or wrong
            // weight shows up. Colours are multiplied by a and never exceed it, as premultiplied
            // pixels require.
            for (int i = 0; i < canvas.width() * canvas.height(); ++i) {
                const float a = static_cast<float>(i % 7) / 6.0f;
                pixels.push_back({a * static_cast<float>(i % 5) / 4.0f,
                                  a * static_cast<float>(i % 3) / 2.0f, a * 0.5f, a});
            }
            const gpu::TexturePtr composite =
                textureOf(*context_->device, format, canvas.width(), pixels);
            ASSERT_TRUE(composite);
            const gpu::TexturePtr whole = makePreviewTexture(composite.get(), 10, *context_);
            ASSERT_TRUE(whole);
            if (canvas.width() <= 10) {
                EXPECT_EQ(pixelsOf(*whole), pixelsOf(*composite));
            }
            // One row at a time, several rows with a shorter last band, and a band as tall as the
            // larger canvas: 23 rows in bands of 4 make five full bands and one of 3.
            for (const std::int64_t bandRows : {1, 4, 23}) {
                std::vector<std::int64_t> tops;
                // Copies by the band's own height, which may be less than bandRows at the bottom.
                // Rows are addressed one by one, so the two textures may differ in row stride, but
                // they must share a pixel format.
                const auto fill = [&](gpu::Texture& band, std::int64_t top) {
                    tops.push_back(top);
                    for (std::int64_t y = 0; y < band.height(); ++y) {
                        std::memcpy(band.deviceRow(y), composite->deviceRow(top + y),
                                    static_cast<std::size_t>(band.width()) * band.bytesPerPixel());
                    }
                    return true;
                };
                const gpu::TexturePtr banded = makePreviewTexture(
                    canvas.width(), canvas.height(), format, 10, bandRows, fill, *context_);
                ASSERT_TRUE(banded) << bandRows;
                EXPECT_EQ(pixelsOf(*banded), pixelsOf(*whole)) << bandRows;
                // The number of bands rounded up, (23 + 4 - 1) / 4 = 6, so fill may not be called
                // again for rows it has already delivered.
                EXPECT_EQ(tops.size(),
                          static_cast<std::size_t>((canvas.height() + bandRows - 1) / bandRows));
            }
        }
    }
    // A fill that returns false must make the whole preview fail rather than yield one with
    // missing rows.
    const auto failing = [](gpu::Texture&, std::int64_t) { return false; };
    EXPECT_FALSE(
        makePreviewTexture(40, 20, gpu::PixelFormat::RGBA8Unorm, 10, 4, failing, *context_));
}

}  // namespace
}  // namespace velvik::fileio
