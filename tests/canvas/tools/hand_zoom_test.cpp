// The hand and zoom tools driven with synthetic events on a headless view: panning against
// the viewport clamp, click zoom about the pointer, the marquee and scrubby zoom.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/CanvasTestSupport.h"
#include "canvas/DragPathOverlayLayer.h"
#include "canvas/tools/HandToolHandler.h"
#include "canvas/tools/HeadlessToolView.h"
#include "canvas/tools/ToolCursors.h"
#include "canvas/tools/ZoomToolHandler.h"
#include "engine/SelectionPath.h"
#include "engine/ToolState.h"

namespace velvik::testing {
namespace {

// A 1000 x 1000 canvas in a 400 x 300 view: larger than the view at zoom 1 and above, so the
// viewport offset is free within the clamp.
class NavigationToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb8, 1000, 1000);
        ASSERT_NE(document, nullptr);
        document->setCustomZoomLevel(1.0);
        document->setViewportOffset({100, 100});
        view.setDocument(document);
    }

    void gesture(CanvasToolHandler& handler, const std::vector<QPointF>& points,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        handler.mouseDown({points.front(), modifiers, 1}, view.context());
        for (std::size_t i = 1; i < points.size(); ++i)
            handler.mouseDragged({points[i], modifiers, 1}, view.context());
        handler.mouseUp({points.back(), modifiers, 1}, view.context());
    }
    QPointF documentPointAt(QPointF viewPoint) { return *view.viewToDocument(viewPoint); }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    HeadlessToolView view{QSizeF(400, 300)};
    std::shared_ptr<Document> document;
    HandToolHandler hand;
    ZoomToolHandler zoom{*context, toolState};
};

void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

using HandTest = NavigationToolTest;

// The offset follows from the press, not from the previous event: the intermediate event
// does not change where the drag ends.
TEST_F(HandTest, DragMovesTheOffsetAgainstThePointerDividedByTheZoom) {
    document->setCustomZoomLevel(2.0);
    document->setViewportOffset({300, 300});
    hand.mouseDown({{100, 100}, Qt::NoModifier, 1}, view.context());
    EXPECT_EQ(view.lastCursor->shape(), Qt::ClosedHandCursor);
    hand.mouseDragged({{130, 170}, Qt::NoModifier, 1}, view.context());
    hand.mouseDragged({{200, 150}, Qt::NoModifier, 1}, view.context());
    expectNear(document->viewportOffset(), {250, 275});
    EXPECT_EQ(view.scrollChanges, 2);
    hand.mouseUp({{200, 150}, Qt::NoModifier, 1}, view.context());
    EXPECT_EQ(view.lastCursor->shape(), Qt::OpenHandCursor);
    EXPECT_EQ(hand.cursor(Tool::hand, Qt::AltModifier, view.context()).shape(), Qt::OpenHandCursor);
}

// At zoom 1 the visible extent is 400 x 300: the offset may go from -200 to 800 in x and from
// -150 to 850 in y; an axis where the canvas fits stays at 0.
TEST_F(HandTest, DragStopsWhereTheViewportClampAllows) {
    gesture(hand, {{200, 150}, {5200, -5150}});
    expectNear(document->viewportOffset(), {-200, 850});
    gesture(hand, {{200, 150}, {-5200, 5150}});
    expectNear(document->viewportOffset(), {800, -150});
    document->setCustomZoomLevel(0.25);
    gesture(hand, {{200, 150}, {100, 100}});
    expectNear(document->viewportOffset(), {0, 0});
}

TEST_F(HandTest, WithoutADocumentNothingMoves) {
    view.setDocument(nullptr);
    gesture(hand, {{200, 150}, {100, 100}});
    expectNear(document->viewportOffset(), {100, 100});
}

using ZoomTest = NavigationToolTest;

