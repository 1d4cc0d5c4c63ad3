/*
 * Runs the compositing pipeline on small textures and checks the pixels it leaves in the
 * destination. A test builds source, destination and mask textures, describes the blend with
 * record(), and hands them to the fixture's composite(), which binds them and dispatches. The
 * destination is both backdrop and result, so a test makes a new one for each blend it measures.
 * Results are read back as floats and compared within a tolerance, or as bytes where the outcome
 * must be exact. The last test expects dispatch to return false for unusable bindings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeFilledMask;
using testing::makeFilledTexture;
using testing::makeFloatTexture;
using testing::makeMask;
using testing::makeTexture;
using testing::readBytes;
using testing::readFloats;

constexpr std::int64_t kWidth = 17;  // crosses a threadgroup edge
constexpr std::int64_t kHeight = 5;

// With masked false the tests can bind a 1 by 1 mask; with true the mask must have the layer's
// size. The default colour mode also serves the RGBA8Unorm sources below, and only the grey test
// passes another.
CompositeRecord record(BlendMode mode, float opacity, bool masked = false,
                       ColorMode sourceMode = ColorMode::rgb16) {
    CompositeRecord r;
    r.blendMode = static_cast<std::uint32_t>(mode);
    r.opacity = opacity;
    r.sourceColorMode = static_cast<std::uint32_t>(sourceMode);
    r.maskFlag = masked ? 1 : 0;
    return r;
}

class CompositeTest : public ::testing::Test {
protected:
    // Binds source at 0, destination at 1, mask at 2 and the record at buffer 0, as the
    // canvas renderer does; the grid is the destination.
    bool composite(Texture& source, Texture& destination, Texture& mask, const CompositeRecord& r) {
        // The result is false when the dispatch is rejected, so callers assert on it before they
        // look at the pixels.
        return context->dispatch(context->compositingPipeline, destination,
                                 [&](ComputeCommandEncoder& encoder) {
                                     encoder.setTexture(&source, 0);
                                     encoder.setTexture(&destination, 1);
                                     encoder.setTexture(&mask, 2);
                                     encoder.setBytes(&r, sizeof r, 0);
                                 });
    }

    // Needs a four-channel texture and four expected values, since i % 4 picks the channel.
    // ASSERT_NEAR returns from this helper at the first mismatch, which keeps a wrong 17 by 5
    // image from printing up to 340 failures, but the calling test carries on.
    void expectEveryPixel(const Texture& texture, const std::vector<float>& expected,
                          float tolerance) {
        const std::vector<float> values = readFloats(texture);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_NEAR(values[i], expected[i % 4], tolerance)
                << "pixel " << i / 4 << " channel " << i % 4;
        }
    }

    // The order of these three members matters: device refers into context, and unitMask is
    // created from device. Members are destroyed in reverse, so the mask goes before the context.
    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    Device& device = *context->device;
    TexturePtr unitMask = makeFilledMask(device, 1, 1, 1.0f);
};

// One pixel pair, source (0.75, 0.25, 0.5) at alpha 0.5 over backdrop (0.25, 0.75, 1.0) at
// alpha 0.75 (unpremultiplied), worked out by hand from the separable blend formulas.
struct BlendCase {
    BlendMode mode;
    float red, green, blue;  // premultiplied result; alpha is 0.875 in every mode
};

// Each channel is S * (1 - ab) + D * (1 - as) + as * ab * B, with S and D premultiplied, as = 0.5,
// ab = 0.75 and B the blend of the unpremultiplied colours. Multiply in red: B = 0.75 * 0.25 =
// 0.1875, so 0.09375 + 0.09375 + 0.0703125 = 0.2578125. Overlay picks its branch by the backdrop:
// red (0.25) doubles the product, while green (0.75) takes the screen-like half.
const BlendCase kBlendCases[] = {
    {BlendMode::normal, 0.46875f, 0.40625f, 0.625f},
    {BlendMode::multiply, 0.2578125f, 0.3828125f, 0.625f},
    {BlendMode::screen, 0.4921875f, 0.6171875f, 0.8125f},
    {BlendMode::overlay, 0.328125f, 0.546875f, 0.8125f},
    {BlendMode::darken, 0.28125f, 0.40625f, 0.625f},
    {BlendMode::lighten, 0.46875f, 0.59375f, 0.8125f},
    {BlendMode::difference, 0.375f, 0.5f, 0.625f},
    {BlendMode::exclusion, 0.421875f, 0.546875f, 0.625f},
};

TEST_F(CompositeTest, EachBlendModeMatchesItsFormula) {
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Textures hold premultiplied colour, so source red is 0.75 * 0.5 = 0.375 and backdrop red
        // below is 0.25 * 0.75 = 0.1875.
        auto source = makeFilledTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight,
                                        {0.375f, 0.125f, 0.25f, 0.5f});
        auto destination = makeFilledTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight,
                                             {0.1875f, 0.5625f, 0.75f, 0.75f});
        const auto sourceBytes = readBytes(*source);
        ASSERT_TRUE(composite(*source, *destination, *unitMask, record(c.mode, 1.0f)));
        expectEveryPixel(*destination, {c.red, c.green, c.blue, 0.875f}, 1e-3f);
        EXPECT_EQ(readBytes(*source), sourceBytes) << "the source must only be read";
    }
}

TEST_F(CompositeTest, InvisibleSourceLeavesDestinationBytesExactly) {
    std::vector<std::uint8_t> backdrop;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Alpha runs from 180 to 249, and some colours exceed it: the first pixel is (0, 200, 0,
        // 180). Clamping colour to alpha, or a round trip through unpremultiplied values that
        // clamps, would therefore show up as changed bytes.
        backdrop.insert(backdrop.end(), {std::uint8_t(i * 7), std::uint8_t(200 - i),
                                         std::uint8_t(i * 3 % 180), std::uint8_t(180 + i % 70)});
    }
    // Alpha 0 with stray colour (not properly premultiplied), and an opaque source at
    // opacity 0.
    auto transparent = makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight,
                                         {0.5f, 0.2f, 0.9f, 0.0f});
    auto opaque = makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight,
                                    {0.5f, 0.2f, 0.9f, 1.0f});
    for (BlendMode mode : kAllBlendModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The pairs hold pointers to the texture handles, hence the double dereference below.
        for (auto [source, opacity] : {std::pair{&transparent, 1.0f}, std::pair{&opaque, 0.0f}}) {
            auto destination =
                makeTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, backdrop);
            ASSERT_TRUE(composite(**source, *destination, *unitMask, record(mode, opacity)));
            EXPECT_EQ(readBytes(*destination), backdrop);
        }
    }
}

TEST_F(CompositeTest, OpaqueNormalSourceAtFullOpacityReplacesDestinationExactly) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The casts wrap modulo 256, which varies the colours from pixel to pixel. Alpha stays
        // 255, so the backdrop's weight of 1 - alpha is zero and no trace of the destination's
        // fill may remain.
        pixels.insert(pixels.end(),
                      {std::uint8_t(i * 13), std::uint8_t(i * 29), std::uint8_t(255 - i), 255});
    }
    auto source = makeTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, pixels);
    auto fullMask = makeFilledMask(device, kWidth, kHeight, 1.0f);
    // Both ways of saying "no masking" must give the same bytes: flag clear with the 1 by 1 mask,
    // and flag set with a full-size mask of ones.
    for (bool masked : {false, true}) {
        auto destination = makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight,
                                             {0.3f, 0.1f, 0.6f, 0.8f});
        ASSERT_TRUE(composite(*source, *destination, masked ? *fullMask : *unitMask,
                              record(BlendMode::normal, 1.0f, masked)));
        EXPECT_EQ(readBytes(*destination), pixels) << "masked " << masked;
    }
}

TEST_F(CompositeTest, OpacityScalesTheSource) {
    auto white = makeFilledTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight,
                                   {1.0f, 1.0f, 1.0f, 1.0f});
    // Over opaque black the backdrop adds no colour, so each colour channel equals the opacity,
    // while alpha is 0.25 + 1 * 0.75 = 1.
    auto destination = makeFilledTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight,
                                         {0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(composite(*white, *destination, *unitMask, record(BlendMode::normal, 0.25f)));
    expectEveryPixel(*destination, {0.25f, 0.25f, 0.25f, 1.0f}, 1e-3f);
}

TEST_F(CompositeTest, MaskScalesTheSourcePixelByPixelWhenItsFlagIsSet) {
    const std::vector<float> maskValues = {0.0f, 1.0f, 0.5f, 0.25f};
    auto white = makeFilledTexture(device, PixelFormat::RGBA16Float, 4, 1, {1, 1, 1, 1});
    auto mask = makeMask(device, 4, 1, maskValues);
    auto destination = makeFilledTexture(device, PixelFormat::RGBA16Float, 4, 1, {0, 0, 0, 1});
    ASSERT_TRUE(composite(*white, *destination, *mask, record(BlendMode::normal, 0.5f, true)));
    const auto values = readFloats(*destination);
    for (std::size_t x = 0; x < maskValues.size(); ++x) {
        // Opacity and mask multiply: pixel 2 gets 0.5 * 0.5 = 0.25, and pixel 0 stays black
        // because its mask value is 0.
        EXPECT_NEAR(values[4 * x], 0.5f * maskValues[x], 1e-3f) << "pixel " << x;
        EXPECT_EQ(values[4 * x + 3], 1.0f);
    }
}

TEST_F(CompositeTest, FlagZeroIgnoresTheStandInMask) {
    auto white = makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, {1, 1, 1, 1});
    // If the kernel applied this zero mask despite the clear flag, the destination would stay all
    // zero instead of turning to 255.
    auto zeroStandIn = makeFilledMask(device, 1, 1, 0.0f);
    auto destination =
        makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, {0, 0, 0, 0});
    ASSERT_TRUE(composite(*white, *destination, *zeroStandIn, record(BlendMode::normal, 1.0f)));
    EXPECT_EQ(readBytes(*destination), std::vector<std::uint8_t>(kWidth * kHeight * 4, 255));
}

TEST_F(CompositeTest, GreySourcesExpandToRgb) {
    for (PixelFormat format : {PixelFormat::RG8Unorm, PixelFormat::RG16Unorm}) {
        // Grey 0.4 at alpha 0.5 (premultiplied 0.2) over opaque black.
        auto grey = makeFilledTexture(device, format, kWidth, kHeight, {0.2f, 0.5f, 0, 0});
        auto destination = makeFilledTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight,
                                             {0.0f, 0.0f, 0.0f, 1.0f});
        ASSERT_TRUE(composite(*grey, *destination, *unitMask,
                              record(BlendMode::normal, 1.0f, false, ColorMode::grayscale8)));
        expectEveryPixel(*destination, {0.2f, 0.2f, 0.2f, 1.0f}, 3e-3f);
    }
}

TEST_F(CompositeTest, RejectsBadBindingsWithoutTouchingTheDestination) {
    auto source = makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, {1, 1, 1, 1});
    auto smaller =
        makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth - 1, kHeight, {1, 1, 1, 1});
    auto greyDestination =
        makeFilledTexture(device, PixelFormat::RG8Unorm, kWidth, kHeight, {0, 0, 0, 0});
    auto destination =
        makeFilledTexture(device, PixelFormat::RGBA8Unorm, kWidth, kHeight, {0, 0, 0, 0});
    // The destination is all zero and the source opaque white, so a blend that ran by mistake
    // would change these bytes.
    const auto before = readBytes(*destination);

    EXPECT_FALSE(composite(*smaller, *destination, *unitMask, record(BlendMode::normal, 1)));
    // The flag asks for a mask of the layer's size, but only the stand-in is bound.
    EXPECT_FALSE(composite(*source, *destination, *unitMask, record(BlendMode::normal, 1, true)));
    CompositeRecord badMode = record(BlendMode::normal, 1);
    // Must be a number that stands for no blend mode. If a new mode takes the value 8, this call
    // becomes valid and the number has to change.
    badMode.blendMode = 8;
    EXPECT_FALSE(composite(*source, *destination, *unitMask, badMode));
    EXPECT_FALSE(composite(*source, *greyDestination, *unitMask, record(BlendMode::normal, 1)));
    // Here the destination only gives the grid: it is not bound at slot 1, and slot 2 has no mask.
    EXPECT_FALSE(context->dispatch(context->compositingPipeline, *destination,
                                   [&](ComputeCommandEncoder& encoder) {
                                       encoder.setTexture(source.get(), 0);
                                       const CompositeRecord r = record(BlendMode::normal, 1);
                                       encoder.setBytes(&r, sizeof r, 0);
                                   }));
    // A record shorter than the composite record.
    EXPECT_FALSE(context->dispatch(context->compositingPipeline, *destination,
                                   [&](ComputeCommandEncoder& encoder) {
                                       encoder.setTexture(source.get(), 0);
                                       encoder.setTexture(destination.get(), 1);
                                       const std::uint32_t mode = 0;
                                       encoder.setBytes(&mode, sizeof mode, 0);
                                   }));
    // One comparison after all the calls is enough for this texture, as none of them may write to
    // it; greyDestination is checked through the return value alone.
    EXPECT_EQ(readBytes(*destination), before);
}

}  // namespace
}  // namespace velvik::gpu
