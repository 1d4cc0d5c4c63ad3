/*
 * Runs the mask operations of GpuContext on small textures and compares what they leave with
 * values worked out by hand or, for sparse masks, pixel by pixel. Each test makes its textures on
 * the fixture's device, calls the context and reads the result back as floats or raw bytes. The
 * operations write into one of their textures in place, so inputs are made anew for each case, and
 * several tests also read back the texture that must stay as it was. Calls with unsuitable
 * textures or arguments must leave everything unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeFilledMask;
using testing::makeFilledTexture;
using testing::makeMask;
using testing::makeTexture;
using testing::maskValues;
using testing::readBytes;

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<float>;

// GoogleTest builds a new fixture object for each test, so every test has its own context and no
// textures or state carry over.
class MaskKernelsTest : public ::testing::Test {
protected:
    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    // Bound through context, so it must stay declared after it: members are initialised in
    // declaration order, and the other order would dereference a pointer not yet set.
    Device& device = *context->device;
};

TEST_F(MaskKernelsTest, FillMaskSetsEveryPixelToTheClampedValue) {
    // Pairs of the value passed and the value stored. Values outside 0 to 1 go to the nearer end,
    // and NaN becomes 0, so a filled mask never holds NaN.
    const std::pair<float, float> cases[] = {
        {1.0f, 1.0f}, {0.0f, 0.0f},  {0.25f, 0.25f},
        {2.0f, 1.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (auto [value, expected] : cases) {
        // The starting 0.5 is none of the expected values, so a fill that skipped a pixel would
        // show.
        auto mask = makeFilledMask(device, 17, 5, 0.5f);
        context->fillMask(*mask, value);
        EXPECT_EQ(maskValues(*mask), Values(17 * 5, expected)) << value;
    }
}

TEST_F(MaskKernelsTest, InvertMaskTurnsEachValueIntoOneMinusIt) {
    // Quarters are exact in binary floating point, so the results can be compared without a
    // tolerance.
    auto mask = makeMask(device, 5, 1, {0, 1, 0.25f, 0.5f, 0.75f});
    context->invertMask(*mask);
    EXPECT_EQ(maskValues(*mask), (Values{1, 0, 0.75f, 0.5f, 0.25f}));
}

// Destination values and other values, pixel by pixel, and what each combination leaves.
TEST_F(MaskKernelsTest, CombinationsOfTwoMasks) {
    const Values destination = {0, 1, 1, 0, 0.25f, 0.75f, 0.5f};
    const Values other = {0, 0, 1, 1, 0.75f, 0.25f, 0.5f};
    struct Case {
        const char* name;
        bool (GpuContext::*operation)(Texture&, Texture&) const;
        Values expected;
    };
    // Subtract is destination * (1 - other): the fifth pixel gives 0.25 * (1 - 0.75) = 0.0625, the
    // sixth 0.75 * 0.75 = 0.5625 and the last 0.5 * 0.5 = 0.25.
    const Case cases[] = {
        {"intersect keeps the smaller",
         &GpuContext::intersectMasks,
         {0, 0, 1, 0, 0.25f, 0.25f, 0.5f}},
        {"add keeps the larger", &GpuContext::addMasks, {0, 1, 1, 1, 0.75f, 0.75f, 0.5f}},
        {"subtract scales by what the other leaves",
         &GpuContext::subtractMasks,
         {0, 1, 0, 0, 0.0625f, 0.5625f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = makeMask(device, 7, 1, destination);
        auto second = makeMask(device, 7, 1, other);
        (context.get()->*c.operation)(*mask, *second);
        EXPECT_EQ(maskValues(*mask), c.expected);
        EXPECT_EQ(maskValues(*second), other) << "the other mask is only read";
    }
}

// Where both masks hold +0 the combinations leave the destination alone instead of working
// it out: every other pixel, of any value (out of range, -0, NaN included) and wherever it lies
// in a row, must come out as when combined on its own.
TEST_F(MaskKernelsTest, CombinationsGiveEachPixelItsOwnResultBesideEmptyParts) {
    constexpr std::int64_t w = 600, h = 4;
    // Half-float bit patterns: 1, 0.5, -0, 2, NaN, -1 and the smallest subnormal. They are kept as
    // bits because -0 compares equal to +0 as a float, yet is not the empty pattern.
    const std::uint16_t values[] = {0x3C00, 0x3800, 0x8000, 0x4000, 0x7E00, 0xBC00, 0x0001};
    // Rows: both empty; destination only; other only; both, in scattered pixels.
    std::vector<std::uint16_t> destination(w * h, 0), other(w * h, 0);
    // The value follows the column modulo 7, and no stride below is a multiple of 7, so successive
    // hits take different values. In the destination-only row the columns 5, 102, 199 and on to
    // 587 meet all seven.
    for (std::int64_t x = 0; x < w; ++x) {
        const std::uint16_t v = values[static_cast<std::size_t>(x) % std::size(values)];
        if (x % 97 == 5)
            destination[static_cast<std::size_t>(w + x)] = v;
        if (x % 89 == 300 % 89)
            other[static_cast<std::size_t>(2 * w + x)] = v;
        if (x % 61 == 7)
            destination[static_cast<std::size_t>(3 * w + x)] = v;
        // Both masks hold a value in one pixel of this row, x = 7, where each gets 1. The last
        // column is filled as well, so that the end of the row is not empty: 599 % 7 = 4 puts NaN
        // there.
        if (x % 53 == 7 || x == w - 1)
            other[static_cast<std::size_t>(3 * w + x)] = v;
    }
    // Low byte first, the order in which the texture's 16-bit values lie in memory: 0x3C00 becomes
    // 00, 3C.
    const auto bytesOf = [](const std::vector<std::uint16_t>& bits) {
        Bytes bytes;
        for (const std::uint16_t b : bits) {
            bytes.push_back(static_cast<std::uint8_t>(b & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(b >> 8));
        }
        return bytes;
    };
    using Operation = bool (GpuContext::*)(Texture&, Texture&) const;
    const std::pair<const char*, Operation> operations[] = {
        {"intersect", &GpuContext::intersectMasks},
        {"add", &GpuContext::addMasks},
        {"subtract", &GpuContext::subtractMasks},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        auto mask = makeTexture(device, PixelFormat::R16Float, w, h, bytesOf(destination));
        auto second = makeTexture(device, PixelFormat::R16Float, w, h, bytesOf(other));
        ASSERT_TRUE((context.get()->*operation)(*mask, *second));
        // The expected bytes come from the same operation on 1 x 1 textures, where a pixel has no
        // neighbours. This checks that the result does not depend on position or surroundings; the
        // arithmetic itself is checked by the test above.
        Bytes expected;
        for (std::size_t i = 0; i < destination.size(); ++i) {
            auto one = makeTexture(device, PixelFormat::R16Float, 1, 1, bytesOf({destination[i]}));
            auto oneOther = makeTexture(device, PixelFormat::R16Float, 1, 1, bytesOf({other[i]}));
            ASSERT_TRUE((context.get()->*operation)(*one, *oneOther));
            const Bytes pixel = readBytes(*one);
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        // Bytes rather than floats are compared, since NaN never equals itself and a lost sign of
        // zero would go unseen.
        EXPECT_EQ(readBytes(*mask), expected);
    }
}

TEST_F(MaskKernelsTest, CombinationsRejectMasksOfDifferentSizes) {
    auto mask = makeFilledMask(device, 7, 2, 0.5f);
    auto other = makeFilledMask(device, 7, 3, 1.0f);
    // As large as the mask, so it is the pixel format that makes it unfit as a second mask.
    auto layer = makeFilledTexture(device, PixelFormat::RGBA8Unorm, 7, 2, {1, 1, 1, 1});
    context->intersectMasks(*mask, *other);
    context->addMasks(*mask, *other);
    context->subtractMasks(*mask, *other);
    context->addMasks(*mask, *layer);
    EXPECT_EQ(maskValues(*mask), Values(14, 0.5f));
}

// The selection weighs the new value against the old one: at 0.5 the pixel becomes 0.25 * 0.5 + 1
// * 0.5 = 0.625. At 0 the old value stays, at 1 the new one replaces it.
TEST_F(MaskKernelsTest, FillMaskWithSelectionFillsOnlySelectedPixels) {
    auto mask = makeFilledMask(device, 4, 1, 0.25f);
    auto selection = makeMask(device, 4, 1, {0, 1, 0.5f, 0});
    context->fillMaskWithSelection(*mask, *selection, 1.0f);
    EXPECT_EQ(maskValues(*mask), (Values{0.25f, 1, 0.625f, 0.25f}));
    EXPECT_EQ(maskValues(*selection), (Values{0, 1, 0.5f, 0}));
}

// ---- layer and mask ----

TEST_F(MaskKernelsTest, ApplyLayerMaskScalesAlphaKeepingTheColour) {
    // The same pixel four times, so that differences in the result come from the mask alone.
    const Bytes pixels = {200, 100, 50, 250, 200, 100, 50, 250,
                          200, 100, 50, 250, 200, 100, 50, 250};
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 4, 1, pixels);
    auto mask = makeMask(device, 4, 1, {1, 0.5f, 0, 0.25f});
    context->applyLayerMask(*layer, *mask, ColorMode::rgb8);
    // Colours are premultiplied, so all four channels are scaled together and the colour relative
    // to alpha stays the same. At 0.25 the products 12.5 and 62.5 are rounded up to 13 and 63.
    EXPECT_EQ(readBytes(*layer),
              (Bytes{200, 100, 50, 250, 100, 50, 25, 125, 0, 0, 0, 0, 50, 25, 13, 63}));
    EXPECT_EQ(maskValues(*mask), (Values{1, 0.5f, 0, 0.25f}));
}

TEST_F(MaskKernelsTest, ApplyLayerMaskOnGreyLayers) {
    auto layer = makeTexture(device, PixelFormat::RG8Unorm, 2, 1, {100, 200, 100, 200});
    auto mask = makeMask(device, 2, 1, {0.5f, 1});
    context->applyLayerMask(*layer, *mask, ColorMode::grayscale8);
    // Grey and alpha are both scaled: 100 and 200 at 0.5 give 50 and 100.
    EXPECT_EQ(readBytes(*layer), (Bytes{50, 100, 100, 200}));
}

TEST_F(MaskKernelsTest, ExtractAlphaWritesEachPixelsAlpha) {
    struct Case {
        PixelFormat format;
        ColorMode mode;
        Bytes pixels;  // two pixels, alpha 0 and 255 * 0.5 -> 128
    };
    const Case cases[] = {
        {PixelFormat::RGBA8Unorm, ColorMode::rgb8, {9, 9, 9, 0, 10, 20, 30, 128}},
        {PixelFormat::RG8Unorm, ColorMode::grayscale8, {9, 0, 77, 128}},
    };
    for (const Case& c : cases) {
        auto layer = makeTexture(device, c.format, 2, 1, c.pixels);
        auto mask = makeFilledMask(device, 2, 1, 0.75f);
        // Read after the textures are made and just before the call, so that a later difference is
        // due to the call alone.
        const std::uint64_t layerRevision = layer->revision();
        const std::uint64_t maskRevision = mask->revision();
        context->extractAlpha(*layer, *mask, c.mode);
        const Values values = maskValues(*mask);
        EXPECT_EQ(values[0], 0.0f);
        // The tolerance leaves room for rounding to half precision, whose steps just above 0.5 are
        // about 0.0005.
        EXPECT_NEAR(values[1], 128.0f / 255, 1e-3f);
        EXPECT_EQ(readBytes(*layer), c.pixels);
        // Only what was written is recorded as changed: the layer's reduced levels and a save
        // under way keep what they have of it.
        EXPECT_EQ(layer->revision(), layerRevision);
        EXPECT_GT(mask->revision(), maskRevision);
    }
}

TEST_F(MaskKernelsTest, ExtractChannelWritesTheStoredChannelOrLuma) {
    // Premultiplied (0.5, 0.25, 0.125) at alpha 0.5, and a transparent pixel.
    auto texture = testing::makeFloatTexture(device, PixelFormat::RGBA16Float, 2, 1,
                                             {0.5f, 0.25f, 0.125f, 0.5f, 0, 0, 0, 0});
    // Luma is taken from the premultiplied channels as stored: 0.1063 + 0.1788 + 0.009025 =
    // 0.294125. Dividing by the alpha of 0.5 first would double it.
    const float luma = 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 0.125f;
    // Channel 3 selects luma, not the stored alpha (0.5 here), and so does a higher number such as
    // 7.
    const std::pair<std::int32_t, float> cases[] = {
        {0, 0.5f}, {1, 0.25f}, {2, 0.125f}, {3, luma}, {7, luma}};
    for (auto [channel, expected] : cases) {
        // Starts at 1 so that the 0 expected for the transparent pixel must have been written.
        auto mask = makeFilledMask(device, 2, 1, 1.0f);
        context->extractChannel(*texture, *mask, channel);
        const Values values = maskValues(*mask);
        EXPECT_NEAR(values[0], expected, 1e-3f) << "channel " << channel;
        EXPECT_EQ(values[1], 0.0f) << "channel " << channel;
    }
}

TEST_F(MaskKernelsTest, LayerMaskOperationsRejectBadBindings) {
    auto layer = makeFilledTexture(device, PixelFormat::RGBA8Unorm, 4, 2, {1, 1, 1, 1});
    auto wrongSize = makeFilledMask(device, 4, 3, 0.5f);
    auto mask = makeFilledMask(device, 4, 2, 0.5f);
    const Bytes layerBefore = readBytes(*layer);
    context->applyLayerMask(*layer, *wrongSize, ColorMode::rgb8);
    context->extractAlpha(*layer, *wrongSize, ColorMode::rgb8);
    context->extractChannel(*layer, *wrongSize, 0);
    // The mask fits here and the channel alone is out of range: numbers above 2 mean luma, but a
    // negative one is refused.
    context->extractChannel(*layer, *mask, -1);
    // A mask where the layer belongs.
    context->extractAlpha(*mask, *mask, ColorMode::rgb8);
    // Both textures fit, so the mode, which is no known value, is the only reason to refuse.
    context->applyLayerMask(*layer, *mask, static_cast<ColorMode>(9));
    EXPECT_EQ(readBytes(*layer), layerBefore);
    EXPECT_EQ(maskValues(*wrongSize), Values(12, 0.5f));
    EXPECT_EQ(maskValues(*mask), Values(8, 0.5f));
}

}  // namespace
}  // namespace velvik::gpu
