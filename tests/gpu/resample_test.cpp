/*
 * Resamples small synthetic textures through GpuContext and checks properties of the result
 * instead of stored images: exact copies at equal size, averages when shrinking, hard edges with
 * nearest neighbour, valid premultiplied values and uniform images that stay uniform. The fixture
 * builds a source from a colour function, and its helper makes a destination of the same format,
 * resamples into it and returns it for reading. The last test covers requests that must leave the
 * destination untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"
#include "gpu/PixelRows.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;
using testing::readPixel;

constexpr ResampleMethod kAllMethods[] = {ResampleMethod::bicubic, ResampleMethod::bilinear,
                                          ResampleMethod::nearestNeighbor};

class ResampleTest : public ::testing::Test {
protected:
    // A texture whose pixel (x, y) is color(x, y) (four floats, stored in format).
    TexturePtr texture(PixelFormat format, int w, int h,
                       const std::function<std::vector<float>(int, int)>& color) {
        // The buffer is tightly packed, row after row: in a 7 pixel wide RGBA8Unorm texture, pixel
        // (2, 1) is number 9 and starts at byte 36.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h) * bytesPerPixel(format));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto c = color(x, y);
                // Converts one pixel at a time. The colour function must return four floats even
                // for formats with fewer channels, since the row converter takes four per pixel.
                storeRowFloat4(
                    format, c.data(), 1,
                    reinterpret_cast<std::byte*>(
                        &bytes[static_cast<std::size_t>(y * w + x) * bytesPerPixel(format)]));
            }
        }
        return makeTexture(*context->device, format, w, h, bytes);
    }
    TexturePtr resampled(Texture& source, int w, int h, ResampleMethod method) {
        // The format has to be the source's own, as the kernel refuses a pair that differs (see
        // RefusesMismatchedBindings).
        auto destination = makeTexture(*context->device, source.pixelFormat(), w, h);
        context->resampleTexture(source, *destination, method);
        return destination;
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

TEST_F(ResampleTest, TheSameSizeCopiesExactlyWithEveryMethod) {
    auto source = texture(PixelFormat::RGBA8Unorm, 7, 5, [](int x, int y) {
        // Alpha is 1 and no colour exceeds it, so clamping to premultiplied values has nothing to
        // change and an exact copy can be expected.
        return std::vector<float>{x / 7.0f, y / 5.0f, 0.3f, 1.0f};
    });
    for (ResampleMethod method : kAllMethods) {
        EXPECT_EQ(readBytes(*resampled(*source, 7, 5, method)), readBytes(*source))
            << static_cast<int>(method);
    }
}

TEST_F(ResampleTest, ShrinkingAFineCheckerboardAveragesItToGrey) {
    auto checkerboard = texture(PixelFormat::RGBA8Unorm, 64, 64, [](int x, int y) {
        const float v = (x + y) % 2 ? 1.0f : 0.0f;
        return std::vector<float>{v, v, v, 1.0f};
    });
    // Nearest neighbour is left out because it picks single pixels, which here are black or white
    // and not grey.
    for (ResampleMethod method : {ResampleMethod::bicubic, ResampleMethod::bilinear}) {
        // 64 to 8 is a whole multiple, 8; 64 to 7 and 64 to 3 are not, so their taps fall
        // differently from pixel to pixel.
        for (int size : {8, 7, 3}) {
            SCOPED_TRACE(::testing::Message()
                         << "method " << static_cast<int>(method) << ", size " << size);
            auto small = resampled(*checkerboard, size, size, method);
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const auto p = readPixel(*small, x, y);
                    ASSERT_NEAR(p[0], 0.5f, 0.03f) << "(" << x << ", " << y << ")";
                    // Exact, unlike the colours: every source alpha is 1, so weights that add up
                    // to 1 must give 1 again after rounding to a byte.
                    ASSERT_EQ(p[3], 1.0f);
                }
            }
        }
    }
}

TEST_F(ResampleTest, NearestNeighbourEnlargesWithHardEdges) {
    auto source = texture(PixelFormat::RGBA8Unorm, 3, 1, [](int x, int) {
        return std::vector<float>{x / 2.0f, 0, 0, 1};
    });
    auto wide = resampled(*source, 7, 2, ResampleMethod::nearestNeighbor);
    // The centre of column x lies at (x + 0.5) * 3 / 7 in the source: column 1 gives 0.64, so
    // pixel 0; column 2 gives 1.07, so pixel 1; column 5 gives 2.36, so pixel 2.
    const int expected[7] = {0, 0, 1, 1, 1, 2, 2};  // the source pixel under each centre
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(readPixel(*wide, x, y), readPixel(*source, expected[x], 0)) << x;
    }
}

TEST_F(ResampleTest, BicubicOvershootIsClampedToValidPremultipliedValues) {
    // A hard edge from transparent to opaque white, in half floats that could hold overshoot.
    auto edge = texture(PixelFormat::RGBA16Float, 4, 1, [](int x, int) {
        return x < 2 ? std::vector<float>{0, 0, 0, 0} : std::vector<float>{1, 1, 1, 1};
    });
    auto enlarged = resampled(*edge, 16, 1, ResampleMethod::bicubic);
    float previous = 0.0f;
    for (int x = 0; x < 16; ++x) {
        const auto p = readPixel(*enlarged, x, 0);
        // Alpha may stay level but not fall. Without the clamp the cubic would dip below 0 before
        // the edge and rise above 1 after it, then come back.
        EXPECT_GE(p[3], previous) << x;
        EXPECT_LE(p[3], 1.0f) << x;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(p[c], 0.0f) << x;
            // In a premultiplied pixel no colour may exceed its alpha.
            EXPECT_LE(p[c], p[3]) << x;
        }
        previous = p[3];
    }
    // The outermost columns are far enough from the edge that the cubic's taps reach two source
    // pixels of one kind, so the values are exact: column 0 sees the two transparent pixels and
    // column 15 the two opaque ones.
    EXPECT_EQ(readPixel(*enlarged, 0, 0)[3], 0.0f);
    EXPECT_EQ(readPixel(*enlarged, 15, 0)[3], 1.0f);
}

TEST_F(ResampleTest, AUniformImageStaysUniformInEveryFormatAndSize) {
    const PixelFormat formats[] = {PixelFormat::R16Float,   PixelFormat::RG8Unorm,
                                   PixelFormat::RG16Unorm,  PixelFormat::RGBA8Unorm,
                                   PixelFormat::BGRA8Unorm, PixelFormat::RGBA16Float,
                                   PixelFormat::RGBA32Float};
    // From 7 x 5 these shrink one axis while enlarging the other, both ways round, then shrink
    // both to a single pixel, then keep the size.
    const int sizes[][2] = {{3, 11}, {20, 2}, {1, 1}, {7, 5}};
    for (PixelFormat format : formats) {
        auto source = texture(format, 7, 5, [](int, int) {
            // No colour is above the alpha of 0.6, so the premultiplied clamp leaves the pixel
            // alone.
            return std::vector<float>{0.4f, 0.6f, 0.2f, 0.6f};
        });
        // Read back from the stored source, so that rounding in the format, and channels it does
        // not hold, are the same on both sides of the comparison.
        const auto expected = readPixel(*source, 0, 0);
        for (ResampleMethod method : kAllMethods) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << static_cast<int>(format) << ", method "
                             << static_cast<int>(method) << ", " << size[0] << "x" << size[1]);
                auto result = resampled(*source, size[0], size[1], method);
                for (int y = 0; y < size[1]; ++y) {
                    for (int x = 0; x < size[0]; ++x) {
                        const auto p = readPixel(*result, x, y);
                        for (int c = 0; c < 4; ++c)
                            ASSERT_NEAR(p[c], expected[c], 1e-3f) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(ResampleTest, ExtremeShrinkingAveragesEverySourcePixel) {
    // Far more taps than the kernel keeps precomputed or cached: a ramp averages to its middle,
    // along either axis.
    auto across = texture(PixelFormat::R16Float, 1000, 2, [](int x, int) {
        // The ramp runs from 0 to 1 over 1000 pixels, so its mean is 0.5. Both rows are equal, so
        // the other axis adds nothing to the result.
        return std::vector<float>{x / 999.0f, 0, 0, 1};
    });
    auto down = texture(PixelFormat::R16Float, 2, 1000, [](int, int y) {
        return std::vector<float>{y / 999.0f, 0, 0, 1};
    });
    for (ResampleMethod method : {ResampleMethod::bicubic, ResampleMethod::bilinear}) {
        SCOPED_TRACE(static_cast<int>(method));
        EXPECT_NEAR(readPixel(*resampled(*across, 1, 1, method), 0, 0)[0], 0.5f, 0.01f);
        EXPECT_NEAR(readPixel(*resampled(*down, 1, 1, method), 0, 0)[0], 0.5f, 0.01f);
        // By symmetry the middle of three pixels again averages to 0.5, while the outer ones must
        // lean towards their own end; taps spread evenly over the whole row would make all three
        // equal.
        auto three = resampled(*across, 3, 1, method);
        EXPECT_NEAR(readPixel(*three, 1, 0)[0], 0.5f, 0.01f);
        EXPECT_LT(readPixel(*three, 0, 0)[0], readPixel(*three, 1, 0)[0]);
        auto threeDown = resampled(*down, 1, 3, method);
        EXPECT_NEAR(readPixel(*threeDown, 0, 1)[0], 0.5f, 0.01f);
        EXPECT_LT(readPixel(*threeDown, 0, 1)[0], readPixel(*threeDown, 0, 2)[0]);
    }
}

TEST_F(ResampleTest, RefusesMismatchedBindings) {
    auto source = texture(PixelFormat::RGBA8Unorm, 4, 4, [](int, int) {
        return std::vector<float>{1, 1, 1, 1};
    });
    auto grey = makeTexture(*context->device, PixelFormat::RG8Unorm, 2, 2);
    context->resampleTexture(*source, *grey, ResampleMethod::bilinear);
    // 2 x 2 pixels of 2 bytes, still zero although the source is white: nothing was written.
    EXPECT_EQ(readBytes(*grey), std::vector<std::uint8_t>(8, 0));

    auto destination = makeTexture(*context->device, PixelFormat::RGBA8Unorm, 2, 2);
    // The first record gives 8 where the 4 x 4 source has 4. The other two match the source and
    // differ in the third value, 3 and -1.
    const ResampleRecord records[] = {{8, 4, 1, 0}, {4, 4, 3, 0}, {4, 4, -1, 0}};
    for (const ResampleRecord& record : records) {
        // Dispatched directly, because resampleTexture takes no record from its caller and so
        // gives no way to pass a wrong one.
        EXPECT_FALSE(context->dispatch(context->resampleTexturePipeline, *destination,
                                       [&](ComputeCommandEncoder& e) {
                                           e.setTexture(source.get(), 0);
                                           e.setTexture(destination.get(), 1);
                                           e.setBytes(&record, sizeof record, 0);
                                       }));
    }
    EXPECT_EQ(readBytes(*destination), std::vector<std::uint8_t>(16, 0));

    // Here the formats match and the method is valid, so the failing command buffer is all that
    // keeps the white source out of the destination.
    context->device->failNextCommandBuffer();
    context->resampleTexture(*source, *destination, ResampleMethod::bilinear);
    EXPECT_EQ(readBytes(*destination), std::vector<std::uint8_t>(16, 0));
}

}  // namespace
}  // namespace velvik::gpu
