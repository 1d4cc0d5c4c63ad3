/*
 * Runs the invert and levels kernels on small textures and compares the pixels read back
 * afterwards. Some tests work out the expected colour by hand, while others send the same pixels
 * down two paths (bytes or floats, in place or from a source, whole layer or single rows) and
 * demand identical bytes. Pixels are premultiplied throughout, so expectations scale with alpha.
 * Invert goes through the context's own call; levels is dispatched with a record and bindings that
 * the fixtures set up, each fixture building on the one before. Refused input has to leave the
 * layer as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "FastLoopTestSupport.h"
#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu {
namespace {

using testing::makeFilledMask;
using testing::makeFilledTexture;
using testing::makeMask;
using testing::makeTexture;
using testing::readBytes;
using testing::readFloats;

using Bytes = std::vector<std::uint8_t>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 17 x 3 RGBA8 pixels of assorted premultiplied values (colour never above alpha).
Bytes assortedRgba8() {
    // Alpha runs from 40 to 40 + 50 * 4 = 240, so it neither wraps nor reaches 0 or 255. Pixel 2,
    // for example, is 24, 16, 46 with alpha 48.
    Bytes bytes;
    for (int i = 0; i < 17 * 3; ++i) {
        const auto a = std::uint8_t(40 + i * 4);
        // The first channel steps through 0, 1/4, 1/2, 3/4 and all of alpha, so both ends of the
        // premultiplied range occur. The product is an int and cannot overflow a byte before the
        // division.
        bytes.insert(bytes.end(), {std::uint8_t(a * (i % 5) / 4), std::uint8_t(a / 3),
                                   std::uint8_t(a - (i % 7)), a});
    }
    return bytes;
}

// A selection of 17 x 3: row 0 unselected, row 1 selected, row 2 half selected.
std::vector<float> rowsSelection() {
    // Values go row by row, 17 to a row, in the order the mask stores its pixels, so a pixel's row
    // is its index divided by 17.
    std::vector<float> values;
    for (float v : {0.0f, 1.0f, 0.5f})
        values.insert(values.end(), 17, v);
    return values;
}

// GoogleTest builds a new fixture object for each test, so no test sees textures or pipeline state
// left by another.
class ColorKernelsTest : public ::testing::Test {
protected:
    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    // Bound from context, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    Device& device = *context->device;
};

// ---- invert ----

TEST_F(ColorKernelsTest, InvertKeepsAlphaAndInvertsTheUnpremultipliedColour) {
    // Inverting the unpremultiplied colour c / a and multiplying by a again gives a - c, so the
    // expected byte needs no division. Pixel 2 goes from 24, 16, 46 to 24, 32, 2 and keeps alpha
    // 48.
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    const Bytes before = readBytes(*layer);
    context->invertColors(*layer, ColorMode::rgb8, nullptr);
    const Bytes after = readBytes(*layer);
    for (std::size_t i = 0; i < after.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(after[i + c], before[i + 3] - before[i + c]);
        EXPECT_EQ(after[i + 3], before[i + 3]);
    }
    // Exact because a - (a - c) is c again in whole bytes; a rounding error in either pass would
    // show here.
    context->invertColors(*layer, ColorMode::rgb8, nullptr);
    EXPECT_EQ(readBytes(*layer), before) << "inverting twice restores the layer";
}

// The three rows cover a selection of 0, 1 and 0.5, in that order. Unselected and fully selected
// rows have to match to the byte; only the blended row gets a tolerance.
TEST_F(ColorKernelsTest, InvertWithSelectionChangesOnlySelectedPixels) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    auto selection = makeMask(device, 17, 3, rowsSelection());
    const Bytes before = readBytes(*layer);
    context->invertColors(*layer, ColorMode::rgb8, selection.get());
    const Bytes after = readBytes(*layer);
    for (std::size_t i = 0; i < after.size(); i += 4) {
        const std::size_t row = i / 4 / 17;
        for (int c = 0; c < 3; ++c) {
            const int inverted = before[i + 3] - before[i + c];
            // The half selected row expects the mean of old and inverted colour, which is half of
            // alpha whatever the colour. In its first pixel alpha is 176, so 58 inverts to 118 and
            // the mean is 88. The tolerance of one byte allows for how the blend rounds.
            const int expected = row == 0   ? before[i + c]
                                 : row == 1 ? inverted
                                            : (before[i + c] + inverted + 1) / 2;
            EXPECT_NEAR(after[i + c], expected, row == 2 ? 1 : 0) << "byte " << i + c;
        }
        EXPECT_EQ(after[i + 3], before[i + 3]);
    }
}

// 8-bit layers without a selection are inverted on their bytes; with a full selection they
// take the float path. Both must store the same bytes.
TEST_F(ColorKernelsTest, InvertByteAndFloatPathsAgree) {
    // Alpha is the fourth byte in both formats and the three colours are treated alike, so one set
    // of source bytes serves for either order.
    for (PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm}) {
        auto whole = makeTexture(device, format, 17, 3, assortedRgba8());
        auto selected = makeTexture(device, format, 17, 3, assortedRgba8());
        auto everything = makeFilledMask(device, 17, 3, 1.0f);
        context->invertColors(*whole, ColorMode::rgb8, nullptr);
        context->invertColors(*selected, ColorMode::rgb8, everything.get());
        EXPECT_EQ(readBytes(*whole), readBytes(*selected));
        // Without this, two paths that both left the layer alone would agree and pass.
        EXPECT_NE(readBytes(*whole), assortedRgba8());
    }
}

TEST_F(ColorKernelsTest, InvertOfGreyLayersInvertsGreyOnly) {
    for (auto [format, mode] : {std::pair{PixelFormat::RG8Unorm, ColorMode::grayscale8},
                                std::pair{PixelFormat::RG16Unorm, ColorMode::grayscale16}}) {
        // Grey 0.3 at alpha 0.8: premultiplied 0.24, inverted 0.8 - 0.24 = 0.56.
        auto layer = makeFilledTexture(device, format, 5, 2, {0.24f, 0.8f, 0, 0});
        context->invertColors(*layer, mode, nullptr);
        const auto values = readFloats(*layer);
        // One step of an 8-bit channel is the tolerance, as neither 0.24 nor 0.8 is a whole number
        // of steps there.
        EXPECT_NEAR(values[0], 0.56f, 1.0f / 255);
        EXPECT_NEAR(values[1], 0.8f, 1.0f / 255);
    }
}

TEST_F(ColorKernelsTest, InvertOfHalfFloatLayer) {
    auto layer =
        makeFilledTexture(device, PixelFormat::RGBA16Float, 17, 2, {0.25f, 0.5f, 0, 0.75f});
    context->invertColors(*layer, ColorMode::rgb16, nullptr);
    const auto values = readFloats(*layer);
    // The inputs and the results (0.75 - 0.25 = 0.5, 0.75 - 0.5 = 0.25, 0.75 - 0 = 0.75) are all
    // exact as half floats, so equality is tested without a tolerance.
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_EQ(values[1], 0.25f);
    EXPECT_EQ(values[2], 0.75f);
    EXPECT_EQ(values[3], 0.75f);
}

TEST_F(ColorKernelsTest, InvertRejectsASelectionOfAnotherSize) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    // One pixel narrower than the layer. The call's outcome is seen only through the layer, whose
    // bytes have to stay the same.
    auto selection = makeFilledMask(device, 16, 3, 1.0f);
    const Bytes before = readBytes(*layer);
    context->invertColors(*layer, ColorMode::rgb8, selection.get());
    EXPECT_EQ(readBytes(*layer), before);
}

// ---- levels ----

class LevelsTest : public ColorKernelsTest {
protected:
    // Adjusts the layer in place: layer at texture 0, selection at texture 1, record at buffer 0.
    // The result is that of the dispatch, false when the arguments are refused, so callers assert
    // it before they look at pixels.
    bool levels(Texture& layer, Texture* selection, float black, float white, float gamma,
                ColorMode mode = ColorMode::rgb8) {
        LevelsRecord record;
        record.colorMode = static_cast<std::uint32_t>(mode);
        // The flag and the binding at texture 1 are set from the same pointer, so they agree; a
        // flag without a texture is refused, as a test at the end shows.
        record.selectionFlag = selection != nullptr ? 1 : 0;
        record.blackPoint = black;
        record.whitePoint = white;
        record.gamma = gamma;
        return context->dispatch(context->levelsPipeline, layer, [&](ComputeCommandEncoder& e) {
            e.setTexture(&layer, 0);
            if (selection != nullptr)
                e.setTexture(selection, 1);
            e.setBytes(&record, sizeof record, 0);
        });
    }

    // An opaque RGBA16F row holding the given grey values.
    TexturePtr greyRow(const std::vector<float>& values) {
        // With alpha 1 the premultiplied and the plain colour are the same, so a test can state
        // its inputs and results directly as greys.
        std::vector<float> channels;
        for (float v : values)
            channels.insert(channels.end(), {v, v, v, 1.0f});
        return testing::makeFloatTexture(device, PixelFormat::RGBA16Float,
                                         static_cast<std::int64_t>(values.size()), 1, channels);
    }

    // Checks as many pixels as there are expected values. Colours may be off by 1e-3, about two
    // half-float steps just below 1, but alpha has to be exactly 1.
    void expectGreys(const Texture& texture, const std::vector<float>& expected) {
        const auto values = readFloats(texture);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(values[4 * i + c], expected[i], 1e-3f) << "pixel " << i;
            EXPECT_EQ(values[4 * i + 3], 1.0f);
        }
    }
};

// Black 0, white 1 and gamma 1 map each colour to itself. The bytes have to survive exactly, also
// at low alphas, where dividing by alpha and multiplying back could otherwise lose a step.
TEST_F(LevelsTest, NeutralSettingsLeaveEveryByte) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    const Bytes before = readBytes(*layer);
    ASSERT_TRUE(levels(*layer, nullptr, 0, 1, 1));
    EXPECT_EQ(readBytes(*layer), before);
}

TEST_F(LevelsTest, MapsBlackAndWhitePointsAndAppliesGamma) {
    struct Case {
        float black, white, gamma;
        std::vector<float> in, out;
    };
    // Expected values follow clamp((v - black) / (white - black)) raised to 1 / gamma. In the
    // first case 0.5 gives 0.3 / 0.6 = 0.5, while 0.1 and 0.9 fall outside the points and end at 0
    // and 1. In the second, gamma 2 is a square root: 0.5625 gives 0.75.
    const Case cases[] = {
        {0.2f, 0.8f, 1, {0.1f, 0.2f, 0.5f, 0.8f, 0.9f}, {0, 0, 0.5f, 1, 1}},
        {0, 1, 2, {0, 0.25f, 0.5625f, 1}, {0, 0.5f, 0.75f, 1}},
        {0, 1, 0.5f, {0.5f, 0.25f}, {0.25f, 0.0625f}},
        {10.0f / 255,
         200.0f / 255,
         1.5f,
         {0.5f},
         {std::pow((0.5f - 10.0f / 255) / (190.0f / 255), 1 / 1.5f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.black << " " << c.white << " " << c.gamma);
        auto layer = greyRow(c.in);
        ASSERT_TRUE(levels(*layer, nullptr, c.black, c.white, c.gamma, ColorMode::rgb16));
        expectGreys(*layer, c.out);
    }
}

TEST_F(LevelsTest, WorksOnTheUnpremultipliedColour) {
    // Unpremultiplied 0.25 at alpha 0.5, gamma 2: 0.5, premultiplied 0.25.
    auto layer =
        makeFilledTexture(device, PixelFormat::RGBA16Float, 3, 1, {0.125f, 0.125f, 0, 0.5f});
    ASSERT_TRUE(levels(*layer, nullptr, 0, 1, 2, ColorMode::rgb16));
    const auto values = readFloats(*layer);
    // Taking the root of the premultiplied 0.125 directly would give about 0.354, well outside the
    // tolerance.
    EXPECT_NEAR(values[0], 0.25f, 1e-3f);
    EXPECT_NEAR(values[1], 0.25f, 1e-3f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], 0.5f);
}

TEST_F(LevelsTest, GuardsDegenerateParameters) {
    struct Case {
        const char* name;
        float black, white, gamma;
        std::vector<float> out;  // for inputs 0.25, 0.5, 0.75
    };
    // With white at or below black there is no range to divide by, so the result is a threshold at
    // black: values above it become 1, the rest 0. An input equal to black gives 0, as 0.5 does in
    // the first case. In the second, 0.5 lies between white 0.4 and black 0.6 and still gives 0,
    // which shows that black is the limit and not white.
    const Case cases[] = {
        {"white equal to black thresholds", 0.5f, 0.5f, 1, {0, 0, 1}},
        {"white below black thresholds at black", 0.6f, 0.4f, 1, {0, 0, 1}},
        {"NaN black counts as 0", kNaN, 1, 1, {0.25f, 0.5f, 0.75f}},
        {"NaN white counts as 1", 0, kNaN, 1, {0.25f, 0.5f, 0.75f}},
        {"NaN gamma counts as 1", 0, 1, kNaN, {0.25f, 0.5f, 0.75f}},
        {"zero gamma counts as 1", 0, 1, 0, {0.25f, 0.5f, 0.75f}},
        {"infinite white clamps to 1",
         0,
         std::numeric_limits<float>::infinity(),
         1,
         {0.25f, 0.5f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = greyRow({0.25f, 0.5f, 0.75f});
        ASSERT_TRUE(levels(*layer, nullptr, c.black, c.white, c.gamma, ColorMode::rgb16));
        expectGreys(*layer, c.out);
    }
}

TEST_F(LevelsTest, WithSelectionChangesOnlySelectedPixels) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    auto selection = makeMask(device, 17, 3, rowsSelection());
    const Bytes before = readBytes(*layer);
    ASSERT_TRUE(levels(*layer, selection.get(), 0.5f, 1, 1));
    const Bytes after = readBytes(*layer);
    // The first 17 * 4 = 68 bytes are the unselected row and have to be untouched. The comparison
    // after it asks only that something changed in the other two rows; exact values are left to
    // other tests.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 17 * 4, before.begin()));
    EXPECT_NE(Bytes(after.begin() + 17 * 4, after.end()),
              Bytes(before.begin() + 17 * 4, before.end()));
}

TEST_F(LevelsTest, GreyLayersAdjustGreyAndKeepAlpha) {
    // Grey 0.5 at alpha 0.8 through black 0.25: (0.5 - 0.25) / 0.75 = 1/3, times 0.8.
    auto layer = makeFilledTexture(device, PixelFormat::RG16Unorm, 4, 2, {0.4f, 0.8f, 0, 0});
    ASSERT_TRUE(levels(*layer, nullptr, 0.25f, 1, 1, ColorMode::grayscale16));
    const auto values = readFloats(*layer);
    // A 16-bit step is about 1.5e-5, so this tolerance is several steps wide, yet far tighter than
    // the 8-bit grey test needs.
    EXPECT_NEAR(values[0], 0.8f / 3, 1e-4f);
    EXPECT_NEAR(values[1], 0.8f, 1e-4f);
}

// Layers large enough for the kernel to look opaque pixels up in its table, of assorted
// pixels (opaque and not, awkward half values among them).
class LevelsFromSourceTest : public LevelsTest {
protected:
    // 48 * 40 = 1920 pixels as a whole, against 48 in one row; the table test below relies on this
    // difference in size.
    static constexpr std::int64_t kWidth = 48, kHeight = 40;

    // Makes the pixels as one long row, which the textures then read as kHeight rows of kWidth.
    // The copy only changes the element type to the one makeTexture takes.
    Bytes assorted(PixelFormat format, std::uint32_t seed) {
        const testing::Row row = testing::colorRow(format, kWidth * kHeight, seed);
        Bytes bytes(row.size());
        std::memcpy(bytes.data(), row.data(), row.size());
        return bytes;
    }

    // Chooses the binding of the source: a buffer at buffer index 1 or a texture at texture index
    // 2. The kernel refuses both together, so a dispatch sets one of them.
    enum class SourceKind { buffer, texture };

    // The kernel over a zeroed layer, reading from a buffer or a texture holding source.
    bool levelsFromSource(Texture& layer, const Bytes& source, Texture* selection, float black,
                          float white, float gamma, ColorMode mode,
                          SourceKind kind = SourceKind::buffer) {
        // Buffer and texture are both filled with the source, whichever kind is asked for; only
        // the one chosen below gets bound.
        BufferPtr buffer = device.makeBuffer(source.size());
        std::memcpy(buffer->contents(), source.data(), source.size());
        const TexturePtr texture =
            makeTexture(device, layer.pixelFormat(), layer.width(), layer.height(), source);
        // Filled by position, so the order has to follow the record's fields: mode, selection
        // flag, black, white, gamma, and a last field left at 0.
        LevelsRecord record{static_cast<std::uint32_t>(rawValue(mode)),
                            selection != nullptr ? 1u : 0u,
                            black,
                            white,
                            gamma,
                            0};
        return context->dispatch(context->levelsPipeline, layer, [&](ComputeCommandEncoder& e) {
            e.setTexture(&layer, 0);
            if (selection != nullptr)
                e.setTexture(selection, 1);
            e.setBytes(&record, sizeof record, 0);
            if (kind == SourceKind::texture)
                e.setTexture(texture.get(), 2);
            else
                e.setBuffer(buffer.get(), 0, 1);
        });
    }
};

TEST_F(LevelsFromSourceTest, WritesWhatTheInPlacePassLeaves) {
    struct Case {
        float black, white, gamma;
    };
    // In turn: levels with a power, levels without one, neutral settings, and a threshold with an
    // extreme gamma. The neutral case matters most from a source: in place nothing has to change,
    // but here every pixel still has to be written.
    const Case cases[] = {{0.05f, 0.95f, 1.3f}, {0.1f, 0.8f, 1}, {0, 1, 1}, {0.5f, 0.5f, 0.01f}};
    std::vector<float> selectionValues;
    // Rows repeat 0, 1, 0.5. Unselected rows have to come out as the source's pixels, not as what
    // the layer held before.
    for (std::int64_t y = 0; y < kHeight; ++y)
        selectionValues.insert(selectionValues.end(), kWidth, std::vector{0.0f, 1.0f, 0.5f}[y % 3]);
    auto selection = makeMask(device, kWidth, kHeight, selectionValues);
    std::uint32_t seed = 40;
    for (const auto& [format, mode] : {std::pair{PixelFormat::RGBA8Unorm, ColorMode::rgb8},
                                       std::pair{PixelFormat::RGBA16Float, ColorMode::rgb16}}) {
        for (const Case& c : cases) {
            // The cast gives both list elements the type Texture*; a bare nullptr beside it would
            // leave the list without a common type to deduce.
            for (Texture* mask : {static_cast<Texture*>(nullptr), selection.get()}) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << static_cast<int>(format) << ", " << c.black << " "
                             << c.white << " " << c.gamma << ", selection " << (mask != nullptr));
                const Bytes source = assorted(format, ++seed);
                auto inPlace = makeTexture(device, format, kWidth, kHeight, source);
                ASSERT_TRUE(levels(*inPlace, mask, c.black, c.white, c.gamma, mode));
                for (const SourceKind kind : {SourceKind::buffer, SourceKind::texture}) {
                    // The fill is unrelated to the source, so a pixel that the kernel skips, or
                    // blends with the layer's old content, shows up as a difference.
                    auto layer =
                        makeTexture(device, format, kWidth, kHeight, Bytes(source.size(), 0xa5));
                    ASSERT_TRUE(levelsFromSource(*layer, source, mask, c.black, c.white, c.gamma,
                                                 mode, kind));
                    EXPECT_EQ(readBytes(*layer), readBytes(*inPlace))
                        << (kind == SourceKind::texture ? "from a texture" : "from a buffer");
                }
            }
        }
    }
}

// A large layer goes through the table, a row alone (too small to repay it) straight through
// the loop: the bytes are the same.
TEST_F(LevelsFromSourceTest, TableAndLoopGiveTheSameBytes) {
    std::uint32_t seed = 60;
    for (const auto& [format, mode] : {std::pair{PixelFormat::RGBA8Unorm, ColorMode::rgb8},
                                       std::pair{PixelFormat::RGBA16Float, ColorMode::rgb16}}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes source = assorted(format, ++seed);
        auto whole = makeTexture(device, format, kWidth, kHeight, source);
        ASSERT_TRUE(levels(*whole, nullptr, 0.05f, 0.9f, 1.7f, mode));
        const Bytes wholeBytes = readBytes(*whole);
        // 48 * 4 = 192 bytes for RGBA8 and twice that for half floats, taken from the source so
        // that one loop serves both formats.
        const std::size_t rowBytes = source.size() / kHeight;
        for (std::int64_t y = 0; y < kHeight; ++y) {
            const auto first = source.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
            auto row = makeTexture(device, format, kWidth, 1,
                                   Bytes(first, first + static_cast<std::ptrdiff_t>(rowBytes)));
            // The settings have to equal those of the whole layer above, or the rows would differ
            // for a reason other than the path taken.
            ASSERT_TRUE(levels(*row, nullptr, 0.05f, 0.9f, 1.7f, mode));
            const auto expected = wholeBytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
            ASSERT_TRUE(std::equal(expected, expected + static_cast<std::ptrdiff_t>(rowBytes),
                                   readBytes(*row).begin()))
                << "row " << y;
        }
    }
}

// A layer large enough, and of alphas enough, for its ranges to share one table of 8-bit
// levels built before them (prepareLevelsAdjust), in place and from a source: the bytes are
// those of each row adjusted alone, which builds its own rows.
TEST_F(LevelsFromSourceTest, ASharedTableGivesTheBytesOfRowsAlone) {
    // 256 * 256 = 65536 pixels, the same side as the large cases in the setup test below, which
    // expect a shared table wherever there are loops to build it.
    constexpr std::int64_t kSide = 256;
    const Bytes source = [] {
        const testing::Row row = testing::colorRow(PixelFormat::RGBA8Unorm, kSide * kSide, 80);
        Bytes bytes(row.size());
        std::memcpy(bytes.data(), row.data(), row.size());
        return bytes;
    }();
    const std::size_t rowBytes = 4 * kSide;
    // One gamma that needs the power and one that does not, as the two use different loops and
    // tables.
    for (const float gamma : {1.3f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "gamma " << gamma);
        auto whole = makeTexture(device, PixelFormat::RGBA8Unorm, kSide, kSide, source);
        ASSERT_TRUE(levels(*whole, nullptr, 0.05f, 0.9f, gamma));
        auto fromSource =
            makeTexture(device, PixelFormat::RGBA8Unorm, kSide, kSide, Bytes(source.size(), 0xa5));
        ASSERT_TRUE(
            levelsFromSource(*fromSource, source, nullptr, 0.05f, 0.9f, gamma, ColorMode::rgb8));
        const Bytes wholeBytes = readBytes(*whole);
        // Once the result from a source equals the one in place, comparing the single rows with
        // wholeBytes covers both.
        ASSERT_EQ(readBytes(*fromSource), wholeBytes);
        for (std::int64_t y = 0; y < kSide; ++y) {
            const auto first = source.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
            auto row = makeTexture(device, PixelFormat::RGBA8Unorm, kSide, 1,
                                   Bytes(first, first + static_cast<std::ptrdiff_t>(rowBytes)));
            ASSERT_TRUE(levels(*row, nullptr, 0.05f, 0.9f, gamma));
            const auto expected = wholeBytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
            ASSERT_TRUE(std::equal(expected, expected + static_cast<std::ptrdiff_t>(rowBytes),
                                   readBytes(*row).begin()))
                << "row " << y;
        }
    }
}

// The setup shares a table only where the ranges use one and building it pays: an RGBA8 layer,
// large, of many alphas, without a selection, with settings that change something.
TEST_F(LevelsTest, TheSetupSharesATableOnlyWhereItPays) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::int64_t side;
        bool opaque, selected;
        float black, white, gamma;
        bool shared;
    };
    // Each case without a table differs from the first in one respect (size, opacity, selection,
    // settings or format), so a failure names the condition that was missed.
    const Case cases[] = {
        {"large, many alphas", PixelFormat::RGBA8Unorm, 256, false, false, 0.05f, 0.9f, 1.3f, true},
        {"without the power", PixelFormat::RGBA8Unorm, 256, false, false, 0.05f, 0.9f, 1, true},
        {"small", PixelFormat::RGBA8Unorm, 64, false, false, 0.05f, 0.9f, 1.3f, false},
        {"opaque", PixelFormat::RGBA8Unorm, 256, true, false, 0.05f, 0.9f, 1.3f, false},
        {"selected", PixelFormat::RGBA8Unorm, 256, false, true, 0.05f, 0.9f, 1.3f, false},
        {"neutral", PixelFormat::RGBA8Unorm, 256, false, false, 0, 1, 1, false},
        {"half floats", PixelFormat::RGBA16Float, 256, false, false, 0.05f, 0.9f, 1.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Row pixels =
            testing::colorRow(c.format, static_cast<std::size_t>(c.side * c.side), 90);
        if (c.opaque) {
            // Starts at byte 3 and steps by 4 to reach only alphas, which holds for pixels of four
            // bytes; the one opaque case is RGBA8.
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = std::byte{255};
        }
        Bytes bytes(pixels.size());
        std::memcpy(bytes.data(), pixels.data(), pixels.size());
        auto layer = makeTexture(device, c.format, c.side, c.side, bytes);
        auto selection = makeFilledMask(device, c.side, c.side, 1.0f);
        LevelsRecord record;
        record.colorMode = static_cast<std::uint32_t>(
            c.format == PixelFormat::RGBA8Unorm ? ColorMode::rgb8 : ColorMode::rgb16);
        record.selectionFlag = c.selected ? 1 : 0;
        record.blackPoint = c.black;
        record.whitePoint = c.white;
        record.gamma = c.gamma;
        // The arguments are put together by hand, as validation and setup are called here directly
        // and the kernel itself never runs.
        KernelArgs args;
        // The selection is bound in all cases, also where selected is false. The large cases still
        // expect a table, so it is the record's flag that decides and not the binding.
        args.textures = {layer.get(), selection.get()};
        std::memcpy(args.buffers[0].inlineBytes.data(), &record, sizeof record);
        args.buffers[0].inlineLength = sizeof record;
        args.grid = {static_cast<std::uint32_t>(c.side), static_cast<std::uint32_t>(c.side)};
        // Comes before the setup and stops the test on failure, so prepareLevelsAdjust is called
        // only with arguments that passed validation.
        ASSERT_TRUE(kernels::validateLevelsAdjust(args));
        // Null where there is no loop to fill a table for this format and gamma. No table is
        // expected then, which lets the test pass on a CPU without the fast loops.
        const bool tableLoops = kernels::levelsTableRows(c.format, c.gamma != 1.0f) != nullptr;
        EXPECT_EQ(kernels::prepareLevelsAdjust(args) != nullptr, c.shared && tableLoops);
    }
}

TEST_F(LevelsFromSourceTest, RejectsASourceThatIsNotTheLayersBytes) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    const Bytes before = readBytes(*layer);
    // Black 0.5 would darken these pixels, so a dispatch that ran in spite of a bad source would
    // be seen in the final comparison.
    LevelsRecord record{2, 0, 0.5f, 1, 1, 0};
    // 203 bytes for a layer of 17 * 3 * 4 = 204: the smallest possible shortfall, which catches a
    // size check that is off by one.
    BufferPtr shortBuffer = device.makeBuffer(before.size() - 1);
    EXPECT_FALSE(context->dispatch(context->levelsPipeline, *layer, [&](ComputeCommandEncoder& e) {
        e.setTexture(layer.get(), 0);
        e.setBytes(&record, sizeof record, 0);
        e.setBuffer(shortBuffer.get(), 0, 1);
    }));
    EXPECT_FALSE(context->dispatch(context->levelsPipeline, *layer, [&](ComputeCommandEncoder& e) {
        e.setTexture(layer.get(), 0);
        e.setBytes(&record, sizeof record, 0);
        // Inline bytes at the same index go through the same demand, and 64 of them are too few
        // for the layer.
        e.setBytes(before.data(), 64, 1);
    }));
    // A source texture must be another texture of the layer's size and format, and alone.
    const BufferPtr wholeBuffer = device.makeBuffer(before.size());
    // Each entry breaks one rule: a row too many, another format, the layer itself as its own
    // source, and last a texture that would do, refused only because a buffer is bound beside it.
    const TexturePtr sources[] = {
        makeTexture(device, PixelFormat::RGBA8Unorm, 17, 4),
        makeTexture(device, PixelFormat::RGBA16Float, 17, 3),
        layer,
        makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3),
    };
    for (const TexturePtr& source : sources) {
        // Compares pointers, so only the last entry gets the buffer. That buffer has the full
        // size, which leaves the double binding as the only reason to refuse.
        const bool withBuffer = source == sources[3];
        EXPECT_FALSE(
            context->dispatch(context->levelsPipeline, *layer, [&](ComputeCommandEncoder& e) {
                e.setTexture(layer.get(), 0);
                e.setBytes(&record, sizeof record, 0);
                e.setTexture(source.get(), 2);
                if (withBuffer)
                    e.setBuffer(wholeBuffer.get(), 0, 1);
            }));
    }
    // One check at the end covers all the refusals above, since any of them that wrote to the
    // layer would leave its mark.
    EXPECT_EQ(readBytes(*layer), before);
}

TEST_F(LevelsTest, RejectsAFlagWithoutASelection) {
    auto layer = makeTexture(device, PixelFormat::RGBA8Unorm, 17, 3, assortedRgba8());
    const Bytes before = readBytes(*layer);
    // Fields not set here keep the record's defaults. The flag promises a selection, but nothing
    // is bound at texture 1, so the dispatch has to return false.
    LevelsRecord record;
    record.selectionFlag = 1;
    record.colorMode = 2;
    // Moves the black point off neutral so that a pass that ran anyway would change the layer's
    // bytes.
    record.blackPoint = 0.5f;
    EXPECT_FALSE(context->dispatch(context->levelsPipeline, *layer, [&](ComputeCommandEncoder& e) {
        e.setTexture(layer.get(), 0);
        e.setBytes(&record, sizeof record, 0);
    }));
    EXPECT_EQ(readBytes(*layer), before);
}

}  // namespace
}  // namespace velvik::gpu
