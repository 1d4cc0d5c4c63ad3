/*
 * Tests the search for the smallest rectangle around the selected pixels of a mask or the visible
 * pixels of a layer. Textures are filled with known pixels, and the rectangles that GpuContext
 * returns are compared with ones written out by hand. For layers a second check runs the reduction
 * kernel directly through reducedContentBounds and requires the same answer from
 * layerContentBoundingRect. An absent rectangle stands both for no content and for work that could
 * not run, so the failure tests use textures that do hold content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"
#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;

// GoogleTest builds a new fixture for each test, so a command buffer failure requested in one test
// cannot reach the context of another.
class BoundsTest : public ::testing::Test {
protected:
    // A mask with the given values at the given pixels, 0 elsewhere.
    TexturePtr maskWith(std::int64_t w, std::int64_t h,
                        std::vector<std::pair<std::int64_t, std::int64_t>> pixels,
                        float value = 1.0f) {
        // Values are stored row by row, so pixel (5, 7) of a 20 wide mask is value 7 * 20 + 5 =
        // 145. The listed pixels must lie inside the mask, as the index is not checked.
        std::vector<float> values(static_cast<std::size_t>(w * h), 0.0f);
        for (auto [x, y] : pixels)
            values[static_cast<std::size_t>(y * w + x)] = value;
        return testing::makeTexture(*context->device, PixelFormat::R16Float, w, h,
                                    testing::halfBytes(values));
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

TEST_F(BoundsTest, SelectionBoundingRectCoversEverySelectedPixel) {
    struct Case {
        const char* name;
        std::int64_t w, h;
        std::vector<std::pair<std::int64_t, std::int64_t>> pixels;
        std::optional<PixelRect> expected;
    };
    // Rectangles are x, y, width, height, with the last pixel included in the size. In "spread"
    // the columns run from 3 to 99, so the width is 99 - 3 + 1 = 97, and rows 0 to 8 give a height
    // of 9; no single pixel there touches all four sides.
    const Case cases[] = {
        {"empty", 20, 12, {}, std::nullopt},
        {"single pixel", 20, 12, {{5, 7}}, PixelRect{5, 7, 1, 1}},
        {"far right in a wide row", 100, 3, {{70, 1}}, PixelRect{70, 1, 1, 1}},
        {"spread", 100, 9, {{64, 0}, {3, 4}, {99, 8}, {40, 2}}, PixelRect{3, 0, 97, 9}},
        {"corners", 33, 17, {{0, 0}, {32, 16}}, PixelRect{0, 0, 33, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = maskWith(c.w, c.h, c.pixels);
        EXPECT_EQ(context->selectionBoundingRect(*mask), c.expected);
    }
    auto full = makeMask(*context->device, 100, 50, 1.0f);
    EXPECT_EQ(context->selectionBoundingRect(*full), (PixelRect{0, 0, 100, 50}));
}

TEST_F(BoundsTest, OnlyValuesAboveZeroCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negative zero equals zero and a comparison with NaN is false, so a test for greater than
    // zero rejects all three values. A test for "not zero" would let -1 and NaN through.
    for (float value : {-1.0f, -0.0f, nan}) {
        auto mask = maskWith(40, 3, {{30, 1}}, value);
        EXPECT_EQ(context->selectionBoundingRect(*mask), std::nullopt) << value;
    }
    // The smallest positive half float is 2^-24, about 5.96e-8, so 6e-8 rounds to it and not to
    // zero.
    auto tiny = maskWith(40, 3, {{30, 1}}, 6e-8f);  // the smallest half float above 0
    EXPECT_EQ(context->selectionBoundingRect(*tiny), (PixelRect{30, 1, 1, 1}));
}

TEST_F(BoundsTest, ReturnsNoneWhenTheWorkCannotRun) {
    // The mask has a selected pixel, so without the failure the answer would be a 1 x 1 rectangle
    // and the absent result can be told from an empty mask.
    auto mask = maskWith(20, 12, {{5, 7}});
    context->device->failNextCommandBuffer();
    EXPECT_EQ(context->selectionBoundingRect(*mask), std::nullopt);
    // All 64 bytes (4 x 4 pixels of 4 bytes) are 255, so the absent rectangle comes from the
    // format and not from empty content.
    auto notAMask = testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm, 4, 4,
                                         std::vector<std::uint8_t>(64, 255));
    EXPECT_EQ(context->selectionBoundingRect(*notAMask), std::nullopt);
}

// One pixel of a layer texture in the format's own bytes.
std::vector<std::uint8_t> pixelBytes(PixelFormat format, float color, float alpha) {
    std::vector<float> rgba = {color, color, color, alpha};
    // Two-channel formats keep only the first two floats, so alpha has to move from the fourth
    // place to the second.
    if (channelCount(format) == 2)
        rgba = {color, alpha, 0.0f, 1.0f};  // grey, alpha
    std::vector<std::uint8_t> bytes(bytesPerPixel(format));
    storeRowFloat4(format, rgba.data(), 1, reinterpret_cast<std::byte*>(bytes.data()));
    return bytes;
}

TEST_F(BoundsTest, LayerContentBoundingRectLooksAtAlphaInEveryLayerFormat) {
    const PixelFormat formats[] = {PixelFormat::RG8Unorm,    PixelFormat::RG16Unorm,
                                   PixelFormat::RGBA8Unorm,  PixelFormat::BGRA8Unorm,
                                   PixelFormat::RGBA16Float, PixelFormat::RGBA32Float};
    for (PixelFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        constexpr std::int64_t w = 70, h = 6;
        const std::size_t bpp = bytesPerPixel(format);
        // Zero bytes mean alpha 0 in all the formats listed, so this buffer is an empty layer
        // until put writes to it.
        std::vector<std::uint8_t> bytes(w * h * bpp, 0);
        const auto put = [&](std::int64_t x, std::int64_t y, float color, float alpha) {
            const auto p = pixelBytes(format, color, alpha);
            std::memcpy(&bytes[static_cast<std::size_t>(y * w + x) * bpp], p.data(), bpp);
        };
        auto empty = testing::makeTexture(*context->device, format, w, h, bytes);
        // The empty texture is made and checked before the first put, because the same buffer is
        // filled afterwards for the second texture.
        EXPECT_EQ(context->layerContentBoundingRect(*empty, ColorMode::rgb8, false), std::nullopt);
        put(60, 1, 0.0f, 1.0f);  // opaque black counts
        // In 8 bits 0.02 is stored as 5 (0.02 * 255 = 5.1), so it is still above zero in the
        // coarsest format.
        put(3, 4, 0.0f, 0.02f);  // faint counts
        put(0, 0, 1.0f, 0.0f);   // colour without alpha does not
        auto layer = testing::makeTexture(*context->device, format, w, h, bytes);
        // Columns 3 to 60 give a width of 58 and rows 1 to 4 a height of 4. If the pixel at (0, 0)
        // counted, the rectangle would start there instead.
        EXPECT_EQ(context->layerContentBoundingRect(*layer, ColorMode::rgb8, false),
                  (PixelRect{3, 1, 58, 4}));
    }
}

TEST_F(BoundsTest, LayerMasksCountValuesAboveZero) {
    auto mask = maskWith(20, 12, {{5, 7}, {9, 2}});
    // Columns 5 to 9 and rows 2 to 7 give 5 x 6. The colour mode varies between the calls while
    // the flag marks the texture as a mask.
    EXPECT_EQ(context->layerContentBoundingRect(*mask, ColorMode::grayscale16, true),
              (PixelRect{5, 2, 5, 6}));
    auto transparent = makeMask(*context->device, 20, 12);
    EXPECT_EQ(context->layerContentBoundingRect(*transparent, ColorMode::rgb16, true),
              std::nullopt);
    // A mask flag on a texture that is not a mask fails validation.
    auto layer = testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm, 4, 4,
                                      std::vector<std::uint8_t>(64, 255));
    EXPECT_EQ(context->layerContentBoundingRect(*layer, ColorMode::rgb8, true), std::nullopt);
}

// The rectangle of the kernel's reduction over every pixel, which the search from the edges
// must match.
std::optional<PixelRect> reducedContentBounds(GpuContext& context, Texture& texture, ColorMode mode,
                                              bool isLayerMask) {
    const ColorModeRecord modeRecord{static_cast<std::uint32_t>(rawValue(mode))};
    const MaskFlagRecord flagRecord{isLayerMask ? 1u : 0u};
    // The callback binds the kernel's two extra arguments at indices 1 and 2. It captures the
    // records by reference, so it must run before this function returns.
    return context.boundingRect(context.layerContentBoundingRectPipeline, texture,
                                [&](ComputeCommandEncoder& encoder) {
                                    encoder.setBytes(&modeRecord, sizeof modeRecord, 1);
                                    encoder.setBytes(&flagRecord, sizeof flagRecord, 2);
                                });
}

TEST_F(BoundsTest, LayerContentSearchFindsWhatTheReductionFinds) {
    struct Shape {
        const char* name;
        std::int64_t w, h;
        std::vector<std::pair<std::int64_t, std::int64_t>> pixels;  // x, y; -1 is the far end
        bool full = false;
    };
    // The shapes put content in corners, on single edges and in the interior, so that each side of
    // the rectangle is at times set by a pixel the other sides do not depend on. A full shape
    // lists no pixels, since its flag fills the whole image.
    const Shape shapes[] = {
        {"empty", 67, 9, {}},
        {"full", 67, 9, {}, true},
        {"one pixel image", 1, 1, {{0, 0}}},
        {"top left", 67, 9, {{0, 0}}},
        {"top right", 67, 9, {{-1, 0}}},
        {"bottom left", 67, 9, {{0, -1}}},
        {"bottom right", 67, 9, {{-1, -1}}},
        {"top edge", 67, 9, {{33, 0}}},
        {"bottom edge", 67, 9, {{33, -1}}},
        {"left edge", 67, 9, {{0, 4}}},
        {"right edge", 67, 9, {{-1, 4}}},
        {"middle", 67, 9, {{40, 5}}},
        {"past the first vector block", 131, 3, {{129, 1}, {65, 2}}},
        // The first and last rows hold less than the rows between.
        {"widest between", 131, 7, {{60, 0}, {61, 6}, {2, 3}, {128, 5}}},
        {"one column", 1, 40, {{0, 17}, {0, 30}}},
        // Tall enough that the top and bottom searches run as several tasks.
        {"tall and sparse", 300, 130, {{150, 70}, {7, 71}, {299, 90}, {5, 129}}},
        {"tall, one row", 300, 130, {{120, 64}}},
    };
    const struct {
        PixelFormat format;
        ColorMode mode;
        bool isLayerMask;
    } textures[] = {
        {PixelFormat::RG8Unorm, ColorMode::grayscale8, false},
        {PixelFormat::RG16Unorm, ColorMode::grayscale16, false},
        {PixelFormat::RGBA8Unorm, ColorMode::rgb8, false},
        {PixelFormat::BGRA8Unorm, ColorMode::rgb8, false},
        {PixelFormat::RGBA16Float, ColorMode::rgb16, false},
        {PixelFormat::RGBA32Float, ColorMode::rgb16, false},
        {PixelFormat::R16Float, ColorMode::rgb16, true},
        {PixelFormat::R16Float, ColorMode::grayscale8, false},
        {PixelFormat::RGBA16Float, ColorMode::rgb16, true},  // not a mask: none from both
    };
    for (const auto& t : textures) {
        const std::size_t bpp = bytesPerPixel(t.format);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message()
                         << shape.name << ", format " << static_cast<int>(t.format) << ", mask "
                         << t.isLayerMask);
            const auto pixel = [&](float color, float alpha) {
                // A mask has one channel, so the colour is dropped and the alpha argument becomes
                // the mask value. The background is then 0 in a mask and colour with alpha 0 in a
                // layer.
                if (t.format != PixelFormat::R16Float)
                    return pixelBytes(t.format, color, alpha);
                return testing::halfBytes({alpha});
            };
            std::vector<std::uint8_t> bytes;
            // Colour without alpha everywhere else, which does not count.
            const auto background = pixel(1.0f, 0.0f);
            const auto content = pixel(0.5f, 0.5f);
            for (std::int64_t i = 0; i < shape.w * shape.h; ++i) {
                const auto& p = shape.full ? content : background;
                bytes.insert(bytes.end(), p.begin(), p.end());
            }
            // The pair is copied, so the -1 markers can be replaced by the last column or row of
            // this shape without changing the table that the other formats reuse.
            for (auto [x, y] : shape.pixels) {
                x = x < 0 ? shape.w - 1 : x;
                y = y < 0 ? shape.h - 1 : y;
                std::memcpy(&bytes[static_cast<std::size_t>(y * shape.w + x) * bpp], content.data(),
                            bpp);
            }
            auto texture =
                testing::makeTexture(*context->device, t.format, shape.w, shape.h, bytes);
            const auto expected = reducedContentBounds(*context, *texture, t.mode, t.isLayerMask);
            EXPECT_EQ(context->layerContentBoundingRect(*texture, t.mode, t.isLayerMask), expected);
            // Two searches that both found nothing would agree, so this checks separately that a
            // rectangle exists exactly when there is content. The exception is a texture flagged
            // as a mask whose format is not R16Float, which must give none.
            const bool counted = (!shape.pixels.empty() || shape.full) &&
                                 (!t.isLayerMask || t.format == PixelFormat::R16Float);
            EXPECT_EQ(expected.has_value(), counted);
        }
    }
}

}  // namespace
}  // namespace velvik::gpu
