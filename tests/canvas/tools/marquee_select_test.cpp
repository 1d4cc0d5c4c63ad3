// The rectangle and ellipse select tools and the behaviour all selection tools share: the
// drag threshold, the combine modes, selection moves and the undo record each gesture leaves.

#include <variant>

#include "canvas/tools/SelectionToolFixture.h"

namespace velvik::testing {
namespace {

using RectTest = SelectionToolTest;

TEST_F(RectTest, ADragShorterThanThreeViewPointsIsAClickThatDeselects) {
    selectRect(50, 50, 10, 10);
    dragGesture(rect, {5, 5}, {7.9, 5});
    EXPECT_EQ(selectedBounds(), std::nullopt);
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Rectangle Select"}));
}

TEST_F(RectTest, AClickWithoutASelectionLeavesNoUndoStep) {
    dragGesture(rect, {5, 5}, {6, 6});
    EXPECT_TRUE(undoNames().empty());
}

TEST_F(RectTest, ThreeViewPointsMeetTheThreshold) {
    press(rect, {5, 5});
    drag(rect, {8, 5});
    drag(rect, {10, 10});
    release(rect, {10, 10});
    EXPECT_EQ(selectedBounds(), QRect(5, 5, 5, 5));
}

TEST_F(RectTest, CoversEveryPixelItTouchesAndShowsItsSizeWhileDragging) {
    press(rect, {0.4, 0.4});
    drag(rect, {9.6, 9.6});
    EXPECT_EQ(document->dragSize(), (DragSize{10, 10}));
    ASSERT_TRUE(state->dragPathLayer()->dragPath());
    EXPECT_EQ(std::get<SelectionPath::Rect>(state->dragPathLayer()->dragPath()->shapeHint),
              (SelectionPath::Rect{{0, 0}, {10, 10}}));
    release(rect, {9.6, 9.6});
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 10, 10));
    EXPECT_EQ(document->dragSize(), std::nullopt);
    EXPECT_FALSE(state->dragPathLayer()->dragPath());
}

TEST_F(RectTest, IsClampedToTheCanvasAndFullCanvasIsAFullSelection) {
    dragGesture(rect, {90, 80}, {130, 150});
    EXPECT_EQ(selectedBounds(), QRect(90, 80, 10, 20));
    dragGesture(rect, {-5, -5}, {120, 120});
    EXPECT_TRUE(document->selection()->isFullSelection());
}

TEST_F(RectTest, CtrlMakesASquareKeepingTheDragDirection) {
    view.setModifiers(Qt::ControlModifier);
    dragGesture(rect, {10, 50}, {40, 40});
    EXPECT_EQ(selectedBounds(), QRect(10, 20, 30, 30));
}

TEST_F(RectTest, SpaceHeldMovesTheMarqueeInsteadOfGrowingIt) {
    press(rect, {10, 10});
    drag(rect, {20, 20});
    EXPECT_TRUE(rect.keyDown({Qt::Key_Space, Qt::NoModifier, false}, ctx()));
    drag(rect, {25, 30});
    EXPECT_TRUE(rect.keyUp({Qt::Key_Space, Qt::NoModifier, false}, ctx()));
    drag(rect, {40, 40});
    release(rect, {40, 40});
    EXPECT_EQ(selectedBounds(), QRect(15, 20, 25, 20));
}

TEST_F(RectTest, SpaceIsOnlyTakenWhileDragging) {
    EXPECT_FALSE(rect.keyDown({Qt::Key_Space, Qt::NoModifier, false}, ctx()));
}

// Shift adds, Alt subtracts, both intersect, neither replaces; the new rectangle is dragged
// from outside the old one so that the press starts a shape, not a move.
TEST_F(RectTest, ModifiersCombineTheNewRectangleWithTheSelection) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool oldOnly, both, newOnly;
    };
    for (const Case& c :
         {Case{Qt::ShiftModifier, true, true, true}, Case{Qt::AltModifier, true, false, false},
          Case{Qt::ShiftModifier | Qt::AltModifier, false, true, false},
          Case{Qt::NoModifier, false, true, true}}) {
        selectRect(0, 0, 20, 20);
        view.setModifiers(c.modifiers);
        dragGesture(rect, {30, 30}, {10, 10});
        EXPECT_EQ(selected(5, 5), c.oldOnly) << c.modifiers.toInt();
        EXPECT_EQ(selected(15, 15), c.both) << c.modifiers.toInt();
        EXPECT_EQ(selected(25, 25), c.newOnly) << c.modifiers.toInt();
    }
}

