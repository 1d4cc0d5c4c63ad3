/*
 * Draws the fragment functions of the canvas view into a small offscreen target and checks the
 * resulting pixels. A test packs a view into a record, lets RenderHarness draw with a function by
 * name, and compares the pixels that changed with a set worked out on the CPU. canvasOrigin,
 * canvasSpan and texelUnder compute that placement separately, so a mistake in the view mapping
 * shows up as a mismatch. The last tests draw the functions together, to compare thread counts and
 * to feed them extreme or unusable uniforms.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "RenderTestUtil.h"
#include "gpu/CanvasRecords.h"
#include "gpu/Half.h"

namespace velvik::gpu {
namespace {

using testing::Bgra;
using testing::describeDifference;
using testing::makeTexture;
using testing::PixelSet;
using testing::RenderHarness;
using testing::viewUniforms;

constexpr Bgra kTransparent{0, 0, 0, 0};
const Rgba kOpaqueBlack{0, 0, 0, 1};

// The view mapping written out here independently of the render functions: the canvas origin
// is centred down to a whole view point, and a drawable pixel shows the document at its top-left
// corner, taken 1/256 of a pixel inwards.
constexpr double kInset = 1.0 / 256.0;

// Works in view points, hence the division by the scale factor. A canvas 7 wide at zoom 1.5 in a
// view of 40 gives (40 - 10.5) / 2 = 14.75, floored to 14. A canvas larger than the view gives a
// negative margin, which is raised to 0 so that it starts at the view's edge.
double canvasOrigin(double viewport, double canvas, double zoom, double scale) {
    return std::floor(std::max(0.0, (viewport / scale - canvas * zoom) / 2.0));
}

// The drawable pixels that show the canvas on one axis: [begin, end).
struct Span {
    std::int64_t begin, end;
};
// With the canvas of 7 at zoom 1.5 in a view of 40, first is 14 and last 24.5, so the span is [14,
// 25): pixel 24 still shows the canvas because its corner lies before 24.5. The limits clip the
// span to the drawable, so a canvas of 100 scrolled by 80 keeps only [0, 20). Raising the end to
// at least begin turns a canvas outside the view into an empty span.
Span canvasSpan(double viewport, double canvas, double offset, double zoom, double scale) {
    const double origin = canvasOrigin(viewport, canvas, zoom, scale);
    const double first = (origin - offset * zoom) * scale;  // drawable x of document 0
    const double last = first + canvas * zoom * scale;
    const auto begin = static_cast<std::int64_t>(std::max(0.0, std::ceil(first - kInset)));
    const auto end = static_cast<std::int64_t>(std::min(viewport, std::ceil(last - kInset)));
    return {begin, std::max(begin, end)};
}

// Document pixel under drawable pixel p on one axis.
std::int64_t texelUnder(std::int64_t p, double viewport, double canvas, double offset, double zoom,
                        double scale) {
    // Undoes the steps of canvasSpan: drawable to view points, minus the origin, divided by the
    // zoom, plus the scroll offset. For a canvas of 7 at zoom 1.5 in a view of 40, pixel 14 gives
    // texel 0 and pixel 24 gives 10.004 / 1.5 = 6.67, so texel 6, the last one.
    const double origin = canvasOrigin(viewport, canvas, zoom, scale);
    return static_cast<std::int64_t>(
        std::floor(((static_cast<double>(p) + kInset) / scale - origin) / zoom + offset));
}

TEST(BackgroundFragmentTest, PaintsEveryPixelOpaqueInTheBackgroundGrey) {
    RenderHarness h(23, 7);
    // Red differs from the expected grey, so a pixel the function leaves out is found by the check
    // below.
    h.clear({1, 0, 0, 1});
    BackgroundFragmentRecord record;
    record.uniforms = packViewUniforms(viewUniforms(23, 7, 4, 4, 1));
    h.draw("backgroundFragmentShader", record, nullptr, nullptr, /*blending=*/false);
    // The block's colour has alpha 0; the drawable shows it opaque.
    EXPECT_EQ(h.pixelsOtherThan({156, 148, 148, 255}), PixelSet{});
}