TEST_F(ZoomTest, ClickZoomsInAboutThePointAndAltClickZoomsOut) {
    const QPointF click(120, 80);
    const QPointF under = documentPointAt(click);
    gesture(zoom, {click});
    EXPECT_EQ(document->zoom(), 2.0);
    expectNear(documentPointAt(click), under);
    EXPECT_EQ(view.scrollChanges, 1);

    gesture(zoom, {click}, Qt::AltModifier);
    gesture(zoom, {click}, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(document->zoom(), 2.0 / 3.0);
    expectNear(documentPointAt(click), under, 1e-6);
}

TEST_F(ZoomTest, ClickAtTheLargestLevelChangesNothing) {
    document->setCustomZoomLevel(std::nullopt);
    document->setZoomLevelIndex(Document::kMaxZoomIndex);
    document->setViewportOffset({500, 500});
    gesture(zoom, {{120, 80}});
    EXPECT_EQ(document->zoom(), 400.0);
    expectNear(document->viewportOffset(), {500, 500});
}

TEST_F(ZoomTest, ADragShorterThanThreeViewPointsIsAClick) {
    gesture(zoom, {{120, 80}, {122.9, 80}});
    EXPECT_EQ(document->zoom(), 2.0);
    EXPECT_FALSE(zoom.dragPathLayer()->dragPath());
}

// 100 x 50 document units in an 800 x 600 view: min(8, 12) = 8, the marquee's centre at the
// view's centre.
TEST_F(ZoomTest, MarqueeFitsItsRectangleIntoTheViewAndCentresIt) {
    view.setViewSize({800, 600});
    document->setViewportOffset({0, 0});
    zoom.mouseDown({{300, 200}, Qt::NoModifier, 1}, view.context());
    zoom.mouseDragged({{200, 250}, Qt::NoModifier, 1}, view.context());
    ASSERT_TRUE(zoom.dragPathLayer()->dragPath());
    EXPECT_EQ(std::get<SelectionPath::Rect>(zoom.dragPathLayer()->dragPath()->shapeHint),
              (SelectionPath::Rect{{200, 200}, {100, 50}}));
    zoom.mouseUp({{200, 250}, Qt::NoModifier, 1}, view.context());
    EXPECT_EQ(document->customZoomLevel(), 8.0);
    expectNear(documentPointAt({400, 300}), {250, 225});
    EXPECT_FALSE(zoom.dragPathLayer()->dragPath());
}

TEST_F(ZoomTest, MarqueeZoomIsClampedTo400AndAFlatMarqueeZoomsNothing) {
    document->setCustomZoomLevel(8.0);
    gesture(zoom, {{100, 100}, {104, 104}});  // half a pixel square: 600 / 0.5 = 1200
    EXPECT_EQ(document->customZoomLevel(), 400.0);

    document->setCustomZoomLevel(1.0);
    const QPointF offset = document->viewportOffset();
    zoom.mouseDown({{100, 100}, Qt::NoModifier, 1}, view.context());
    zoom.mouseDragged({{150, 100}, Qt::NoModifier, 1}, view.context());
    EXPECT_FALSE(zoom.dragPathLayer()->dragPath());
    zoom.mouseUp({{150, 100}, Qt::NoModifier, 1}, view.context());
    EXPECT_EQ(document->customZoomLevel(), 1.0);
    expectNear(document->viewportOffset(), offset);
}

// Dragging 100 points right multiplies the zoom by 1.005^100 however the drag is cut into
// events (vertical motion ignored), and the press point stays where it is on screen.
TEST_F(ZoomTest, ScrubbyZoomMultipliesByTheStepFactorPerPointDraggedSideways) {
    toolState.setZoomSettings({true});
    const QPointF press(150, 120);
    const QPointF anchor = documentPointAt(press);
    for (const std::vector<QPointF>& drag :
         {std::vector<QPointF>{press, {250, 120}},
          std::vector<QPointF>{press, {153, 200}, {190, 40}, {180, 120}, {250, 130}}}) {
        document->setCustomZoomLevel(1.0);
        document->setViewportOffset({100, 100});
        gesture(zoom, drag);
        EXPECT_NEAR(*document->customZoomLevel(), std::pow(1.005, 100), 1e-9);
        expectNear(*view.documentToView(anchor), press, 1e-6);
        EXPECT_FALSE(zoom.dragPathLayer()->dragPath());
    }
    gesture(zoom, {press, {50, 120}});
    EXPECT_NEAR(*document->customZoomLevel(), 1.0, 1e-9);
}

TEST_F(ZoomTest, AltShowsTheZoomOutLens) {
    const auto image = [&](Qt::KeyboardModifiers modifiers) {
        return zoom.cursor(Tool::zoom, modifiers, view.context()).pixmap().toImage();
    };
    EXPECT_EQ(image(Qt::AltModifier), ToolCursors::zoomOut().pixmap().toImage());
    EXPECT_EQ(image(Qt::ShiftModifier), ToolCursors::zoomIn().pixmap().toImage());
}

TEST_F(ZoomTest, APressWithoutADocumentLeavesOnlyTheReset) {
    view.setDocument(nullptr);
    gesture(zoom, {{100, 100}, {200, 200}});
    view.setDocument(document);
    EXPECT_EQ(document->zoom(), 1.0);
    EXPECT_FALSE(zoom.dragPathLayer()->dragPath());
}

}  // namespace
}  // namespace velvik::testing
