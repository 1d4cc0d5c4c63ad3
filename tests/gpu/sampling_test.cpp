/*
 * Samples small textures at float positions through TexelFetcher and compares the four channels
 * with values worked out by hand. The fixture owns a device and a 2x2 texture of four distinct
 * greys, so an expected level shows which texels were blended and by what weights. The last test
 * instead builds one texture per listed pixel format and compares the fetcher with
 * testing::readPixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "GeometryTestContext.h"
#include "TextureTestUtil.h"
#include "gpu/kernels/Sampling.h"

namespace velvik::gpu {
namespace {

using Fetch = std::vector<float>;

class SamplingTest : public ::testing::Test {
protected:
    // Must stay declared above texture, whose initialiser dereferences it; members are initialised
    // in declaration order.
    std::shared_ptr<Device> device = std::make_shared<Device>(1 << 20);
    // 2x2 RGBA8: (0,0) = 40, (1,0) = 80, (0,1) = 120, (1,1) = 160 in every channel.
    TexturePtr texture = testing::makeTexture(*device, PixelFormat::RGBA8Unorm, 2, 2,
                                              {40, 40, 40, 40, 80, 80, 80, 80,  //
                                               120, 120, 120, 120, 160, 160, 160, 160});

    template <SamplerAddressMode M>
    Fetch nearest(float u, float v) {
        Fetch out(4);
        TexelFetcher<PixelFormat::RGBA8Unorm, M>(*texture).nearest(u, v, out.data());
        return out;
    }
    template <SamplerAddressMode M>
    Fetch bilinear(float u, float v) {
        Fetch out(4);
        TexelFetcher<PixelFormat::RGBA8Unorm, M>(*texture).bilinear(u, v, out.data());
        return out;
    }
    // Turns a byte level into the unit range the fetcher returns: all(80) is 80 / 255 in each
    // channel.
    static Fetch all(float v) { return Fetch(4, v / 255.0f); }
};

constexpr auto kZero = SamplerAddressMode::ClampToZero;
constexpr auto kEdge = SamplerAddressMode::ClampToEdge;

void expectNear(const Fetch& actual, const Fetch& expected) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-6f) << "channel " << c;
}

TEST_F(SamplingTest, ReadsTexelsAtTheirCentresAndBlendsBetweenThem) {
    // Texel x covers positions from x up to x + 1, so (1.9, 0.1) falls in texel (1, 0).
    expectNear(nearest<kZero>(1.9f, 0.1f), all(80));
    expectNear(bilinear<kZero>(0.5f, 1.5f), all(120));
    expectNear(bilinear<kEdge>(1.0f, 1.0f), all(100));  // the mean of all four
    // Centres lie at 0.5 and 1.5, so 1.25 is 0.75 of the way: 0.25 * 40 + 0.75 * 80 = 70.
    expectNear(bilinear<kZero>(1.25f, 0.5f), all(70));  // three quarters of the way
}

TEST_F(SamplingTest, OutsideReadsZeroOrTheEdge) {
    expectNear(nearest<kZero>(2.5f, 0.5f), all(0));
    expectNear(nearest<kEdge>(2.5f, 0.5f), all(80));
    expectNear(bilinear<kZero>(0.0f, 0.5f), all(20));  // half of texel (0, 0), half of nothing
    expectNear(bilinear<kEdge>(0.0f, 0.5f), all(40));
    // These positions exceed any integer type's range. With edge clamping they must land in column
    // 0, row 1, which holds 120.
    expectNear(bilinear<kZero>(-1e30f, 1e30f), all(0));
    expectNear(bilinear<kEdge>(-1e30f, 1e30f), all(120));
}

// NaN has no nearest edge, so even ClampToEdge has to give zero, whichever coordinate is NaN.
TEST_F(SamplingTest, NaNPositionsReadZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectNear(nearest<kEdge>(nan, 0.5f), all(0));
    expectNear(bilinear<kEdge>(0.5f, nan), all(0));
    expectNear(bilinear<kZero>(nan, nan), all(0));
}

TEST_F(SamplingTest, EveryFormatReadsAsTheRowConvertersDo) {
    const PixelFormat formats[] = {PixelFormat::R16Float,   PixelFormat::RG8Unorm,
                                   PixelFormat::RG16Unorm,  PixelFormat::RGBA8Unorm,
                                   PixelFormat::BGRA8Unorm, PixelFormat::RGBA16Float,
                                   PixelFormat::RGBA32Float};
    for (PixelFormat format : formats) {
        std::vector<std::uint8_t> bytes(3 * bytesPerPixel(format));
        // The pattern wraps modulo 256: byte 15 is 258 - 256 = 2.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(17 * i + 3);
        auto t = testing::makeTexture(*device, format, 3, 1, bytes);
        // The visitor's argument carries the format in its type, which lets a runtime format
        // choose the TexelFetcher instantiation.
        visitPixelFormat(format, [&](auto f) {
            const TexelFetcher<decltype(f)::value, kZero> fetch(*t);
            for (int x = 0; x < 3; ++x) {
                Fetch out(4);
                fetch.nearest(x + 0.5f, 0.5f, out.data());
                const auto expected = testing::readPixel(*t, x, 0);
                for (int c = 0; c < 4; ++c) {
                    // NaN never equals itself, so EXPECT_EQ would fail on a channel whose bytes
                    // decode to one.
                    if (std::isnan(expected[c]))
                        continue;
                    EXPECT_EQ(out[c], expected[c])
                        << "format " << static_cast<int>(format) << ", x " << x;
                }
            }
        });
    }
}

}  // namespace
}  // namespace velvik::gpu
