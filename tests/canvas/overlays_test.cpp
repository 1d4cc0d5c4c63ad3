/*
 * Draws tool overlays over a small document and checks the resulting pixels on the CPU side. The
 * fixture keeps one frame drawn without overlays; each drawing test then hands a layer to the
 * renderer, draws again and samples single pixels. A sample on an outline must be a dash colour,
 * one beside it must still be the document's colour, and a frame that should show no overlay must
 * equal the kept one byte for byte. The layers' shouldRender answers are checked apart from the
 * pixels, because a layer may ask to draw and still leave the frame unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CanvasFrameFixture.h"
#include "canvas/DragPathOverlayLayer.h"
#include "canvas/FreeTransformOverlayLayer.h"
#include "canvas/MoveToolOverlayLayer.h"

namespace velvik {
namespace {

using testing::isDash;

// Zoom 4 fills the 64 x 48 drawable with the 16 x 12 document: document point (x, y) is
// drawable point (4x, 4y).
constexpr double kZoom = 4;

class OverlaysTest : public testing::CanvasFrameTest {
protected:
    void SetUp() override {
        CanvasFrameTest::SetUp();
        drawFrame(kZoom);
        // Taken before a test sets an overlay, and at kZoom, so only frames drawn at that same
        // zoom can be compared with it.
        plain = frameBytes();
    }

    // The test keeps its own pointer to the layer, so after this call it can change the layer's
    // state and just call drawFrame again.
    void drawWith(std::shared_ptr<CanvasViewLayer> overlay) {
        renderer.setToolOverlayLayers({std::move(overlay)});
        drawFrame(kZoom);
    }

    std::vector<std::uint8_t> plain;  // the frame without overlays
};

TEST_F(OverlaysTest, DragPathAsksToDrawForAMarqueeOrAPolylineOfTwoPoints) {
    DragPathOverlayLayer overlay(*context);
    const gpu::CanvasViewUniforms uniforms;
    EXPECT_FALSE(overlay.shouldRender(uniforms, nullptr));
    overlay.setLassoScreenPoints({{{3, 4}}});
    EXPECT_FALSE(overlay.shouldRender(uniforms, nullptr));
    overlay.setLassoScreenPoints({{{3, 4}, {5, 6}}});
    EXPECT_TRUE(overlay.shouldRender(uniforms, nullptr));
    // Clears the two-point polyline, which would otherwise make the next check true by itself.
    overlay.setLassoScreenPoints(std::nullopt);
    overlay.setDragPath(SelectionPath{});  // a polygon hint
    EXPECT_TRUE(overlay.shouldRender(uniforms, nullptr));
}

TEST_F(OverlaysTest, MarqueesAreDrawnOnTheirDocumentRectangleOrEllipse) {
    auto overlay = std::make_shared<DragPathOverlayLayer>(*context);
    overlay->setDragPath(SelectionPath::rect(2, 2, 4, 3));
    drawWith(overlay);
    // The rectangle spans x 2 to 6 and y 2 to 5, so 8 to 24 and 8 to 20 in the drawable; its last
    // pixels inside are 23 and 19.
    for (auto [x, y] : {std::pair{8, 8}, {23, 8}, {23, 19}, {8, 19}, {15, 8}})
        EXPECT_TRUE(isDash(at(x, y))) << x << ", " << y << ": " << at(x, y);
    EXPECT_EQ(at(12, 12), documentColor(3, 3));
    // One pixel left of the edge: 7 / 4 falls in document column 1, outside the rectangle.
    EXPECT_EQ(at(7, 8), documentColor(1, 2));

    // Centre (8, 6), radii (4, 3): drawable centre (32, 24), radii 16 and 12.
    overlay->setDragPath(SelectionPath::ellipse(8, 6, 4, 3));
    drawFrame(kZoom);
    // The leftmost point is 32 - 16 = 16 and the topmost 24 - 12 = 12; a neighbouring pixel is
    // accepted too, since a curve's edge may round either way.
    EXPECT_TRUE(isDash(at(16, 24)) || isDash(at(17, 24))) << at(16, 24);
    EXPECT_TRUE(isDash(at(32, 12)) || isDash(at(32, 11))) << at(32, 12);
    EXPECT_EQ(at(32, 24), documentColor(8, 6));
    EXPECT_EQ(at(2, 2), documentColor(0, 0));

    // A polygon hint draws no shape.
    overlay->setDragPath(SelectionPath{});
    drawFrame(kZoom);
    EXPECT_EQ(frameBytes(), plain);
}

TEST_F(OverlaysTest, PolylinesAreDrawnThroughTheirViewPoints) {
    auto overlay = std::make_shared<DragPathOverlayLayer>(*context);
    overlay->setLassoScreenPoints({{{4, 40}, {60, 40}}});
    // With a marquee as well, the polyline is what shows.
    overlay->setDragPath(SelectionPath::rect(2, 2, 4, 3));
    drawWith(overlay);
    EXPECT_TRUE(isDash(at(30, 40))) << at(30, 40);
    EXPECT_EQ(at(30, 30), documentColor(7, 7));

    // View points are device pixels divided by the scale factor.
    overlay->setLassoScreenPoints({{{2, 20}, {30, 20}}});
    overlay->setDragPath(std::nullopt);
    // Zoom 2 at scale factor 2 again gives 4 device pixels per document point, and (2, 20) to (30,
    // 20) doubles to the earlier line from (4, 40) to (60, 40).
    document->setCustomZoomLevel(kZoom / 2);
    ASSERT_EQ(renderer.draw(drawable, 2.0), CanvasRenderer::FrameResult::drawn);
    EXPECT_TRUE(isDash(at(30, 40))) << at(30, 40);

    // One point makes no segment and the marquee is already cleared, so nothing may be drawn.
    overlay->setLassoScreenPoints({{{4, 40}}});
    drawFrame(kZoom);
    EXPECT_EQ(frameBytes(), plain);
}

TEST_F(OverlaysTest, TheMoveFrameIsDrawnTurnedAboutItsCentre) {
    auto overlay = std::make_shared<MoveToolOverlayLayer>(*context);
    EXPECT_FALSE(overlay->shouldRender({}, nullptr));
    overlay->setMoveToolRect(MoveToolOverlayLayer::Rect{2, 2, 4, 3});
    drawWith(overlay);
    EXPECT_TRUE(isDash(at(8, 8))) << at(8, 8);
    EXPECT_TRUE(isDash(at(23, 19))) << at(23, 19);
    EXPECT_EQ(at(12, 12), documentColor(3, 3));

    // A quarter turn of a 4 x 2 frame centred on (8, 6): it stands 2 wide and 4 high.
    overlay->setMoveToolRect(MoveToolOverlayLayer::Rect{6, 5, 4, 2});
    overlay->setMoveToolRotation(1.5707963f);
    drawFrame(kZoom);
    // Turned, the frame spans x 7 to 9 and y 4 to 8, which is pixels 28 to 35 and 16 to 31; these
    // are two opposite corners.
    EXPECT_TRUE(isDash(at(28, 16))) << at(28, 16);
    EXPECT_TRUE(isDash(at(35, 31))) << at(35, 31);
    // This pixel is on the left edge of the unturned frame, so a dash here would mean the rotation
    // was ignored.
    EXPECT_EQ(at(24, 22), documentColor(6, 5));

    // A frame of no size still shows.
    overlay->setMoveToolRect(MoveToolOverlayLayer::Rect{5, 5, 0, 0});
    overlay->setMoveToolRotation(0);
    drawFrame(kZoom);
    EXPECT_NE(frameBytes(), plain);
}

TEST_F(OverlaysTest, FreeTransformDrawsItsFrameAndHandlesOnlyWithFourCornersAndEightHandles) {
    auto overlay = std::make_shared<FreeTransformOverlayLayer>(*context);
    const std::vector<OverlayPoint> corners = {{2, 2}, {10, 2}, {10, 8}, {2, 8}};
    const std::vector<OverlayPoint> handles = {{2, 2},  {6, 2}, {10, 2}, {2, 5},
                                               {10, 5}, {2, 8}, {6, 8},  {10, 8}};
    overlay->setCorners(corners);
    EXPECT_FALSE(overlay->shouldRender({}, nullptr));
    overlay->setHandles(handles);
    EXPECT_TRUE(overlay->shouldRender({}, nullptr));
    drawWith(overlay);
    // Handles at (8, 8) and (24, 8) in drawable pixels; the top edge between them.
    EXPECT_TRUE(isDash(at(8, 8))) << at(8, 8);
    EXPECT_TRUE(isDash(at(24, 8))) << at(24, 8);
    EXPECT_TRUE(isDash(at(16, 8))) << at(16, 8);
    EXPECT_EQ(at(20, 20), documentColor(5, 5));

    // With three corners the layer still asks to draw, but the frame must stay as it was without
    // overlays.
    overlay->setCorners(std::vector<OverlayPoint>(corners.begin(), corners.begin() + 3));
    EXPECT_TRUE(overlay->shouldRender({}, nullptr));
    drawFrame(kZoom);
    EXPECT_EQ(frameBytes(), plain);
}

}  // namespace
}  // namespace velvik