TEST_F(RectTest, CursorShowsTheCombineModeOnlyOverAnActiveSelection) {
    const auto shape = [&](Qt::KeyboardModifiers m) {
        return rect.cursor(Tool::rectangleSelect, m, ctx()).shape();
    };
    EXPECT_EQ(shape(Qt::ShiftModifier | Qt::AltModifier), Qt::CrossCursor);
    selectRect(0, 0, 20, 20);
    EXPECT_EQ(shape(Qt::NoModifier), Qt::CrossCursor);
    EXPECT_EQ(shape(Qt::ShiftModifier), Qt::BitmapCursor);
    EXPECT_EQ(rect.cursor(Tool::rectangleSelect, Qt::ShiftModifier | Qt::AltModifier, ctx())
                  .pixmap()
                  .toImage(),
              ToolCursors::intersectSelection().pixmap().toImage());
}

TEST_F(RectTest, PressInsideTheSelectionMovesItByWholePixelsAsOneUndoStep) {
    selectRect(10, 10, 10, 10);
    press(rect, {15, 15});
    EXPECT_TRUE(state->moveMode());
    drag(rect, {18.4, 15.6});
    drag(rect, {18.45, 15.7});  // same whole-pixel offset: nothing new
    release(rect, {18.45, 15.7});
    EXPECT_EQ(selectedBounds(), QRect(13, 11, 10, 10));
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Move Selection"}));
    document->undo();
    EXPECT_EQ(selectedBounds(), QRect(10, 10, 10, 10));
}

TEST_F(RectTest, AMoveReleasedWhereItStartedStillLeavesItsStep) {
    selectRect(10, 10, 10, 10);
    dragGesture(rect, {15, 15}, {15.2, 15.2});
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Move Selection"}));
    EXPECT_EQ(selectedBounds(), QRect(10, 10, 10, 10));
}

// A click inside the selection is a move that never moved: its record keeps one snapshot as
// both states, copying the mask once, and its undo and redo still restore the mask.
TEST_F(RectTest, AClickInsideTheSelectionRecordsOneSnapshotForBothStates) {
    selectRect(10, 10, 10, 10);
    press(rect, {15, 15});
    release(rect, {15, 15});
    ASSERT_EQ(undoNames(), (std::vector<QString>{"Move Selection"}));
    const auto* record = dynamic_cast<const SelectionChangeOperation*>(
        document->undoStack().operations().back().get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->snapshotAfter(), record->snapshotBefore());
    EXPECT_EQ(record->flagsAfter(), record->flagsBefore());
    EXPECT_EQ(record->memoryCost(), record->snapshotBefore()->memorySize());
    selectRect(40, 40, 5, 5);  // unrecorded: what undo and redo must put back
    document->undo();
    EXPECT_EQ(selectedBounds(), QRect(10, 10, 10, 10));
    selectRect(40, 40, 5, 5);
    document->redo();
    EXPECT_EQ(selectedBounds(), QRect(10, 10, 10, 10));
}

// A move whose release never came (Space pushed the hand over it) must not stay on: the next
// press ends it, with its record, and starts its own gesture.
TEST_F(RectTest, APressEndsAMoveThatNeverSawItsRelease) {
    selectRect(10, 10, 10, 10);
    press(rect, {15, 15});
    drag(rect, {17, 15});
    press(rect, {50, 50});
    EXPECT_FALSE(state->moveMode());
    drag(rect, {60, 60});
    release(rect, {60, 60});
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Move Selection", "Rectangle Select"}));
    EXPECT_EQ(selectedBounds(), QRect(50, 50, 10, 10));
}

TEST_F(RectTest, ShiftOverTheSelectionStartsANewShapeInsteadOfAMove) {
    selectRect(10, 10, 10, 10);
    view.setModifiers(Qt::ShiftModifier);
    dragGesture(rect, {15, 15}, {30, 30});
    EXPECT_EQ(selectedBounds(), QRect(10, 10, 20, 20));
}