TEST(CheckerboardFragmentTest, CoversExactlyTheCanvasPlacement) {
    struct Case {
        const char* what;
        CanvasViewUniforms view;
    };
    // viewUniforms takes the view size, the canvas size and the zoom, then optionally the scale
    // factor and the two scroll offsets. In the second case the offset of -5 moves the canvas
    // right to columns [5, 40), while 10 moves it up so that it fills all the rows.
    const Case cases[] = {
        {"centred", viewUniforms(40, 30, 20, 10, 1)},
        {"larger than the view, scrolled", viewUniforms(40, 30, 100, 100, 1, 1, -5, 10)},
        {"scale factor 2", viewUniforms(40, 30, 4, 3, 2, 2)},
        {"fractional placement", viewUniforms(40, 30, 7, 5, 1.5)},
        {"scrolled past the left edge", viewUniforms(40, 30, 100, 10, 1, 1, 80, 0)},
    };
    for (const Case& c : cases) {
        RenderHarness h(40, 30);
        const ViewUniformsFragmentRecord record{packViewUniforms(c.view)};
        h.draw("checkerboardFragmentShader", record);
        const Span xs = canvasSpan(40, c.view.canvasWidth, c.view.viewportOffsetX, c.view.zoom,
                                   c.view.scaleFactor);
        const Span ys = canvasSpan(30, c.view.canvasHeight, c.view.viewportOffsetY, c.view.zoom,
                                   c.view.scaleFactor);
        PixelSet expected;
        for (std::int64_t y = ys.begin; y < ys.end; ++y) {
            for (std::int64_t x = xs.begin; x < xs.end; ++x) {
                expected.insert({x, y});
                const Bgra p = h.at(x, y);
                // Only the two greys are allowed here; which square gets which one is checked in
                // the next test.
                ASSERT_TRUE(p == Bgra(255, 255, 255, 255) || p == Bgra(204, 204, 204, 255))
                    << c.what << " at " << x << "," << y << ": " << p;
            }
        }
        // Comparing whole sets catches pixels drawn outside the canvas as well as gaps inside it.
        const PixelSet actual = h.pixelsOtherThan(kTransparent);
        EXPECT_EQ(actual, expected) << c.what << describeDifference(actual, expected);
    }
}

TEST(CheckerboardFragmentTest, SquaresMeasureEightPointsFromTheCanvasCorner) {
    // Canvas from drawable (10, 10), squares of 8 points = 16 drawable pixels at scale 2.
    for (const double scale : {1.0, 2.0}) {
        // Dividing the canvas size by the scale keeps its corner at drawable (10, 10) in both
        // rounds. At scale 2 the view is 40 x 30 points and the canvas 30 x 20, so the origin is
        // (5, 5) points.
        RenderHarness h(80, 60);
        const ViewUniformsFragmentRecord record{
            packViewUniforms(viewUniforms(80, 60, 60 / scale, 40 / scale, 1, scale))};
        h.draw("checkerboardFragmentShader", record);
        const auto square = static_cast<std::int64_t>(8 * scale);
        const Bgra light{255, 255, 255, 255}, dark{204, 204, 204, 255};
        EXPECT_EQ(h.at(10, 10), light) << scale;
        // The last pixel of the first square, 17 at scale 1 and 25 at scale 2; together with the
        // next checks it pins the square's size to the pixel.
        EXPECT_EQ(h.at(10 + square - 1, 10 + square - 1), light) << scale;
        EXPECT_EQ(h.at(10 + square, 10), dark) << scale;
        EXPECT_EQ(h.at(10, 10 + square), dark) << scale;
        EXPECT_EQ(h.at(10 + square, 10 + square), light) << scale;
    }
}

// A 4 x 3 picture, every texel different, opaque but for texel (3, 2).
std::vector<std::uint8_t> pictureRgba8() {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Colours are premultiplied, so the half transparent texel needs channels no greater
            // than its alpha of 128. The opaque ones follow a pattern: texel (2, 1) is red 40 +
            // 100 = 140, green 20 + 60 = 80, blue 200.
            const bool half = x == 3 && y == 2;
            const std::uint8_t a = half ? 128 : 255;
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(half ? 64 : 40 + 50 * x),
                                       static_cast<std::uint8_t>(half ? 32 : 20 + 60 * y),
                                       static_cast<std::uint8_t>(half ? 16 : 200), a});
        }
    }
    return bytes;
}

// Between 0 and 1 a half float is off by at most 1/4096, about 0.06 of an 8-bit step, so the
// values round back to the same bytes and both formats can share one expected picture.
std::vector<std::uint8_t> asHalfBytes(const std::vector<std::uint8_t>& unorm) {
    std::vector<float> values;
    for (std::uint8_t v : unorm)
        values.push_back(static_cast<float>(v) / 255.0f);
    return testing::halfBytes(values);
}

