/*
 * Runs the texture conversion pipeline on small textures and checks what it stores. Each test
 * makes a source and a destination, dispatches with a record of the two colour modes, and reads
 * the destination back as bytes where the result must be exact, or as floats where rounding is
 * allowed. The last test covers dispatches that must be refused and then checks that textures they
 * named kept their bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeFloatTexture;
using testing::makeTexture;
using testing::readBytes;
using testing::readFloats;

using Bytes = std::vector<std::uint8_t>;

class ConvertTest : public ::testing::Test {
protected:
    // Returns what dispatch reports, so that tests can expect a refusal as well as a success. The
    // modes go into the record as raw numbers with no check here, which lets a test send a value
    // such as 4 through to the pipeline. The indices are the binding the kernel reads: source
    // texture 0, destination texture 1, record 0.
    bool convert(Texture& source, Texture& destination, ColorMode from, ColorMode to) {
        ConversionRecord record;
        record.sourceColorMode = static_cast<std::uint32_t>(from);
        record.destinationColorMode = static_cast<std::uint32_t>(to);
        return context->dispatch(context->convertTexturePipeline, destination,
                                 [&](ComputeCommandEncoder& e) {
                                     e.setTexture(&source, 0);
                                     e.setTexture(&destination, 1);
                                     e.setBytes(&record, sizeof record, 0);
                                 });
    }

    TexturePtr layerTexture(ColorMode mode, std::int64_t width, std::int64_t height) {
        return makeTexture(device, layerPixelFormat(mode), width, height);
    }

    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    // Refers into the context, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    Device& device = *context->device;
};

// Every 8-bit value in every channel: pixel v is (v, 255 - v, v / 2, v).
Bytes everyByteRgba() {
    // Pixel 200 is (200, 55, 100, 200), so a swap of colour channels shows. Colour may exceed
    // alpha, as in pixel 10, (10, 245, 5, 10); a conversion that clamped colour to alpha would
    // fail the exact comparisons.
    Bytes bytes;
    for (int v = 0; v < 256; ++v)
        bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2),
                                   std::uint8_t(v)});
    return bytes;
}

TEST_F(ConvertTest, EightBitValuesSurviveARoundTripThroughSixteenBits) {
    struct Case {
        ColorMode eight, sixteen;
        Bytes pixels;
    };
    Bytes greyPixels;
    for (int v = 0; v < 256; ++v)
        greyPixels.insert(greyPixels.end(), {std::uint8_t(v), std::uint8_t(255 - v)});
    const Case cases[] = {{ColorMode::rgb8, ColorMode::rgb16, everyByteRgba()},
                          {ColorMode::grayscale8, ColorMode::grayscale16, greyPixels}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.sixteen));
        auto source = makeTexture(device, layerPixelFormat(c.eight), 256, 1, c.pixels);
        auto wide = layerTexture(c.sixteen, 256, 1);
        auto back = layerTexture(c.eight, 256, 1);
        // Stops the test on failure, since the second conversion reads what this one wrote.
        ASSERT_TRUE(convert(*source, *wide, c.eight, c.sixteen));
        ASSERT_TRUE(convert(*wide, *back, c.sixteen, c.eight));
        // No tolerance: the 16-bit step has to be fine enough that rounding back gives the very
        // byte that went in.
        EXPECT_EQ(readBytes(*back), c.pixels);
    }
}

TEST_F(ConvertTest, SixteenBitUnormWidensEightBitExactly) {
    // Two pixels of grey and alpha, (0, 128) and (255, 1). 65535 / 255 is exactly 257, so 128
    // becomes 32896, or 0x8080, and both bytes of each result repeat the source byte.
    auto source = makeTexture(device, PixelFormat::RG8Unorm, 2, 1, {0, 128, 255, 1});
    auto destination = layerTexture(ColorMode::grayscale16, 2, 1);
    ASSERT_TRUE(convert(*source, *destination, ColorMode::grayscale8, ColorMode::grayscale16));
    // v x 257, little-endian.
    EXPECT_EQ(readBytes(*destination), (Bytes{0, 0, 0x80, 0x80, 0xff, 0xff, 1, 1}));
}

// One pixel, premultiplied (0.6, 0.3, 0.1) at alpha 0.8 in RGB; grey 0.4 at alpha 0.8 in grey.
// Colour to grey takes the luma 0.2126 r + 0.7152 g + 0.0722 b; grey to colour repeats it.
TEST_F(ConvertTest, EveryPairOfColourModesConverts) {
    const float rgb[4] = {0.6f, 0.3f, 0.1f, 0.8f};
    // About 0.349. It is taken from the premultiplied channels as they are, with no division by
    // alpha, and alpha passes through as 0.8.
    const float luma = 0.2126f * 0.6f + 0.7152f * 0.3f + 0.0722f * 0.1f;
    for (ColorMode from : kAllColorModes) {
        for (ColorMode to : kAllColorModes) {
            SCOPED_TRACE(::testing::Message() << rawValue(from) << " -> " << rawValue(to));
            const bool greyIn = isGrayscale(from);
            // A grey source holds grey and alpha in its first two channels. The zeros fill up the
            // four floats a pixel given to makeFloatTexture.
            const std::vector<float> stored =
                greyIn ? std::vector<float>{0.4f, 0.8f, 0, 0}
                       : std::vector<float>{rgb[0], rgb[1], rgb[2], rgb[3]};
            std::vector<float> channels;
            // 17 pixels a row leave one over after groups of 4, 8 or 16, so a loop that works in
            // groups must also handle a remainder.
            for (int i = 0; i < 17 * 2; ++i)
                channels.insert(channels.end(), stored.begin(), stored.end());
            auto source = makeFloatTexture(device, layerPixelFormat(from), 17, 2, channels);
            auto destination = layerTexture(to, 17, 2);
            ASSERT_TRUE(convert(*source, *destination, from, to));

            std::vector<float> expected;
            if (isGrayscale(to)) {
                // A grey texture has no third or fourth channel; these read back as 0 and 1, so
                // its alpha is found in the second place.
                expected = {greyIn ? 0.4f : luma, 0.8f, 0, 1};
            } else if (greyIn) {
                expected = {0.4f, 0.4f, 0.4f, 0.8f};
            } else {
                expected = {rgb[0], rgb[1], rgb[2], rgb[3]};
            }
            const auto values = readFloats(*destination);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Two roundings to 8 bits at most.
                ASSERT_NEAR(values[i], expected[i % 4], 2.0f / 255) << "value " << i;
            }
        }
    }
}

TEST_F(ConvertTest, ImportsRgba8IntoDisplayFormats) {
    auto upload = makeTexture(device, PixelFormat::RGBA8Unorm, 256, 1, everyByteRgba());
    for (PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
        auto display = makeTexture(device, format, 256, 1);
        // Both modes stay rgb8 even when the display texture is RGBA16Float, so the storage must
        // follow the texture's own format and not the mode.
        ASSERT_TRUE(convert(*upload, *display, ColorMode::rgb8, ColorMode::rgb8));
        auto back = makeTexture(device, PixelFormat::RGBA8Unorm, 256, 1);
        ASSERT_TRUE(convert(*display, *back, ColorMode::rgb8, ColorMode::rgb8));
        EXPECT_EQ(readBytes(*back), everyByteRgba());
    }
}

TEST_F(ConvertTest, RejectsMismatchedSizesAndMissingTextures) {
    auto source = makeTexture(device, PixelFormat::RGBA8Unorm, 256, 1, everyByteRgba());
    auto smaller = makeTexture(device, PixelFormat::RGBA16Float, 255, 1);
    auto mask = makeTexture(device, PixelFormat::R16Float, 256, 1);
    // One pixel narrower than the source, which is enough to be refused.
    EXPECT_FALSE(convert(*source, *smaller, ColorMode::rgb8, ColorMode::rgb16));
    EXPECT_FALSE(convert(*source, *mask, ColorMode::rgb8, ColorMode::rgb16));
    EXPECT_FALSE(convert(*source, *source, ColorMode::rgb8, static_cast<ColorMode>(4)));
    // Encoded by hand because convert binds both textures. Here index 0 stays unbound while the
    // destination and the record are set.
    EXPECT_FALSE(
        context->dispatch(context->convertTexturePipeline, *smaller, [&](ComputeCommandEncoder& e) {
            e.setTexture(smaller.get(), 1);
            const ConversionRecord record{2, 3};
            e.setBytes(&record, sizeof record, 0);
        }));
    // Two of the refused dispatches had this texture as destination. Its 255 pixels of 8 bytes
    // must still be the zeros it started with.
    EXPECT_EQ(readBytes(*smaller), Bytes(255 * 8, 0));
    // The source was also the destination of one refused conversion, so its bytes are checked too.
    EXPECT_EQ(readBytes(*source), everyByteRgba());
}

}  // namespace
}  // namespace velvik::gpu
