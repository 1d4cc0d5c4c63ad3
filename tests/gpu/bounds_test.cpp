#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"
#include "gpu/PixelRows.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;

class BoundsTest : public ::testing::Test {
protected:
    // A mask with the given values at the given pixels, 0 elsewhere.
    TexturePtr maskWith(std::int64_t w, std::int64_t h,
                        std::vector<std::pair<std::int64_t, std::int64_t>> pixels,
                        float value = 1.0f) {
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
    for (float value : {-1.0f, -0.0f, nan}) {
        auto mask = maskWith(40, 3, {{30, 1}}, value);
        EXPECT_EQ(context->selectionBoundingRect(*mask), std::nullopt) << value;
    }
    auto tiny = maskWith(40, 3, {{30, 1}}, 6e-8f);  // the smallest half float above 0
    EXPECT_EQ(context->selectionBoundingRect(*tiny), (PixelRect{30, 1, 1, 1}));
}

TEST_F(BoundsTest, ReturnsNoneWhenTheWorkCannotRun) {
    auto mask = maskWith(20, 12, {{5, 7}});
    context->device->failNextCommandBuffer();
    EXPECT_EQ(context->selectionBoundingRect(*mask), std::nullopt);
    auto notAMask = testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm, 4, 4,
                                         std::vector<std::uint8_t>(64, 255));
    EXPECT_EQ(context->selectionBoundingRect(*notAMask), std::nullopt);
}

// One pixel of a layer texture in the format's own bytes.
std::vector<std::uint8_t> pixelBytes(PixelFormat format, float color, float alpha) {
    std::vector<float> rgba = {color, color, color, alpha};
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
        std::vector<std::uint8_t> bytes(w * h * bpp, 0);
        const auto put = [&](std::int64_t x, std::int64_t y, float color, float alpha) {
            const auto p = pixelBytes(format, color, alpha);
            std::memcpy(&bytes[static_cast<std::size_t>(y * w + x) * bpp], p.data(), bpp);
        };
        auto empty = testing::makeTexture(*context->device, format, w, h, bytes);
        EXPECT_EQ(context->layerContentBoundingRect(*empty, ColorMode::rgb8, false), std::nullopt);
        put(60, 1, 0.0f, 1.0f);  // opaque black counts
        put(3, 4, 0.0f, 0.02f);  // faint counts
        put(0, 0, 1.0f, 0.0f);   // colour without alpha does not
        auto layer = testing::makeTexture(*context->device, format, w, h, bytes);
        EXPECT_EQ(context->layerContentBoundingRect(*layer, ColorMode::rgb8, false),
                  (PixelRect{3, 1, 58, 4}));
    }
}

TEST_F(BoundsTest, LayerMasksCountValuesAboveZero) {
    auto mask = maskWith(20, 12, {{5, 7}, {9, 2}});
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

}  // namespace
}  // namespace velvik::gpu