TEST(DocumentFragmentTest, ShowsTheNearestTexelWithTheVisibleChannels) {
    struct Case {
        const char* what;
        std::array<std::int32_t, 3> visibility;
        // Output red, green, blue from the texel's (r, g, b): a channel index, or -1 for 0.
        std::array<int, 3> from;
    };
    // A single visible channel is shown as grey, so its value is expected in all three outputs.
    // With two visible, the hidden one becomes 0 and the others stay in place.
    const Case cases[] = {
        {"all channels", {1, 1, 1}, {0, 1, 2}},      {"green hidden", {1, 0, 1}, {0, -1, 2}},
        {"red only, as grey", {1, 0, 0}, {0, 0, 0}}, {"blue only, as grey", {0, 0, 1}, {2, 2, 2}},
        {"none", {0, 0, 0}, {-1, -1, -1}},
    };
    const std::vector<std::uint8_t> picture = pictureRgba8();
    for (const PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
        for (const Case& c : cases) {
            RenderHarness h(40, 30);
            TexturePtr texture = format == PixelFormat::RGBA8Unorm
                                     ? makeTexture(h.device(), format, 4, 3, picture)
                                     : makeTexture(h.device(), format, 4, 3, asHalfBytes(picture));
            ASSERT_TRUE(texture);
            DocumentFragmentRecord record;
            record.uniforms = packViewUniforms(viewUniforms(40, 30, 4, 3, 2));
            record.channelVisibility = c.visibility;
            h.draw("documentFragmentShader", record, texture.get());
            // Zoom 2: the canvas is drawable [16, 24) x [12, 18), each texel 2 x 2 pixels.
            PixelSet expected;
            // The integer division by 2 has to come before the multiplication by 4, to find the
            // row first. Drawable (21, 15) gives row 1 and column 2, so texel 6 and byte offset
            // 24.
            for (std::int64_t y = 12; y < 18; ++y) {
                for (std::int64_t x = 16; x < 24; ++x) {
                    expected.insert({x, y});
                    const std::size_t t =
                        4 * static_cast<std::size_t>((y - 12) / 2 * 4 + (x - 16) / 2);
                    const auto channel = [&](int i) -> std::uint8_t {
                        return c.from[i] < 0 ? 0 : picture[t + c.from[i]];
                    };
                    // The target keeps blue first, so the channels are listed in reverse. Alpha is
                    // taken from the texel whatever the visibility.
                    const Bgra want{channel(2), channel(1), channel(0), picture[t + 3]};
                    ASSERT_EQ(h.at(x, y), want) << c.what << " format " << static_cast<int>(format)
                                                << " at " << x << "," << y;
                }
            }
            if (c.visibility != std::array<std::int32_t, 3>{0, 0, 0}) {
                EXPECT_EQ(h.pixelsOtherThan(kTransparent), expected) << c.what;
            }
        }
    }
}

TEST(DocumentFragmentTest, BlendsPremultipliedOverWhatIsDrawn) {
    RenderHarness h(40, 30);
    // The target starts opaque white, so both the blending and the untouched area outside the
    // canvas can be seen.
    h.clear({1, 1, 1, 1});
    TexturePtr texture = makeTexture(h.device(), PixelFormat::RGBA8Unorm, 4, 3, pictureRgba8());
    // channelVisibility keeps its default here, and the expected colour includes all three
    // channels.
    DocumentFragmentRecord record;
    record.uniforms = packViewUniforms(viewUniforms(40, 30, 4, 3, 2));
    // Drawable (22, 16) shows texel (3, 2), as (22 - 16) / 2 = 3 and (16 - 12) / 2 = 2. White
    // keeps 255 - 128 = 127 there, and the premultiplied colour is added without being scaled by
    // alpha again.
    h.draw("documentFragmentShader", record, texture.get());
    // Texel (3, 2): premultiplied (64, 32, 16) at alpha 128 over opaque white.
    EXPECT_EQ(h.at(22, 16), Bgra(16 + 127, 32 + 127, 64 + 127, 255));
    EXPECT_EQ(h.at(0, 0), Bgra(255, 255, 255, 255));
}