// When the combine step's temporary mask cannot be made the gesture still ends: no record,
// no marquee, the selection unchanged.
TEST_F(RectTest, ACombineThatCannotMakeItsMaskEndsCleanlyAndRecordsNothing) {
    selectRect(0, 0, 20, 20);
    view.setModifiers(Qt::ShiftModifier);
    press(rect, {30, 30});
    drag(rect, {10, 10});
    context->device->failNextTextureCreation();
    release(rect, {10, 10});
    EXPECT_TRUE(undoNames().empty());
    EXPECT_FALSE(state->dragPathLayer()->dragPath());
    EXPECT_FALSE(state->isDragging());
    EXPECT_EQ(state->activeOperation(), nullptr);
    EXPECT_EQ(selectedBounds(), QRect(0, 0, 20, 20));
}

// The combine step draws into a mask kept from the gesture before; a shape that could not be
// drawn combines as no shape, not as that earlier one.
TEST_F(RectTest, AShapeThatCouldNotBeDrawnCombinesAsNothingWhateverCameBefore) {
    selectRect(0, 0, 20, 20);
    view.setModifiers(Qt::ShiftModifier);
    dragGesture(rect, {60, 60}, {80, 80});
    ASSERT_TRUE(selected(70, 70));
    view.setModifiers(Qt::ShiftModifier | Qt::AltModifier);
    press(rect, {30, 30});
    drag(rect, {10, 10});
    context->device->failNextCommandBuffer();  // the rectangle's own dispatch
    release(rect, {10, 10});
    EXPECT_EQ(selectedBounds(), std::nullopt);  // intersected with nothing
}

using EllipseTest = SelectionToolTest;

TEST_F(EllipseTest, AltWithoutASelectionDrawsFromTheCentre) {
    view.setModifiers(Qt::AltModifier);
    press(ellipse, {50, 50});
    drag(ellipse, {60, 70});
    ASSERT_TRUE(state->dragPathLayer()->dragPath());
    EXPECT_EQ(std::get<SelectionPath::Ellipse>(state->dragPathLayer()->dragPath()->shapeHint),
              (SelectionPath::Ellipse{{50, 50}, {10, 20}}));
    release(ellipse, {60, 70});
    EXPECT_TRUE(selected(41, 50));
    EXPECT_TRUE(selected(50, 32));
    EXPECT_FALSE(document->selection()->isFullSelection());
    EXPECT_EQ(undoNames(), (std::vector<QString>{"Ellipse Select"}));
}

TEST_F(EllipseTest, AltWithASelectionSubtractsAnEllipseDrawnFromTheCorner) {
    selectRect(0, 0, 100, 100);
    view.setModifiers(Qt::AltModifier);
    dragGesture(ellipse, {50, 50}, {60, 70});
    EXPECT_FALSE(selected(55, 60));
    EXPECT_TRUE(selected(45, 45));
}

TEST_F(EllipseTest, IsNotClampedAndReplacesTheSelectionEvenOffTheCanvas) {
    // Centre (0, 0), radii 20: a box clamped to the canvas would give centre (10, 10).
    dragGesture(ellipse, {20, 20}, {-20, -20});
    EXPECT_TRUE(selected(18, 2));
    EXPECT_FALSE(selected(15, 15));
    // An ellipse wholly beyond the canvas replaces the selection with nothing.
    selectRect(0, 0, 10, 10);
    dragGesture(ellipse, {120, 120}, {150, 150});
    EXPECT_EQ(selectedBounds(), std::nullopt);
}

TEST_F(EllipseTest, CtrlMakesACircle) {
    view.setModifiers(Qt::ControlModifier);
    press(ellipse, {10, 10});
    drag(ellipse, {50, 30});
    EXPECT_EQ(std::get<SelectionPath::Ellipse>(state->dragPathLayer()->dragPath()->shapeHint),
              (SelectionPath::Ellipse{{30, 30}, {20, 20}}));
    EXPECT_EQ(document->dragSize(), (DragSize{40, 40}));
}

}  // namespace
}  // namespace velvik::testing
