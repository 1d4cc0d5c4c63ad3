/*
 * Checks the exact bytes that clearing, checkerboard drawing and filling through a selection leave
 * in textures. The tests make textures on the fixture's device, run an operation through the
 * context and compare what they read back with table values or with a small reference function.
 * Textures get known contents first where a skipped pixel would otherwise go unnoticed. Refusals
 * count too: an unsuitable target must keep its bytes, and a board that cannot be drawn or created
 * must come back as null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeFilledTexture;
using testing::makeMask;
using testing::makeTexture;
using testing::readBytes;

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(const Bytes& pixel, std::int64_t count) {
    Bytes bytes;
    for (std::int64_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    return bytes;
}

class FillKernelsTest : public ::testing::Test {
protected:
    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    // Must stay declared after context: members are initialised in declaration order, and this
    // reference is taken from the context just made.
    Device& device = *context->device;
};

// ---- clear ----

struct ClearCase {
    const char* name;
    PixelFormat format;
    // Chosen independently of format: this decides whether the colour is reduced to luma, format
    // how the result is laid out.
    ColorMode mode;
    Rgba color;   // unpremultiplied, as callers pass it
    Bytes pixel;  // expected stored bytes
};

// Stored values are premultiplied and rounded to nearest: 1, 0.5, 0 at alpha 0.5 becomes 0.5,
// 0.25, 0, which times 255 is 127.5, 63.75, 0, stored as 128, 64, 0. The rgb16 entries are
// little-endian half floats, where 1.0 is 0x3C00.
const ClearCase kClearCases[] = {
    {"opaque white rgb8",
     PixelFormat::RGBA8Unorm,
     ColorMode::rgb8,
     {1, 1, 1, 1},
     {255, 255, 255, 255}},
    {"transparent rgb8", PixelFormat::RGBA8Unorm, ColorMode::rgb8, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"premultiplied rgb8",
     PixelFormat::RGBA8Unorm,
     ColorMode::rgb8,
     {1, 0.5f, 0, 0.5f},
     {128, 64, 0, 128}},
    {"opaque white grey8", PixelFormat::RG8Unorm, ColorMode::grayscale8, {1, 1, 1, 1}, {255, 255}},
    {"transparent grey8", PixelFormat::RG8Unorm, ColorMode::grayscale8, {0, 0, 0, 0}, {0, 0}},
    // Red becomes its luma, 0.2126.
    {"red to grey8", PixelFormat::RG8Unorm, ColorMode::grayscale8, {1, 0, 0, 1}, {54, 255}},
    {"opaque white grey16",
     PixelFormat::RG16Unorm,
     ColorMode::grayscale16,
     {1, 1, 1, 1},
     {255, 255, 255, 255}},
    {"opaque white rgb16",
     PixelFormat::RGBA16Float,
     ColorMode::rgb16,
     {1, 1, 1, 1},
     {0x00, 0x3c, 0x00, 0x3c, 0x00, 0x3c, 0x00, 0x3c}},
    {"transparent rgb16", PixelFormat::RGBA16Float, ColorMode::rgb16, {0, 0, 0, 0}, Bytes(8, 0)},
    // A grey document's display texture is RGBA; its colours are still grey.
    {"red on grey8 display",
     PixelFormat::RGBA8Unorm,
     ColorMode::grayscale8,
     {1, 0, 0, 1},
     {54, 54, 54, 255}},
    // Out-of-range and NaN components are clamped.
    {"clamped",
     PixelFormat::RGBA8Unorm,
     ColorMode::rgb8,
     {2, -1, std::numeric_limits<float>::quiet_NaN(), 1},
     {255, 0, 0, 255}},
};

TEST_F(FillKernelsTest, ClearWritesTheColourInTheTexturesLayout) {
    for (const ClearCase& c : kClearCases) {
        SCOPED_TRACE(c.name);
        // Starts from a colour that no table entry produces, so a missed pixel shows up even in
        // the transparent cases, which a zeroed texture would pass untouched.
        auto texture = makeFilledTexture(device, c.format, 17, 5, {0.3f, 0.6f, 0.2f, 0.7f});
        context->clear(*texture, c.mode, c.color);
        EXPECT_EQ(readBytes(*texture), repeat(c.pixel, 17 * 5));
    }
}

TEST_F(FillKernelsTest, ClearRejectsAMaskTexture) {
    auto mask = testing::makeFilledMask(device, 4, 3, 0.5f);
    const Bytes before = readBytes(*mask);
    context->clear(*mask, ColorMode::rgb8, {1, 1, 1, 1});
    EXPECT_EQ(readBytes(*mask), before);
}

// ---- checkerboard ----

// Expected: white (255) where floor(x / size) + floor(y / size) is even, 0.8 (204) elsewhere.
Bytes checkerboard(std::int64_t width, std::int64_t height, double size) {
    // A fractional size gives squares of uneven width: for 3.5, x / size passes 1 between columns
    // 3 and 4 and reaches 2 at 7, so the first square is four columns wide and the second three.
    Bytes bytes;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const auto square =
                static_cast<std::int64_t>(std::floor(x / size) + std::floor(y / size));
            const std::uint8_t v = square % 2 == 0 ? 255 : 204;
            bytes.insert(bytes.end(), {v, v, v, 255});
        }
    }
    return bytes;
}

// Every byte is drawn: the texture starts with other pixels (as one made for overwriting may),
// and tall ones are drawn in many bands, each starting on any row of a square.
TEST_F(FillKernelsTest, CheckerboardDrawsSquaresFromTheTopLeft) {
    // size goes to the kernel, expectedSize to the reference function. They differ where the
    // kernel replaces the request, because the reference divides by its size and cannot take 0 or
    // NaN. The default 37 by 19 cuts the last squares of size 8 to 5 columns and 3 rows.
    struct Case {
        float size;
        double expectedSize;
        std::int64_t width = 37;
        std::int64_t height = 19;
    };
    const Case cases[] = {{8, 8},
                          {3.5f, 3.5},
                          {1, 1},
                          {100, 100},
                          // Sizes below a pixel, and NaN, draw one-pixel squares.
                          {0, 1},
                          {-4, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 1},
                          {8, 8, 64, 1031},
                          {3.5f, 3.5, 64, 1031},
                          {1, 1, 64, 1031}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " on " << c.width << " x " << c.height);
        auto texture = makeTexture(device, PixelFormat::RGBA8Unorm, c.width, c.height);
        // 0x5A is 90, neither 255 nor 204, so any byte left undrawn fails the comparison.
        std::memset(texture->deviceData(), 0x5A, texture->byteSize());
        context->drawCheckerboard(*texture, c.size);
        EXPECT_EQ(readBytes(*texture), checkerboard(c.width, c.height, c.expectedSize));
    }
}

// A finite coordinate divided by infinity is 0, so every pixel falls in square 0, which is even
// and therefore white.
TEST_F(FillKernelsTest, CheckerboardInfiniteSizeIsOneWhiteSquare) {
    auto texture = makeTexture(device, PixelFormat::RGBA8Unorm, 9, 4);
    context->drawCheckerboard(*texture, std::numeric_limits<float>::infinity());
    EXPECT_EQ(readBytes(*texture), Bytes(9 * 4 * 4, 255));
}

// A checkerboard texture drawn on first use holds exactly what the kernel draws, in every
// colour format, for whole and fractional squares on textures of many rows.
TEST_F(FillKernelsTest, CheckerboardTextureDrawnOnUseHoldsWhatTheKernelDraws) {
    struct Case {
        PixelFormat format;
        float size;
        std::int64_t width;
        std::int64_t height;
    };
    const Case cases[] = {{PixelFormat::RGBA8Unorm, 8, 37, 19},
                          {PixelFormat::RGBA16Float, 8, 64, 1031},
                          {PixelFormat::RGBA16Float, 3.5f, 37, 19},
                          {PixelFormat::RG8Unorm, 8, 17, 5},
                          {PixelFormat::RG16Unorm, 0, 9, 4},
                          {PixelFormat::BGRA8Unorm, std::numeric_limits<float>::quiet_NaN(), 9, 4},
                          {PixelFormat::RGBA32Float, 100, 9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.format) << ", " << c.size << " on "
                                          << c.width << " x " << c.height);
        const TextureDescriptor descriptor{c.format, c.width, c.height};
        TexturePtr drawn = device.makeTexture(descriptor);
        ASSERT_TRUE(drawn);
        ASSERT_TRUE(context->drawCheckerboard(*drawn, c.size));
        TexturePtr onUse = context->makeCheckerboardTexture(descriptor, c.size);
        ASSERT_TRUE(onUse);
        EXPECT_EQ(onUse->pixelFormat(), c.format);
        EXPECT_EQ(readBytes(*onUse), readBytes(*drawn));
    }
    // What the kernel refuses, and what the device refuses, gives no texture.
    EXPECT_EQ(context->makeCheckerboardTexture({PixelFormat::R16Float, 4, 4}, 8), nullptr);
    // Armed right before the call it is meant for. This format and size are accepted above, so
    // null here comes from the failed creation and not from the kernel's refusal.
    device.failNextTextureCreation();
    EXPECT_EQ(context->makeCheckerboardTexture({PixelFormat::RGBA8Unorm, 4, 4}, 8), nullptr);
}

// A kernel that reads the checkerboard in parallel rows finds it drawn whole: a copy of it
// through a dispatch equals the board drawn at once.
TEST_F(FillKernelsTest, CheckerboardTextureDrawnOnUseReadsWholeFromParallelRows) {
    const TextureDescriptor descriptor{PixelFormat::RGBA8Unorm, 64, 2053};
    TexturePtr onUse = context->makeCheckerboardTexture(descriptor, 8);
    TexturePtr copy = device.makeTexture(descriptor);
    ASSERT_TRUE(onUse && copy);
    // Nothing has read onUse yet, so the copy is its first reader. Reading its bytes earlier would
    // draw the board ahead of the case tested here.
    ASSERT_TRUE(context->copyTexture(*onUse, *copy));
    EXPECT_EQ(readBytes(*copy), checkerboard(64, 2053, 8));
}

// ---- fillWithSelection ----

class FillWithSelectionTest : public FillKernelsTest {
protected:
    // Fixes the binding order the pipeline expects: layer at texture 0, selection at texture 1,
    // record at buffer 0. The grid is sized by the layer, and false means the dispatch was
    // refused.
    bool fill(Texture& layer, Texture& selection, ColorMode mode, Rgba color) {
        FillRecord record;
        record.color = color;
        record.colorMode = static_cast<std::uint32_t>(mode);
        return context->dispatch(context->fillWithSelectionPipeline, layer,
                                 [&](ComputeCommandEncoder& encoder) {
                                     encoder.setTexture(&layer, 0);
                                     encoder.setTexture(&selection, 1);
                                     encoder.setBytes(&record, sizeof record, 0);
                                 });
    }
};

TEST_F(FillWithSelectionTest, FillsSelectedPixelsAndKeepsTheOthersExactly) {
    // 20 pixels wide: the all-selected and all-unselected runs sit beside a mixed one.
    std::vector<float> coverage(20 * 2, 0.0f);
    // Row 0 stays unselected. In row 1, columns 0 to 9 are selected, column 10 is half selected
    // and the rest are not. These values are exact as floats, so the checks below can use ==.
    for (int x = 0; x < 20; ++x)
        coverage[20 + x] = x < 10 ? 1.0f : (x == 10 ? 0.5f : 0.0f);
    auto selection = makeMask(device, 20, 2, coverage);
    Bytes original;
    // Green holds the pixel's own index, which makes each pixel distinct and exposes one kept or
    // written in the wrong place.
    for (int i = 0; i < 40; ++i)
        original.insert(original.end(), {10, std::uint8_t(i), 30, 255});
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 20, 2, original);

    ASSERT_TRUE(fill(*layer, *selection, ColorMode::rgb8, {1, 0, 0, 1}));
    const Bytes bytes = readBytes(*layer);
    for (int i = 0; i < 40; ++i) {
        const Bytes pixel(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4);
        const Bytes was(original.begin() + 4 * i, original.begin() + 4 * i + 4);
        if (coverage[i] == 1.0f) {
            EXPECT_EQ(pixel, (Bytes{255, 0, 0, 255})) << "pixel " << i;
        } else if (coverage[i] == 0.0f) {
            EXPECT_EQ(pixel, was) << "pixel " << i;
        } else {
            // An even mix of fill and old pixel: red is (255 + 10) / 2 = 132.5, stored as 133, and
            // blue is 30 / 2 = 15. Only pixel 30 gets here, so green is (30 + 1) / 2 = 15 in
            // integers.
            EXPECT_EQ(pixel, (Bytes{133, std::uint8_t((was[1] + 1) / 2), 15, 255}));
        }
    }
}

TEST_F(FillWithSelectionTest, GreyLayersTakeTheLumaOfTheColour) {
    auto selection = testing::makeFilledMask(device, 5, 3, 1.0f);
    auto layer = makeTexture(device, PixelFormat::RG8Unorm, 5, 3);
    ASSERT_TRUE(fill(*layer, *selection, ColorMode::grayscale8, {1, 0, 0, 1}));
    EXPECT_EQ(readBytes(*layer), repeat({54, 255}, 15));
}

// The mask is one row taller and would cover the layer, yet the fill is refused: the sizes must be
// equal. A texture made without data reads as zeros, so 60 zero bytes mean that nothing was
// written.
TEST_F(FillWithSelectionTest, RejectsASelectionOfAnotherSize) {
    auto selection = testing::makeFilledMask(device, 5, 4, 1.0f);
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 5, 3);
    EXPECT_FALSE(fill(*layer, *selection, ColorMode::rgb8, {1, 1, 1, 1}));
    EXPECT_EQ(readBytes(*layer), Bytes(5 * 3 * 4, 0));
}

}  // namespace
}  // namespace velvik::gpu