TEST(DocumentFragmentTest, SamplesNearestBelowAndAboveActualSize) {
    // Texel (x, y) holds red 10 x, green 40 y, so each drawable pixel names its texel.
    std::vector<std::uint8_t> bytes;
    // The largest values are 10 * 16 = 160 and 40 * 4 = 160, so no texel overflows its byte.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 17; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(10 * x),
                                       static_cast<std::uint8_t>(40 * y), 0, 255});
    }
    for (const double zoom : {0.5, 0.3, 1.0, 3.0}) {
        for (const double scale : {1.0, 2.0}) {
            RenderHarness h(30, 14);
            TexturePtr texture = makeTexture(h.device(), PixelFormat::RGBA8Unorm, 17, 5, bytes);
            DocumentFragmentRecord record;
            record.uniforms = packViewUniforms(viewUniforms(30, 14, 17, 5, zoom, scale, 1.25, 0.5));
            h.draw("documentFragmentShader", record, texture.get());
            const Span xs = canvasSpan(30, 17, 1.25, zoom, scale);
            const Span ys = canvasSpan(14, 5, 0.5, zoom, scale);
            for (std::int64_t y = ys.begin; y < ys.end; ++y) {
                for (std::int64_t x = xs.begin; x < xs.end; ++x) {
                    // At zoom 0.5 and scale 1, drawable columns 10 and 11 show texels 1 and 3
                    // (0.004 / 0.5 + 1.25 = 1.26, then 3.26). The texels between are skipped and
                    // not averaged, so an interpolating read would give a red that is not the
                    // expected one.
                    const auto tx = texelUnder(x, 30, 17, 1.25, zoom, scale);
                    const auto ty = texelUnder(y, 14, 5, 0.5, zoom, scale);
                    ASSERT_EQ(h.at(x, y), Bgra(0, static_cast<std::uint8_t>(40 * ty),
                                               static_cast<std::uint8_t>(10 * tx), 255))
                        << "zoom " << zoom << " scale " << scale << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(DocumentFragmentTest, DrawsNothingFromAMissingOrUnexpectedTexture) {
    RenderHarness h(20, 10);
    DocumentFragmentRecord record;
    record.uniforms = packViewUniforms(viewUniforms(20, 10, 4, 3, 2));
    TexturePtr mask = makeTexture(h.device(), PixelFormat::R16Float, 4, 3);
    h.draw("documentFragmentShader", record);
    // Neither a missing texture nor a one-channel mask may draw, so one check after both draws
    // covers them.
    h.draw("documentFragmentShader", record, mask.get());
    EXPECT_EQ(h.pixelsOtherThan(kTransparent), PixelSet{});
    // A texture smaller than the canvas is read inside its bounds only (its edge repeats).
    TexturePtr small =
        makeTexture(h.device(), PixelFormat::RGBA16Float, 1, 1, testing::halfBytes({1, 0, 0, 1}));
    // The canvas starts at drawable (6, 2), so pixel (7, 5) is document pixel (0, 1). That is
    // outside the 1 x 1 texture and must show its only texel, red.
    h.draw("documentFragmentShader", record, small.get());
    EXPECT_EQ(h.at(7, 5), Bgra(0, 0, 255, 255));
}

TEST(PixelGridFragmentTest, DrawsOnePixelLinesOnTheBordersBetweenDocumentPixels) {
    struct Case {
        const char* what;
        std::int64_t width, height;
        CanvasViewUniforms view;
        std::vector<std::int64_t> columns, rows;  // drawable lines
        Span xs, ys;                              // the canvas
    };
    // Lines belong on the borders between document pixels, not on the canvas edges. At zoom 4 a
    // canvas of 3 starts at 14, so its columns are 18 and 22, while 14 and 26 stay free. At zoom
    // 2.5 the borders at 17.5, 20 and 22.5 fall in pixels 17, 20 and 22.
    const Case cases[] = {
        {"zoom 20 at scale 2",
         100,
         100,
         viewUniforms(100, 100, 2, 2, 20, 2),
         {50},
         {50},
         {10, 90},
         {10, 90}},
        {"zoom 4", 40, 30, viewUniforms(40, 30, 3, 2, 4), {18, 22}, {15}, {14, 26}, {11, 19}},
        {"zoom 2.5",
         40,
         30,
         viewUniforms(40, 30, 4, 3, 2.5),
         {17, 20, 22},
         {13, 16},
         {15, 25},
         {11, 19}},
        {"zoom 1", 40, 30, viewUniforms(40, 30, 3, 3, 1), {19, 20}, {14, 15}, {18, 21}, {13, 16}},
    };
    for (const Case& c : cases) {
        RenderHarness h(c.width, c.height);
        // Lines are partly transparent, so an opaque black ground gives them a fixed colour to
        // compare and makes any line differ from it.
        h.clear(kOpaqueBlack);
        const ViewUniformsFragmentRecord record{packViewUniforms(c.view)};
        h.draw("pixelGridFragmentShader", record);
        PixelSet expected;
        for (std::int64_t y = c.ys.begin; y < c.ys.end; ++y) {
            for (std::int64_t x = c.xs.begin; x < c.xs.end; ++x) {
                // A pixel on both a column and a row is one entry in the set, so crossings need no
                // special case.
                const bool line = std::count(c.columns.begin(), c.columns.end(), x) > 0 ||
                                  std::count(c.rows.begin(), c.rows.end(), y) > 0;
                if (line)
                    expected.insert({x, y});
            }
        }
        const PixelSet actual = h.pixelsOtherThan({0, 0, 0, 255});
        EXPECT_EQ(actual, expected) << c.what << describeDifference(actual, expected);
        // Light grey at 35% over black.
        const auto [x, y] = *expected.begin();
        // The set comparison above looks only at places, so the first line pixel is used to check
        // the colour.
        EXPECT_EQ(h.at(x, y), Bgra(71, 71, 71, 255)) << c.what;
    }
}

// The mask of a canvas: 1.0 on the listed texels, 0 elsewhere.
TexturePtr makeMask(Device& device, std::int64_t width, std::int64_t height,
                    const std::vector<std::pair<int, int>>& selected, float value = 1.0f) {
    std::vector<float> values(static_cast<std::size_t>(width * height), 0.0f);
    for (const auto& [x, y] : selected)
        values[static_cast<std::size_t>(y * width + x)] = value;
    return makeTexture(device, PixelFormat::R16Float, width, height, testing::halfBytes(values));
}

// The right and bottom limits are not included, so block(1, 1, 3, 3) holds the four texels with x
// and y of 1 or 2.
std::vector<std::pair<int, int>> block(int left, int top, int right, int bottom) {
    std::vector<std::pair<int, int>> texels;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
            texels.push_back({x, y});
    }
    return texels;
}

PixelSet drawSelection(RenderHarness& h, const Texture& mask, const CanvasViewUniforms& view,
                       float offset) {
    // Clearing on each call lets one harness be used for several draws; without it the outline of
    // an earlier draw would be counted again.
    h.clear({0, 0, 0, 0});
    SelectionOverlayFragmentRecord record;
    record.uniforms = packViewUniforms(view);
    record.animationOffset = offset;
    h.draw("selectionOverlayFragmentShader", record, &mask);
    return h.pixelsOtherThan(kTransparent);
}

TEST(SelectionOverlayFragmentTest, OutlinesTheSelectedRegionOnItsBoundaryOnly) {
    RenderHarness h(40, 30);
    // An 8 x 6 canvas at drawable (16, 12): a 5 x 4 block and a column along the right edge.
    auto texels = block(1, 1, 6, 5);
    for (int y = 0; y < 6; ++y)
        texels.push_back({7, y});
    TexturePtr mask = makeMask(h.device(), 8, 6, texels);
    const PixelSet actual = drawSelection(h, *mask, viewUniforms(40, 30, 8, 6, 1), 0);
    // The block's texels 1 to 5 by 1 to 4, moved by (16, 12), give the rectangle [17, 22) x [13,
    // 17), of which only the rim is expected. The column is one pixel wide, so all of it is
    // boundary, and unselected column 6 keeps the two regions apart.
    PixelSet expected = testing::rectangleBorder(17, 13, 22, 17);
    for (std::int64_t y = 12; y < 18; ++y)
        expected.insert({23, y});
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    // The dashes are opaque black or white. The pattern itself is left open here, since the set
    // above does not tell the two colours apart.
    for (const auto& [x, y] : actual) {
        const Bgra p = h.at(x, y);
        EXPECT_TRUE(p == Bgra(0, 0, 0, 255) || p == Bgra(255, 255, 255, 255)) << p;
    }
}

TEST(SelectionOverlayFragmentTest, StaysOneDevicePixelWideWhenZoomedIn) {
    RenderHarness h(40, 30);
    // A 4 x 4 canvas at zoom 3 lies at drawable (14, 9); texels 1-2 cover [17, 23) x [12, 18).
    TexturePtr mask = makeMask(h.device(), 4, 4, block(1, 1, 3, 3));
    // Selected texels are 3 x 3 drawable pixels here, so an outline made of whole texels would
    // fill the square. The expected rim is 20 of its 36 pixels.
    const PixelSet actual = drawSelection(h, *mask, viewUniforms(40, 30, 4, 4, 3), 0);
    const PixelSet expected = testing::rectangleBorder(17, 12, 23, 18);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
}

TEST(SelectionOverlayFragmentTest, CountsOnlyMaskValuesAboveZero) {
    struct Case {
        const char* what;
        float value;
        bool outlined;
    };
    const Case cases[] = {
        {"one", 1.0f, true},        {"smallest half", halfToFloat(0x0001), true},
        {"partial", 0.25f, true},   {"zero", 0.0f, false},
        {"negative", -1.0f, false}, {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        RenderHarness h(12, 8);
        TexturePtr mask = makeMask(h.device(), 3, 3, {{1, 1}}, c.value);
        const PixelSet actual = drawSelection(h, *mask, viewUniforms(12, 8, 3, 3, 1), 0);
        // The 3 x 3 canvas starts at (4, 2), from 4.5 and 2.5 floored, so texel (1, 1) is drawable
        // (5, 3). A lone selected texel at zoom 1 is its own outline.
        const PixelSet expected = c.outlined ? PixelSet{{5, 3}} : PixelSet{};
        EXPECT_EQ(actual, expected) << c.what;
    }
}

TEST(SelectionOverlayFragmentTest, AnimationRepeatsEveryEightUnits) {
    RenderHarness h(64, 48);
    TexturePtr mask = makeMask(h.device(), 40, 30, block(3, 2, 35, 27));
    const CanvasViewUniforms view = viewUniforms(64, 48, 40, 30, 1);
    const auto picture = [&](float offset) {
        drawSelection(h, *mask, view, offset);
        return testing::readBytes(h.target());
    };
    // The offsets compared with this frame are multiples of 8, among them a large and a negative
    // one, so wrapping has to work in both directions. The pair 2.5 and 10.5 shows that fractions
    // survive it.
    const auto atZero = picture(0);
    EXPECT_EQ(picture(8), atZero);
    EXPECT_EQ(picture(8000), atZero);
    EXPECT_EQ(picture(-16), atZero);
    EXPECT_EQ(picture(2.5f), picture(10.5f));
    EXPECT_NE(picture(2), atZero);
    // Half a period swaps the dark and light dashes.
    const auto atFour = picture(4);
    // Steps through the pixels four bytes at a time and skips transparent ones. The dashes are
    // black or white, so the first byte is enough to show that 0 became 255 or the reverse.
    for (std::size_t i = 0; i < atZero.size(); i += 4) {
        if (atZero[i + 3] != 0) {
            ASSERT_EQ(atFour[i], 255 - atZero[i]) << "pixel " << i / 4;
        }
    }
}

TEST(CanvasFragmentsTest, SamePixelsOnOneThreadAndOnMany) {
    // Builds its own harness and textures on each call, so the two runs share nothing but the
    // process and differ only in the number of threads.
    const auto frame = [] {
        RenderHarness h(300, 200);
        const CanvasViewUniforms view = viewUniforms(300, 200, 90, 70, 2.7, 1.25, 3.5, -2);
        std::vector<float> colors, maskValues;
        for (int i = 0; i < 90 * 70; ++i) {
            const float v = static_cast<float>(i % 97) / 97.0f;
            colors.insert(colors.end(), {v * 0.5f, v, 1.0f - v, 1.0f});
            // Row plus column modulo 11 selects diagonal bands 5 texels wide with gaps of 6, which
            // spreads outline pixels over the whole canvas.
            maskValues.push_back((i / 90 + i % 90) % 11 < 5 ? 1.0f : 0.0f);
        }
        TexturePtr picture =
            makeTexture(h.device(), PixelFormat::RGBA16Float, 90, 70, testing::halfBytes(colors));
        TexturePtr mask =
            makeTexture(h.device(), PixelFormat::R16Float, 90, 70, testing::halfBytes(maskValues));
        // The background comes first and without blending, so it replaces what is in the target;
        // the later layers blend over it. Changing this order would change the frame.
        BackgroundFragmentRecord background{packViewUniforms(view)};
        h.draw("backgroundFragmentShader", background, nullptr, nullptr, false);
        h.draw("checkerboardFragmentShader", ViewUniformsFragmentRecord{packViewUniforms(view)});
        h.draw("documentFragmentShader", DocumentFragmentRecord{packViewUniforms(view), {1, 0, 1}},
               picture.get());
        h.draw("pixelGridFragmentShader", ViewUniformsFragmentRecord{packViewUniforms(view)});
        h.draw("selectionOverlayFragmentShader",
               SelectionOverlayFragmentRecord{packViewUniforms(view), 5.25f}, mask.get());
        return testing::readBytes(h.target());
    };
    std::vector<std::uint8_t> single;
    {
        // The limit lasts as long as this object, so the inner block ends it before the second
        // frame is drawn. Without that block both frames would run on one thread and the
        // comparison would show nothing.
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        single = frame();
    }
    EXPECT_EQ(frame(), single);
}

TEST(CanvasFragmentsTest, UnusableUniformsOrBlocksDrawNothingAndNeverFault) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The fields are view width and height, canvas width and height, the two offsets, zoom and
    // scale factor. Each entry spoils one of the last four and leaves ordinary values in the rest.
    const PackedViewUniforms cases[] = {
        {40, 30, 8, 6, 0, 0, 0, 1},       // zoom 0
        {40, 30, 8, 6, 0, 0, -2, 1},      // negative zoom
        {40, 30, 8, 6, 0, 0, 1, 0},       // scale factor 0
        {40, 30, 8, 6, 0, 0, kNaN, 1},    // NaN zoom
        {40, 30, 8, 6, kInf, 0, 1, 1},    // infinite offset
        {40, 30, 8, 6, 0, 0, 1e-30f, 1},  // vanishing zoom
        {40, 30, 8, 6, 0, 0, 1, 1e-20f},  // vanishing scale factor
    };
    const char* functions[] = {"checkerboardFragmentShader", "documentFragmentShader",
                               "pixelGridFragmentShader", "selectionOverlayFragmentShader"};
    // The target is not cleared between the draws, so a pixel left by any of them remains until
    // the single check at the end.
    RenderHarness h(40, 30);
    TexturePtr picture = makeTexture(h.device(), PixelFormat::RGBA8Unorm, 8, 6,
                                     std::vector<std::uint8_t>(8 * 6 * 4, 255));
    // The mask is fully selected and the picture fully opaque, so an empty target must be due to
    // the uniforms and not to empty input.
    TexturePtr mask = makeMask(h.device(), 8, 6, block(0, 0, 8, 6));
    for (const PackedViewUniforms& uniforms : cases) {
        for (const char* function : functions) {
            const bool usesMask = std::string_view(function) == "selectionOverlayFragmentShader";
            // One record type can serve all four functions because it begins with the uniforms
            // that they all read.
            SelectionOverlayFragmentRecord record{uniforms};  // 48 bytes, the longest block here
            h.draw(function, record, usesMask ? mask.get() : picture.get());
        }
    }
    // A block shorter than the function's reads as zeros: zoom 0, nothing to draw.
    const float shortBlock[4] = {40, 30, 8, 6};
    // The 16 bytes end after the canvas size, so the offsets, the zoom and the scale factor are
    // the fields that are cut off.
    h.drawBytes("documentFragmentShader", shortBlock, sizeof shortBlock, picture.get());
    EXPECT_EQ(h.pixelsOtherThan(kTransparent), PixelSet{});

    // Extreme but usable values still draw without faults.
    const PackedViewUniforms extreme[] = {
        {40, 30, 1e30f, 1e30f, 0, 0, 1, 1},
        {40, 30, 8, 6, -1e30f, 1e30f, 1e30f, 1},
        {40, 30, 8, 6, 0, 0, 1e-6f, 1},
        {40, 30, 1e30f, 1e30f, 1e29f, -1e29f, 1, 1},
    };
    // No pixels are compared for these values; the test passes if all the draws return, which
    // covers coordinates far beyond the range of integer pixel positions.
    for (const PackedViewUniforms& uniforms : extreme) {
        for (const char* function : functions) {
            const bool usesMask = std::string_view(function) == "selectionOverlayFragmentShader";
            SelectionOverlayFragmentRecord record{uniforms};
            h.draw(function, record, usesMask ? mask.get() : picture.get());
        }
    }
}

}  // namespace
}  // namespace velvik::gpu
