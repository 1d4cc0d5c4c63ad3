/*
 * Runs the kernels that move, cut out, scale, rotate and affinely transform layer pixels and
 * masks, and compares the bytes they write with expected results. A typical test makes a source
 * whose pixels tell their position, dispatches a pipeline through the fixture's helpers and reads
 * the destination back. Destinations mostly start at 99, so that a pixel left unwritten shows up
 * as such. Positions outside the source count as transparent zeros, which pixelOf() mirrors on the
 * expected side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// RGBA8 pixels that tell their position: (10 x + 1, 10 y + 1, 7, 255).
std::vector<std::uint8_t> positionPixels(int w, int h) {
    // A byte holds 10 x + 1 up to x = 25 (251); at 26 it would wrap to 5, so this suits small
    // images, such as the ones here of at most 6 pixels a side.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(10 * x + 1),
                                       static_cast<std::uint8_t>(10 * y + 1), 7, 255});
        }
    }
    return bytes;
}

// The 4 bytes of RGBA8 pixel (x, y) of bytes w pixels wide, or zeros outside.
std::vector<std::uint8_t> pixelOf(const std::vector<std::uint8_t>& bytes, int w, int h,
                                  std::int64_t x, std::int64_t y) {
    // Coordinates are 64-bit because a test subtracts the smallest int32 offset: 0 - (-2147483648)
    // does not fit in an int. The range check comes first, so the index below is in bounds.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {0, 0, 0, 0};
    const auto i = static_cast<std::size_t>(4 * (y * w + x));
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// Fails at the first RGBA8 pixel of actual that differs from expected(x, y).
::testing::AssertionResult pixelsMatch(
    const std::vector<std::uint8_t>& actual, int w, int h,
    const std::function<std::vector<std::uint8_t>(int, int)>& expected) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto want = expected(x, y);
            const auto got = pixelOf(actual, w, h, x, y);
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ","
                       << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << "; expected "
                       << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << ","
                       << int(want[3]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Each test gets a context of its own, since GoogleTest builds the fixture anew. sampled() and
// translate() bind source and destination in opposite order, and take them as arguments in
// opposite order too: mixing them up still compiles but reads the wrong texture.
class TransformKernelsTest : public ::testing::Test {
protected:
    // Dispatches pipeline over the destination with source at 0 and destination at 1 (the
    // sampled kernels) and record at buffer 0.
    template <class Record>
    bool sampled(const ComputePipelinePtr& pipeline, Texture& source, Texture& destination,
                 const Record& r) {
        return context->dispatch(pipeline, destination, [&](ComputeCommandEncoder& e) {
            e.setTexture(&source, 0);
            e.setTexture(&destination, 1);
            e.setBytes(&r, sizeof r, 0);
        });
    }
    bool translate(const ComputePipelinePtr& pipeline, Texture& destination, Texture& source,
                   OffsetRecord offset) {
        const ColorModeRecord mode{static_cast<std::uint32_t>(ColorMode::rgb8)};
        return context->dispatch(pipeline, destination, [&](ComputeCommandEncoder& e) {
            e.setTexture(&destination, 0);
            e.setTexture(&source, 1);
            e.setBytes(&offset, sizeof offset, 0);
            e.setBytes(&mode, sizeof mode, 1);
        });
    }
    TexturePtr rgba8(int w, int h, const std::vector<std::uint8_t>& bytes = {}) {
        return makeTexture(*context->device, PixelFormat::RGBA8Unorm, w, h, bytes);
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

// Destination pixel (x, y) takes source pixel (x - dx, y - dy). With (-2, 1), pixel (0, 1) takes
// (2, 0), that is (21, 1, 7, 255), while (3, 1) would take (5, 0), outside the 5-wide source, and
// is cleared.
TEST_F(TransformKernelsTest, TranslateMovesWholePixelsAndClearsWhatComesIn) {
    constexpr int w = 5, h = 3;
    const auto bytes = positionPixels(w, h);
    // A move by the full width (5) or height (3) leaves nothing of the source, and the two int32
    // extremes must come out just as empty instead of wrapping back into range.
    const OffsetRecord offsets[] = {
        {0, 0},
        {1, 0},
        {-2, 1},
        {5, 0},
        {0, -3},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}};
    for (const OffsetRecord& offset : offsets) {
        SCOPED_TRACE(::testing::Message() << offset.dx << ", " << offset.dy);
        auto source = rgba8(w, h, bytes);
        auto destination = rgba8(w, h, std::vector<std::uint8_t>(w * h * 4, 99));
        ASSERT_TRUE(
            translate(context->translateLayerPixelsPipeline, *destination, *source, offset));
        EXPECT_TRUE(pixelsMatch(readBytes(*destination), w, h, [&](int x, int y) {
            return pixelOf(bytes, w, h, std::int64_t{x} - offset.dx, std::int64_t{y} - offset.dy);
        }));
    }
}

// A destination too large for the caches is written with streaming stores: the same bytes,
// for offsets that leave the rows' copies on any alignment.
TEST_F(TransformKernelsTest, TranslateOfALayerTooLargeForTheCachesMovesItsBytesAlike) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the ThreadSanitizer build has only the portable loops, which do not stream";
#endif
    constexpr int w = 4096, h = 4096;  // 64 MiB of RGBA8
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    // A linear congruential generator with a fixed start, so a failure repeats. Its low bits have
    // short periods, which is why the top byte is the one to use.
    std::uint32_t state = 7;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const OffsetRecord offsets[] = {{3, -2}, {-1, 5}, {0, 0}};
    for (const OffsetRecord& offset : offsets) {
        SCOPED_TRACE(::testing::Message() << offset.dx << ", " << offset.dy);
        auto source = rgba8(w, h, bytes);
        auto destination = rgba8(w, h, std::vector<std::uint8_t>(bytes.size(), 99));
        ASSERT_TRUE(
            translate(context->translateLayerPixelsPipeline, *destination, *source, offset));
        std::vector<std::uint8_t> expected(bytes.size(), 0);
        // Bytes by which a row is shifted: 3 pixels are 12 bytes, so 16384 - 12 = 16372 bytes are
        // copied. The 12 at the left, or for dx = -1 the 4 at the right, keep the zeros that
        // expected was filled with.
        const auto shift = static_cast<std::size_t>(std::abs(offset.dx)) * 4;
        for (int y = 0; y < h; ++y) {
            const int sy = y - offset.dy;
            if (sy < 0 || sy >= h)
                continue;
            const std::uint8_t* from = &bytes[static_cast<std::size_t>(sy) * rowBytes];
            std::uint8_t* to = &expected[static_cast<std::size_t>(y) * rowBytes];
            if (offset.dx >= 0)
                std::memcpy(to + shift, from, rowBytes - shift);
            else
                std::memcpy(to, from + shift, rowBytes - shift);
        }
        EXPECT_TRUE(readBytes(*destination) == expected);
    }
}

// The values are exact in half precision, so the comparison can be too. Destination (2, 2) takes
// source (1, 1), values[5] = 1; row 0 and column 0 have no source and must lose their initial 0.5.
TEST_F(TransformKernelsTest, TranslateMaskMovesTheSelection) {
    auto source = testing::makeMask(*context->device, 4, 3);
    auto values = std::vector<float>{0, 0.25f, 0.5f, 1, 1, 1, 0, 0, 0.75f, 0, 0, 1};
    std::memcpy(source->deviceData(), testing::halfBytes(values).data(), values.size() * 2);
    auto destination = testing::makeMask(*context->device, 4, 3, 0.5f);
    ASSERT_TRUE(translate(context->translateMaskPipeline, *destination, *source, {1, 1}));
    EXPECT_TRUE(testing::maskMatches(*destination, [&](std::int64_t x, std::int64_t y) {
        return x >= 1 && y >= 1 ? values[static_cast<std::size_t>((y - 1) * 4 + x - 1)] : 0.0f;
    }));
}

// Three refusals: a destination of another format, one texture as both source and destination,
// which would be read after parts of it were overwritten, and two layer formats given to the mask
// pipeline. A refusal must come before the first write, as the last check shows.
TEST_F(TransformKernelsTest, TranslateRefusesMismatchedOrSharedTextures) {
    auto layer = rgba8(4, 3, positionPixels(4, 3));
    auto grey = makeTexture(*context->device, PixelFormat::RG8Unorm, 4, 3);
    EXPECT_FALSE(translate(context->translateLayerPixelsPipeline, *grey, *layer, {1, 0}));
    EXPECT_FALSE(translate(context->translateLayerPixelsPipeline, *layer, *layer, {1, 0}));
    EXPECT_FALSE(translate(context->translateMaskPipeline, *layer, *grey, {1, 0}));
    EXPECT_EQ(readBytes(*layer), positionPixels(4, 3));
}

TEST_F(TransformKernelsTest, ExtractMaskedPixelsCopiesTheSelectedPixelsFromTheOrigin) {
    constexpr int w = 6, h = 4;
    const auto bytes = positionPixels(w, h);
    auto layer = rgba8(w, h, bytes);
    // Selected: column 3 fully, (2, 2) at one quarter; nothing else.
    std::vector<float> selection(w * h, 0.0f);
    for (int y = 0; y < h; ++y)
        selection[static_cast<std::size_t>(y * w + 3)] = 1.0f;
    // One quarter is exact in half precision. Colour and alpha are scaled alike: 21 / 4 = 5.25
    // gives 5, 7 / 4 = 1.75 gives 2 and 255 / 4 = 63.75 gives 64.
    selection[2 * w + 2] = 0.25f;
    auto mask =
        makeTexture(*context->device, PixelFormat::R16Float, w, h, testing::halfBytes(selection));
    struct Case {
        ExtractRecord origin;
        int ow, oh;
    };
    // From (2, 1) the 3x2 output has layer column 3 as its column 1, and (2, 2) at (0, 1). From
    // (-1, -1) the first row and column lie off the layer and (2, 2) is at (3, 3). From (100, 0)
    // nothing is covered, so the 99s must turn to zero.
    for (const Case& c :
         {Case{{2, 1, 2, 0}, 3, 2}, Case{{-1, -1, 2, 0}, 5, 4}, Case{{100, 0, 2, 0}, 2, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.origin.originX << ", " << c.origin.originY);
        auto output = rgba8(c.ow, c.oh, std::vector<std::uint8_t>(c.ow * c.oh * 4, 99));
        ASSERT_TRUE(context->dispatch(context->extractMaskedPixelsPipeline, *output,
                                      [&](ComputeCommandEncoder& e) {
                                          e.setTexture(layer.get(), 0);
                                          e.setTexture(mask.get(), 1);
                                          e.setTexture(output.get(), 2);
                                          e.setBytes(&c.origin, sizeof c.origin, 0);
                                      }));
        EXPECT_TRUE(pixelsMatch(readBytes(*output), c.ow, c.oh, [&](int x, int y) {
            const std::int64_t cx = c.origin.originX + x, cy = c.origin.originY + y;
            if (cx == 3 && cy >= 0 && cy < h)
                return pixelOf(bytes, w, h, cx, cy);
            if (cx == 2 && cy == 2)
                return std::vector<std::uint8_t>{5, 5, 2, 64};  // (21, 21, 7, 255) / 4, rounded
            return std::vector<std::uint8_t>{0, 0, 0, 0};
        }));
    }
}

TEST_F(TransformKernelsTest, ScaleMapsTheSourceRectangleOntoTheDestinationRectangle) {
    constexpr int w = 4, h = 4;
    // With one value in each channel, averaging inside the source still gives 200, so the first
    // check is about where the rectangle ends, not about filtering.
    const std::vector<std::uint8_t> opaque(w * h * 4, 200);
    auto source = rgba8(w, h, opaque);
    auto destination = rgba8(w, h, std::vector<std::uint8_t>(w * h * 4, 99));
    // The whole source shrunk into the 2x2 square at (1, 1): inside it the uniform colour,
    // outside it nothing.
    ASSERT_TRUE(sampled(context->scaleLayerRegionPipeline, *source, *destination,
                        ScaleRecord{0, 0, 4, 4, 1, 1, 2, 2, 2, {}}));
    EXPECT_TRUE(pixelsMatch(readBytes(*destination), w, h, [](int x, int y) {
        const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
        return inside ? std::vector<std::uint8_t>(4, 200) : std::vector<std::uint8_t>(4, 0);
    }));

    const auto bytes = positionPixels(w, h);
    auto positions = rgba8(w, h, bytes);
    ASSERT_TRUE(sampled(context->scaleLayerRegionPipeline, *positions, *destination,
                        ScaleRecord{0, 0, 4, 4, 0, 0, 4, 4, 2, {}}));
    EXPECT_EQ(readBytes(*destination), bytes);  // the identity mapping copies exactly
}

TEST_F(TransformKernelsTest, ShrinkingAveragesTheSourceInsteadOfPickingSomeOfIt) {
    // Columns alternating black and white, shrunk to a third: one tap per pixel would land
    // on single columns and come out all black or all white (aliasing); averaging over each
    // pixel's footprint gives greys of about a quarter or three quarters.
    constexpr int w = 12, h = 3;
    std::vector<std::uint8_t> stripes(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t v = (i % w) % 2 == 0 ? 0 : 255;
        for (int c = 0; c < 3; ++c)
            stripes[static_cast<std::size_t>(i * 4 + c)] = v;
        stripes[static_cast<std::size_t>(i * 4 + 3)] = 255;
    }
    auto source = rgba8(w, h, stripes);
    auto destination = rgba8(w, h);
    ASSERT_TRUE(sampled(context->scaleLayerRegionPipeline, *source, *destination,
                        ScaleRecord{0, 0, 12, 3, 0, 0, 4, 1, 2, {}}));
    const auto bytes = readBytes(*destination);
    for (int x = 0; x < 4; ++x) {
        // The bounds leave the filter's weights open. Output pixel 0 covers columns 0 to 2, black,
        // white, black, with a plain mean of 85; pixel 1 is the opposite, 170. Picking a single
        // column gives 0 or 255, both out of bounds.
        const int grey = pixelOf(bytes, w, h, x, 0)[0];
        EXPECT_GT(grey, 50) << x;
        EXPECT_LT(grey, 205) << x;
    }
}

TEST_F(TransformKernelsTest, RotateTurnsTheContentAboutTheCentre) {
    constexpr int w = 4, h = 4;
    const auto bytes = positionPixels(w, h);
    auto source = rgba8(w, h, bytes);
    auto destination = rgba8(w, h);
    // The centre (2, 2) is the corner shared by the four middle pixels. Pixel (0, 0) has its
    // centre at (-1.5, -1.5) from there; a quarter turn takes it to (1.5, -1.5), the middle of
    // pixel (3, 0). Hence the expectation below reads destination (x, y) from (y, 3 - x), and (3,
    // 0) from (0, 0).
    ASSERT_TRUE(sampled(context->rotateLayerPixelsPipeline, *source, *destination,
                        RotateRecord{2, 2, 0, 2, {}}));
    EXPECT_EQ(readBytes(*destination), bytes);
    // A quarter turn clockwise on screen (y grows downwards): the top-left pixel goes top-right.
    ASSERT_TRUE(sampled(context->rotateLayerPixelsPipeline, *source, *destination,
                        RotateRecord{2, 2, static_cast<float>(M_PI / 2), 2, {}}));
    EXPECT_TRUE(pixelsMatch(readBytes(*destination), w, h,
                            [&](int x, int y) { return pixelOf(bytes, w, h, y, 3 - x); }));
}

// The record maps destination to source: the fifth value, 1, is added to x, so (0, y) reads (1,
// y), and column 4 reads column 5, which is outside and therefore transparent.
TEST_F(TransformKernelsTest, AffineReadsTheSourceThroughTheInverseTransform) {
    constexpr int w = 5, h = 3;
    const auto bytes = positionPixels(w, h);
    auto source = rgba8(w, h, bytes);
    auto destination = rgba8(w, h);
    ASSERT_TRUE(sampled(context->affineTransformLayerPixelsPipeline, *source, *destination,
                        AffineRecord{1, 0, 0, 1, 0, 0, 2, 0}));
    EXPECT_EQ(readBytes(*destination), bytes);
    // The inverse of a move one pixel left: each pixel reads its right neighbour.
    ASSERT_TRUE(sampled(context->affineTransformLayerPixelsPipeline, *source, *destination,
                        AffineRecord{1, 0, 0, 1, 1, 0, 2, 0}));
    EXPECT_TRUE(pixelsMatch(readBytes(*destination), w, h,
                            [&](int x, int y) { return pixelOf(bytes, w, h, x + 1, y); }));
}

// One record each with a destination width of 0, a NaN source position, a NaN angle and an
// infinite offset, then a source of another format. One comparison at the end is enough because
// each refused dispatch must leave the same destination untouched.
TEST_F(TransformKernelsTest, UnusableRecordsLeaveTheDestinationUnchanged) {
    auto source = rgba8(4, 4, positionPixels(4, 4));
    const std::vector<std::uint8_t> before(64, 99);
    auto destination = rgba8(4, 4, before);
    EXPECT_FALSE(sampled(context->scaleLayerRegionPipeline, *source, *destination,
                         ScaleRecord{0, 0, 4, 4, 0, 0, 0, 4, 2, {}}));
    EXPECT_FALSE(sampled(context->scaleLayerRegionPipeline, *source, *destination,
                         ScaleRecord{0, kNaN, 4, 4, 0, 0, 4, 4, 2, {}}));
    EXPECT_FALSE(sampled(context->rotateLayerPixelsPipeline, *source, *destination,
                         RotateRecord{2, 2, kNaN, 2, {}}));
    EXPECT_FALSE(
        sampled(context->affineTransformLayerPixelsPipeline, *source, *destination,
                AffineRecord{1, 0, 0, 1, std::numeric_limits<float>::infinity(), 0, 2, 0}));
    auto grey = makeTexture(*context->device, PixelFormat::RG8Unorm, 4, 4);
    EXPECT_FALSE(sampled(context->affineTransformLayerPixelsPipeline, *grey, *destination,
                         AffineRecord{1, 0, 0, 1, 0, 0, 2, 0}));
    EXPECT_EQ(readBytes(*destination), before);
}

// The values are finite, so the record is accepted, unlike the infinite one above. Source
// positions near 3e38 fit no standard integer type, so they have to be judged out of range before
// they are turned into pixel indices.
TEST_F(TransformKernelsTest, FarAwaySourcePositionsReadAsTransparent) {
    auto source = rgba8(4, 4, std::vector<std::uint8_t>(64, 200));
    auto destination = rgba8(4, 4, std::vector<std::uint8_t>(64, 99));
    ASSERT_TRUE(sampled(context->affineTransformLayerPixelsPipeline, *source, *destination,
                        AffineRecord{1e30f, 0, 0, 1e30f, -3e38f, 3e38f, 2, 0}));
    EXPECT_EQ(readBytes(*destination), std::vector<std::uint8_t>(64, 0));
}

}  // namespace
}  // namespace velvik::gpu
