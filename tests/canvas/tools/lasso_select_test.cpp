// The lasso and the polygonal lasso: point spacing, closing by distance and by double click,
// key editing, and the undo records each gesture leaves.

#include "canvas/tools/SelectionToolFixture.h"

namespace velvik::testing {
namespace {

using LassoTest = SelectionToolTest;

TEST_F(LassoTest, KeepsPointsAtLeastTwoCanvasPixelsApartOnceTheThresholdIsMet) {
    press(lasso, {5, 5});
    for (double x = 6; x <= 12; ++x)
        drag(lasso, {x, 5});
    // The points at 6 and 7 are dropped although 7 is two pixels from the press: the first point
    // kept is 8, three away. From there a spacing of two applies, so 9 and 11 are dropped while 10
    // and 12 stay.
    EXPECT_EQ(lasso.points(), (std::vector<QPointF>{{5, 5}, {8, 5}, {10, 5}, {12, 5}}));
    ASSERT_TRUE(state->dragPathLayer()->lassoScreenPoints());
    EXPECT_EQ(state->dragPathLayer()->lassoScreenPoints()->size(), 4u);
}

TEST_F(LassoTest, FillsTheClosedPathAndClampsPointsToTheCanvas) {
    press(lasso, {10, 10});
    drag(lasso, {150, 10});
    drag(lasso, {10, 60});
    EXPECT_EQ(lasso.points()[1], QPointF(100, 10));
    release(lasso, {10, 60});
    // The path is the triangle (10, 10), (100, 10), (10, 60), closed by an edge back to the press.
    // (20, 20) lies near its right angle, and (80, 50) is beyond the slanted side.
    EXPECT_TRUE(selected(20, 20));
    EXPECT_FALSE(selected(80, 50));
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Lasso Select"}));
    EXPECT_FALSE(state->dragPathLayer()->lassoScreenPoints());
}

TEST_F(LassoTest, AShortPathDeselectsAndRecordsOnlyWhenSomethingWasSelected) {
    dragGesture(lasso, {10, 10}, {20, 20});  // two points
    EXPECT_TRUE(undoNames().empty());
    // Two points enclose no area, so the gesture clears the selection. The first one had nothing
    // to clear and left no record. This rectangle is set without a record, so the one name found
    // below is the lasso's.
    selectRect(50, 50, 10, 10);
    dragGesture(lasso, {10, 10}, {20, 20});
    EXPECT_EQ(selectedBounds(), std::nullopt);
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Lasso Select"}));
}

TEST_F(LassoTest, ShiftAddsThePolygonToTheSelection) {
    selectRect(60, 60, 10, 10);
    // Set before the press so that the whole gesture runs with Shift held.
    view.setModifiers(Qt::ShiftModifier);
    press(lasso, {10, 10});
    drag(lasso, {40, 10});
    drag(lasso, {10, 40});
    release(lasso, {10, 40});
    EXPECT_TRUE(selected(15, 15));
    EXPECT_TRUE(selected(65, 65));
}

using PolyLassoTest = SelectionToolTest;

TEST_F(PolyLassoTest, AClickNearTheFirstCornerClosesThePolygon) {
    press(poly, {10, 10});
    // Releasing the button does not end the polygon; corners are placed by presses, so the later
    // ones need no release.
    release(poly, {10, 10});
    press(poly, {60, 10});
    press(poly, {60, 60});
    EXPECT_TRUE(poly.isActive());
    // This press only closes the polygon. The three corners before it select the triangle above
    // the diagonal, which holds (50, 20) but not (15, 50).
    press(poly, {10, 19});  // 9 view points from the first corner
    EXPECT_FALSE(poly.isActive());
    EXPECT_TRUE(selected(50, 20));
    EXPECT_FALSE(selected(15, 50));
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Polygonal Lasso Select"}));
}

TEST_F(PolyLassoTest, AClickTenViewPointsAwayAddsACorner) {
    press(poly, {10, 10});
    press(poly, {60, 10});
    // Exactly 10 from the first corner, where 9 still closes: the distance must be below 10.
    press(poly, {10, 20});
    EXPECT_TRUE(poly.isActive());
    EXPECT_EQ(poly.corners().size(), 3u);
}

TEST_F(PolyLassoTest, ADoubleClickFinishesWithTheCornersPlacedSoFar) {
    press(poly, {10, 10});
    press(poly, {60, 10});
    // A double click arrives as two presses. The one with click count 1 places the third corner,
    // and the one with count 2 finishes the polygon.
    press(poly, {60, 60}, 1);
    press(poly, {60, 60}, 2);
    EXPECT_FALSE(poly.isActive());
    EXPECT_TRUE(selected(50, 20));
}

TEST_F(PolyLassoTest, ClosingTwoCornersDeselects) {
    selectRect(70, 70, 10, 10);
    press(poly, {10, 10});
    press(poly, {60, 10});
    // Only two corners exist here, so finishing selects nothing and clears the old selection,
    // recorded as one step.
    press(poly, {60, 10}, 2);
    EXPECT_EQ(selectedBounds(), std::nullopt);
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Polygonal Lasso Select"}));
}

TEST_F(PolyLassoTest, RequestsEditTheOpenPolygonAndAreDeclinedWithoutOne) {
    const ToolKeyEvent space{Qt::Key_Space, Qt::NoModifier, false};
    for (ToolRequest request :
         {ToolRequest::confirm, ToolRequest::cancel, ToolRequest::removeLastPoint})
        EXPECT_FALSE(poly.handleRequest(request, ctx()));
    EXPECT_FALSE(poly.hasOpenEdit());
    EXPECT_FALSE(poly.keyDown(space, ctx()));

    press(poly, {10, 10});
    press(poly, {60, 10});
    EXPECT_TRUE(poly.hasOpenEdit());
    // Two corners are too few to confirm. The refusal leaves the polygon open, as the removals
    // that follow rely on.
    EXPECT_FALSE(poly.handleRequest(ToolRequest::confirm, ctx()));
    EXPECT_TRUE(poly.keyDown(space, ctx()));
    EXPECT_TRUE(poly.handleRequest(ToolRequest::removeLastPoint, ctx()));
    EXPECT_EQ(poly.corners(), (std::vector<QPointF>{{10, 10}}));
    // Removing the only remaining corner ends the polygon altogether.
    EXPECT_TRUE(poly.handleRequest(ToolRequest::removeLastPoint, ctx()));
    EXPECT_FALSE(poly.isActive());

    // Cancelled, or finished by the shell before a command: dropped, the selection unchanged.
    for (const bool byShell : {false, true}) {
        selectRect(70, 70, 10, 10);
        // Counted before the presses, so the check below shows that dropping the polygon adds no
        // step.
        const std::size_t steps = undoNames().size();
        press(poly, {10, 10});
        press(poly, {60, 10});
        if (byShell)
            poly.finishOpenEdit(ctx());
        else
            EXPECT_TRUE(poly.handleRequest(ToolRequest::cancel, ctx()));
        EXPECT_FALSE(poly.isActive());
        EXPECT_FALSE(poly.hasOpenEdit());
        EXPECT_EQ(selectedBounds(), QRect(70, 70, 10, 10));
        EXPECT_EQ(undoNames().size(), steps);
        EXPECT_FALSE(state->dragPathLayer()->lassoScreenPoints());
    }
}

TEST_F(PolyLassoTest, APressInsideTheSelectionAddsACornerWhileAPolygonIsOpen) {
    selectRect(40, 40, 20, 20);
    press(poly, {10, 10});
    // (50, 50) is inside the selected square from 40 to 60, yet the open polygon takes the press
    // as its second corner and move mode stays off.
    press(poly, {50, 50});
    EXPECT_FALSE(state->moveMode());
    EXPECT_EQ(poly.corners().size(), 2u);
}

// An open polygon is dropped when the tool or the document changes, so its record cannot be
// pushed later onto another document's history.
TEST_F(PolyLassoTest, ChangingToolOrDocumentDropsTheOpenPolygon) {
    selectRect(70, 70, 10, 10);
    press(poly, {10, 10});
    press(poly, {60, 10});
    poly.deactivate(ctx());
    EXPECT_FALSE(poly.isActive());
    // The operation is held in the state all the selection handlers share, so dropping the polygon
    // must clear it there too.
    EXPECT_EQ(state->activeOperation(), nullptr);

    press(poly, {10, 10});
    // Called while the view still shows the first document, so the polygon is dropped before the
    // switch. The one drawn afterwards leaves its single record in the other document and none in
    // the first.
    poly.documentWillChange(ctx());
    auto other = makeDocument(*context, ColorMode::rgb8, kSide, kSide);
    view.setDocument(other);
    press(poly, {10, 10});
    press(poly, {60, 10});
    press(poly, {60, 60});
    press(poly, {60, 60}, 2);
    EXPECT_TRUE(undoNames().empty());
    EXPECT_EQ(other->undoStack().operations().size(), 1u);
}

TEST_F(PolyLassoTest, RubberBandFollowsThePointer) {
    press(poly, {10, 10});
    // A plain move with no press: the overlay's last point is the pointer itself, following the
    // placed corner.
    poly.mouseMoved({{30, 40}, Qt::NoModifier, 1}, ctx());
    ASSERT_TRUE(state->dragPathLayer()->lassoScreenPoints());
    EXPECT_EQ(state->dragPathLayer()->lassoScreenPoints()->back(), (OverlayPoint{30, 40}));
}

}  // namespace
}  // namespace velvik::testing
