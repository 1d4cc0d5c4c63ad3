#include <gtest/gtest.h>

#include <QImage>

#include "FileioTestUtil.h"
#include "fileio/ImageEncoder.h"
#include "fileio/PreviewImage.h"

namespace velvik::fileio {
namespace {

using namespace testing;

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
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();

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

TEST_F(PreviewTest, AnImageThatFitsIsTheExportedPngUnchanged) {
    for (std::int64_t side : {1, 7}) {
        const gpu::TexturePtr composite = uniform(side, side);
        const auto preview = makePreviewPNG(composite.get(), ColorMode::rgb8, 512, *context_);
        ASSERT_TRUE(preview);
        EXPECT_EQ(*preview,
                  *encodeImage(*composite, ColorMode::rgb8, ImageFileType::png, *context_));
    }
}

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

}  // namespace
}  // namespace velvik::fileio
