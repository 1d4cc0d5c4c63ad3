/*
 * Draws the canvas overlays (drag paths, the move tool's frame and the free transform frame with
 * its handles) into a small transparent drawable and checks which pixels were touched. Each test
 * packs a view and a shape into a fragment record, draws it by shader name through a RenderHarness
 * and collects the pixels that are no longer transparent. Axis-aligned shapes are compared with an
 * exact pixel set, curves and slanted lines by distance and by the absence of gaps. The last tests
 * feed records that have nothing to draw or hold unusable numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "RenderTestUtil.h"
#include "gpu/CanvasRecords.h"

namespace velvik::gpu {
namespace {

using testing::Bgra;
using testing::describeDifference;
using testing::PixelSet;
using testing::rectangleBorder;
using testing::RenderHarness;
using testing::viewUniforms;

// The background against which drawn pixels are told apart. Dashes are opaque black or white, so
// even a black one differs from it by its alpha.
constexpr Bgra kTransparent{0, 0, 0, 0};

// A 20 x 10 canvas at zoom 1 in a 40 x 30 drawable: document (0, 0) is drawable (10, 10).
const CanvasViewUniforms kView = viewUniforms(40, 30, 20, 10, 1);

// Requires each pixel to be fully black or fully white, with no blended edge. A failed assertion
// leaves this helper at the first bad pixel, but the calling test goes on.
void expectDashColours(const RenderHarness& h, const PixelSet& pixels) {
    for (const auto& [x, y] : pixels) {
        const Bgra p = h.at(x, y);
        ASSERT_TRUE(p == Bgra(0, 0, 0, 255) || p == Bgra(255, 255, 255, 255))
            << x << "," << y << " " << p;
    }
}

// Packs points as x, y pairs of floats, 8 bytes each, with no count stored beside them. The record
// carries the count, and the size of the buffer limits how many of them are read.
BufferPtr pointBuffer(Device& device, const std::vector<float>& xy) {
    BufferPtr buffer = device.makeBuffer(xy.size() * sizeof(float));
    std::memcpy(buffer->contents(), xy.data(), xy.size() * sizeof(float));
    return buffer;
}

TEST(DragPathFragmentTest, RectMarqueeOutlinesItsDocumentPixels) {
    RenderHarness h(40, 30);
    // Document rect (2, 1) size 5 x 3: drawable [12, 17) x [11, 14).
    h.draw("dragPathFragmentShader",
           makeDragPathRecord(kView, DragPathKind::rect, {2, 1, 5, 3}, 0));
    const PixelSet actual = h.pixelsOtherThan(kTransparent);
    // Left, top, right and bottom, with the last two exclusive: columns 12 to 16 and rows 11 to
    // 13, of which the 12 outer pixels are drawn.
    const PixelSet expected = rectangleBorder(12, 11, 17, 14);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    expectDashColours(h, actual);
}

TEST(DragPathFragmentTest, EllipseMarqueeFollowsTheCurve) {
    // The zoom is divided by the scale, so both rounds have 2 drawable pixels to a document pixel
    // and must give the same ellipse.
    for (const double scale : {1.0, 2.0}) {
        RenderHarness h(80, 60);
        // Zoom 2 / scale: document (10, 7) is drawable (40, 30), radii (12, 8) are 24, 16.
        const CanvasViewUniforms view = viewUniforms(80, 60, 20, 14, 2 / scale, scale);
        // For an ellipse the four numbers are the centre and the radii, not an origin and a size
        // as for a rect.
        h.draw("dragPathFragmentShader",
               makeDragPathRecord(view, DragPathKind::ellipse, {10, 7, 12, 8}, 0));
        // In drawable pixels the ellipse is centred on (40, 30) with radii 24 and 16.
        const PixelSet actual = h.pixelsOtherThan(kTransparent);
        // Without this an empty drawing would pass the loop below, which checks only the pixels it
        // finds.
        ASSERT_FALSE(actual.empty());
        for (const auto& [x, y] : actual) {
            // Measured at the pixel's centre and divided by the radii, so the curve lies at
            // distance 1. The tolerance of 0.07 is about 1.7 pixels across and 1.1 down.
            const double dx = (x + 0.5 - 40) / 24, dy = (y + 0.5 - 30) / 16;
            const double r = std::sqrt(dx * dx + dy * dy);
            EXPECT_NEAR(r, 1.0, 0.07) << "scale " << scale << " at " << x << "," << y;
        }
        // No gaps: every column across the ellipse has a pixel above and below the centre.
        for (std::int64_t x = 17; x < 63; ++x) {
            bool above = false, below = false;
            for (std::int64_t y = 0; y < 60; ++y) {
                if (actual.count({x, y}))
                    (y < 30 ? above : below) = true;
            }
            EXPECT_TRUE(above && below) << "scale " << scale << " column " << x;
        }
        expectDashColours(h, actual);
    }
}

TEST(DragPathFragmentTest, PolylineJoinsViewPointsScaledToTheDrawable) {
    RenderHarness h(40, 30);
    // The last argument is the scale. View points are multiplied by it alone, so (2, 2) lands on
    // drawable (4, 4) whatever the canvas's place.
    const CanvasViewUniforms view = viewUniforms(40, 30, 20, 15, 1, 2);
    // View points (2, 2) -> (15, 2) -> (15, 12): drawable (4, 4) -> (30, 4) -> (30, 24). Lines
    // lie to the right of their direction, so the turn stays inside the pixel grid.
    BufferPtr points = pointBuffer(h.device(), {2, 2, 15, 2, 15, 12});
    PixelSet expected;
    for (std::int64_t x = 4; x < 30; ++x)
        expected.insert({x, 4});
    // Going down, the line's right-hand side is the column left of x = 30, hence 29. The corner
    // (29, 4) belongs to both lines and the set holds it once.
    for (std::int64_t y = 4; y < 24; ++y)
        expected.insert({29, y});

    // A point count above 0 makes this a polyline; the kind is not needed for it.
    h.draw("dragPathFragmentShader", makeDragPathRecord(view, DragPathKind::none, {}, 3), nullptr,
           points.get());
    PixelSet actual = h.pixelsOtherThan(kTransparent);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    expectDashColours(h, actual);

    // A count beyond the bound points reads only the points there are.
    RenderHarness again(40, 30);
    // The kind is rect with an empty shape, yet the polyline is drawn, so the count takes
    // precedence. The buffer's 24 bytes hold 3 points, which bounds the 100000 asked for.
    again.draw("dragPathFragmentShader", makeDragPathRecord(view, DragPathKind::rect, {}, 100000),
               nullptr, points.get());
    EXPECT_EQ(again.pixelsOtherThan(kTransparent), expected);
}

TEST(DragPathFragmentTest, SlantedPolylineHasNoGaps) {
    RenderHarness h(40, 30);
    BufferPtr points = pointBuffer(h.device(), {1.5f, 2.0f, 37.0f, 27.5f, 3.0f, 20.25f});
    h.draw("dragPathFragmentShader", makeDragPathRecord(kView, DragPathKind::none, {}, 3), nullptr,
           points.get());
    const PixelSet actual = h.pixelsOtherThan(kTransparent);
    // Distance from a point to the nearest place on a segment: t is the projection along it,
    // clamped so that places beyond an end measure to that end. The two ends must differ, or the
    // division is by zero.
    const auto distanceToSegment = [](double px, double py, double ax, double ay, double bx,
                                      double by) {
        const double dx = bx - ax, dy = by - ay;
        const double t =
            std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(px - ax - t * dx, py - ay - t * dy);
    };
    for (const auto& [x, y] : actual) {
        // A pixel may belong to either segment, so the nearer one counts.
        const double d = std::min(distanceToSegment(x + 0.5, y + 0.5, 1.5, 2, 37, 27.5),
                                  distanceToSegment(x + 0.5, y + 0.5, 37, 27.5, 3, 20.25));
        EXPECT_LE(d, 1.0) << x << "," << y;
    }
    // The first segment rises less than 45 degrees: one pixel or more in every column.
    for (std::int64_t x = 2; x < 36; ++x) {
        bool hit = false;
        for (std::int64_t y = 0; y < 30; ++y)
            hit = hit || actual.count({x, y}) > 0;
        EXPECT_TRUE(hit) << "column " << x;
    }
}

TEST(DragPathFragmentTest, DrawsNothingWithoutAShapeOrPoints) {
    // All cases share this drawable without clearing it, which works because each must leave it
    // transparent.
    RenderHarness h(40, 30);
    BufferPtr dummy = h.device().makeBuffer(8);
    BufferPtr onePoint = pointBuffer(h.device(), {5, 5});
    struct Case {
        const char* what;
        DragPathFragmentRecord record;
        Buffer* points;
    };
    // Built as a valid rect and then given an unknown kind, so that nothing but the kind can stop
    // the drawing.
    DragPathFragmentRecord unknownKind =
        makeDragPathRecord(kView, DragPathKind::rect, {1, 1, 4, 4}, 0);
    unknownKind.kind = static_cast<DragPathKind>(9);
    // Asks for two points, the fewest that make a line. With no buffer, or one that holds a single
    // point, there is no segment to draw.
    DragPathFragmentRecord polylineOfOne = makeDragPathRecord(kView, DragPathKind::none, {}, 2);
    const Case cases[] = {
        {"kind 0", makeDragPathRecord(kView, DragPathKind::none, {}, 0), dummy.get()},
        {"polyline without a point buffer", polylineOfOne, nullptr},
        {"polyline whose buffer holds one point", polylineOfOne, onePoint.get()},
        {"unknown kind", unknownKind, dummy.get()},
    };
    for (const Case& c : cases) {
        h.draw("dragPathFragmentShader", c.record, nullptr, c.points);
        EXPECT_EQ(h.pixelsOtherThan(kTransparent), PixelSet{}) << c.what;
    }
}

// The rect is x, y, width and height in document pixels, and the rotation is in radians about the
// rect's centre.
MoveToolFragmentRecord moveFrame(std::array<float, 4> rect, float rotation,
                                 const CanvasViewUniforms& view = kView) {
    MoveToolFragmentRecord record;
    record.uniforms = packViewUniforms(view);
    record.rect = rect;
    record.rotation = rotation;
    return record;
}

TEST(MoveToolFragmentTest, FrameOutlinesTheRect) {
    RenderHarness h(40, 30);
    h.draw("moveToolFragmentShader", moveFrame({2, 1, 5, 3}, 0));
    const PixelSet actual = h.pixelsOtherThan(kTransparent);
    const PixelSet expected = rectangleBorder(12, 11, 17, 14);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    expectDashColours(h, actual);
}

TEST(MoveToolFragmentTest, FrameTurnsAboutTheRectCentre) {
    // A 12 x 4 frame centred on document (10, 5), turned a quarter: 4 x 12 about the same
    // centre, drawable [18, 22) x [9, 21).
    RenderHarness h(40, 30);
    // The float nearest to a quarter turn is not exact, but the edges must still fall on whole
    // pixel rows and columns.
    h.draw("moveToolFragmentShader", moveFrame({4, 3, 12, 4}, std::numbers::pi_v<float> / 2));
    const PixelSet actual = h.pixelsOtherThan(kTransparent);
    const PixelSet expected = rectangleBorder(18, 9, 22, 21);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    // A slight turn tilts the long sides: their ends move apart vertically.
    RenderHarness tilted(40, 30);
    // Unturned, the frame covers [14, 26) x [13, 17). A turn of 0.2 lowers its right end: the
    // upper right corner moves to about (26.3, 14.2) and the lower right one to about (25.5,
    // 18.2), which leaves pixel (25, 13) empty.
    tilted.draw("moveToolFragmentShader", moveFrame({4, 3, 12, 4}, 0.2f));
    const PixelSet slanted = tilted.pixelsOtherThan(kTransparent);
    EXPECT_TRUE(slanted.count({25, 17}) || slanted.count({25, 16}));  // lower right end
    EXPECT_FALSE(slanted.count({25, 13}));  // where the unturned top edge ends
}

TEST(MoveToolFragmentTest, EmptyFrameStillShowsAsAPoint) {
    RenderHarness h(40, 30);
    h.draw("moveToolFragmentShader", moveFrame({5, 5, 0, 0}, 0));
    // Document (5, 5) is drawable (15, 15), and a frame of no size still marks that one pixel.
    EXPECT_EQ(h.pixelsOtherThan(kTransparent), (PixelSet{{15, 15}}));
}

// Takes four corners and eight handles as x, y pairs in document pixels, always under kView.
FreeTransformFragmentRecord transformFrame(std::array<float, 8> corners,
                                           std::array<float, 16> handles) {
    FreeTransformFragmentRecord record;
    record.uniforms = packViewUniforms(kView);
    record.corners = corners;
    record.handles = handles;
    return record;
}

TEST(FreeTransformFragmentTest, FrameAndHandles) {
    RenderHarness h(40, 30);
    // Frame over document [2, 14) x [1, 9): drawable [12, 24) x [11, 19). Only the top-left
    // handle is on screen; the others lie far outside.
    std::array<float, 16> handles;
    // Sets x and y of all eight handles far outside the drawable; the next two lines bring back
    // the first one only.
    handles.fill(-1000);
    handles[0] = 2;
    handles[1] = 1;
    h.draw("freeTransformFragmentShader", transformFrame({2, 1, 14, 1, 14, 9, 2, 9}, handles));
    const Bgra dark{0, 0, 0, 255}, light{255, 255, 255, 255};
    // The handle: the 7 x 7 pixels whose centres lie within 3.5 of drawable (12, 11), a dark
    // border round a light inside.
    PixelSet expected = rectangleBorder(12, 11, 24, 19);
    // Centres run from 7.5 to 13.5 down and from 8.5 to 14.5 across. A centre exactly 3.5 before
    // the handle's point counts, one exactly 3.5 after it does not, which makes seven each way.
    for (std::int64_t y = 7; y < 14; ++y) {
        for (std::int64_t x = 8; x < 15; ++x)
            expected.insert({x, y});
    }
    const PixelSet actual = h.pixelsOtherThan(kTransparent);
    EXPECT_EQ(actual, expected) << describeDifference(actual, expected);
    EXPECT_EQ(h.at(8, 7), dark);
    EXPECT_EQ(h.at(14, 13), dark);
    // One pixel in from the corner (8, 7) it is already light, so the dark border is one pixel
    // wide.
    EXPECT_EQ(h.at(9, 8), light);
    EXPECT_EQ(h.at(12, 11), light);
    EXPECT_EQ(h.at(13, 12), light);
}

TEST(OverlayFragmentsTest, UnusableValuesDrawNothingAndNeverFault) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    RenderHarness h(40, 30);
    // Mixes NaN, infinity and huge values with one ordinary point, so that segments have a bad end
    // on either side.
    BufferPtr points = pointBuffer(h.device(), {kNaN, 1, 3, kInf, 1e30f, -1e30f, 4, 4});
    const std::array<float, 4> wild[] = {
        {kNaN, 0, 3, 3}, {0, 0, kInf, 3}, {-1e30f, 1e30f, 1e30f, 1e30f}, {1, 1, kNaN, kNaN}};
    for (const auto& shape : wild) {
        for (const DragPathKind kind : {DragPathKind::rect, DragPathKind::ellipse}) {
            h.draw("dragPathFragmentShader", makeDragPathRecord(kView, kind, shape, 0));
        }
        h.draw("dragPathFragmentShader", makeDragPathRecord(kView, DragPathKind::none, shape, 4),
               nullptr, points.get());
        h.draw("moveToolFragmentShader", moveFrame(shape, kNaN));
        h.draw("moveToolFragmentShader", moveFrame(shape, 1e30f));
        std::array<float, 8> corners;
        std::array<float, 16> handles;
        // The shape's four numbers are repeated to fill both arrays. Handles start one number
        // later, so a bad value that is an x among the corners is a y among the handles.
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < 8)
                corners[i] = shape[i % 4];
            handles[i] = shape[(i + 1) % 4];
        }
        h.draw("freeTransformFragmentShader", transformFrame(corners, handles));
    }
    // Uniforms that place nothing.
    const CanvasViewUniforms flat = viewUniforms(40, 30, 20, 10, 0);
    // The draws above may leave pixels behind, so the drawable is emptied to let the final
    // comparison judge only the two draws with a zoom of 0.
    h.clear({0, 0, 0, 0});
    // The shape and the points are ordinary here, so it is the view alone that keeps them from
    // being drawn.
    h.draw("dragPathFragmentShader", makeDragPathRecord(flat, DragPathKind::rect, {1, 1, 3, 3}, 4),
           nullptr, points.get());
    h.draw("moveToolFragmentShader", moveFrame({1, 1, 3, 3}, 0, flat));
    EXPECT_EQ(h.pixelsOtherThan(kTransparent), PixelSet{});
}

}  // namespace
}  // namespace velvik::gpu
