/*
 * Drives a MoveToolHandler through press, drag and release over a square of content 40 pixels wide
 * and high at (30, 30), then reads back the layer's pixels, the tool's rectangle and the undo
 * stack. A press fixes the target and the starting pixels, drags update only the tool's rectangle
 * and the view's preview, and the release draws the result and records one step. Where the cases
 * share one test, SetUp is run again for each, so pixels and history start afresh. Failure,
 * cancellation, no net movement and a locked layer must leave the pixels and the undo history as
 * they were.
 */
#include <cmath>
#include <numbers>

#include "canvas/MoveToolOverlayLayer.h"
#include "canvas/tools/TransformToolFixture.h"
#include "commands/PixelOperations.h"
#include "engine/BackgroundCompressor.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"

namespace velvik::testing {
namespace {

class MoveToolTest : public TransformToolTest {
protected:
    // The base sets up the document and layer first, because activation measures the layer's
    // content at once.
    void SetUp() override {
        TransformToolTest::SetUp();
        move.activate(ctx());
    }
    // This initialiser dereferences context during construction, before SetUp runs, so the base
    // must hold a context by then.
    MoveToolHandler move{*context};
};

TEST_F(MoveToolTest, ActivationShowsTheContentRectangle) {
    EXPECT_EQ(move.contentRect(), (gpu::PixelRect{kX, kY, kW, kH}));
    EXPECT_EQ(move.moveToolOverlay()->moveToolRect(),
              (MoveToolOverlayLayer::Rect{30.0f, 30.0f, 40.0f, 40.0f}));
}

// Both radii include their limit: a distance of 6 still hits a handle and 15 still hits the
// rotation ring. The point (50, 36) also lies in the body, so handles must win over the inside.
TEST_F(MoveToolTest, HandleAndRingHitRadii) {
    struct Case {
        QPointF point;
        std::optional<TransformHandle> expected;
    };
    const Case cases[] = {
        {{30, 24}, TransformHandle::topLeft},      // exactly 6 from the corner
        {{50, 36}, TransformHandle::topCenter},    // 6 below the top centre
        {{76, 70}, TransformHandle::bottomRight},  // 6 right of the corner
        {{23.9, 30}, TransformHandle::rotate},     // just beyond the handle
        {{15, 30}, TransformHandle::rotate},       // exactly 15 from the corner
        {{14.9, 30}, std::nullopt},                // beyond the ring, outside the body
        {{50, 50}, TransformHandle::inside},
        {{90, 90}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(move.hitTest(c.point, view), c.expected) << c.point.x() << "," << c.point.y();
}

TEST_F(MoveToolTest, MovesByRoundedOffsetsAndRecordsOneMove) {
    press(move, {50, 50});
    drag(move, {52.6, 48.4});  // (2.6, -1.6) rounds to (3, -2)
    release(move, {52.6, 48.4});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(3, -2));
    EXPECT_EQ(move.contentRect(), (gpu::PixelRect{kX + 3, kY - 2, kW, kH}));
    EXPECT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Move")});
    // A gesture that changes the layer leaves one item of queued view work; one that ends back at
    // its start leaves none.
    EXPECT_EQ(view.runQueuedWork(), 1);
    EXPECT_TRUE(document->isDirty());
    document->undo();
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
}

TEST_F(MoveToolTest, TheReleaseKeepsTheOldTextureAsItsSnapshotWithoutACopy) {
    // Held only as an address to compare with after the release; it does not keep the texture
    // alive.
    const gpu::Texture* old = layer->texture().get();
    // The snapshot is looked at before its compression can let the texture go.
    const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
    press(move, {50, 50});
    drag(move, {53, 50});
    release(move, {53, 50});
    // The release gives the layer a different texture, which lets the undo record take over the
    // old one instead of copying it.
    EXPECT_NE(layer->texture().get(), old);
    const auto* operation =
        dynamic_cast<const PixelOperation*>(document->undoStack().operations().back().get());
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->snapshotBefore()->holdsAdoptedTexture());
}

TEST_F(MoveToolTest, APressStartsFromThePixelsAsTheyAreNow) {
    // Another tool adds a pixel outside the rectangle shown since the activation.
    writePixel(*layer->texture(), 80, 85, {1, 0, 0, 1});
    layer->texture()->markChanged(gpu::Region{{80, 85}, {1, 1}});  // as writers record it
    press(move, {50, 50});
    // The new pixel stretches the rectangle from 30 through 80 and from 30 through 85: 80 - 30 + 1
    // = 51 wide and 85 - 30 + 1 = 56 high. A rectangle kept from the activation would still be 40
    // by 40.
    EXPECT_EQ(move.contentRect(), (gpu::PixelRect{kX, kY, 51, 56}));
    release(move, {50, 50});
}

TEST_F(MoveToolTest, AfterAMoveTheRectangleIsThatOfTheMovedPixels) {
    struct Case {
        const char* name;
        QPointF to;
    };
    const Case cases[] = {
        {"inside", {57, 41}},
        {"to the corner", {20, 20}},
        {"partly off the left", {5, 50}},
        {"partly off the bottom right", {95, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        press(move, {50, 50});
        drag(move, c.to);
        release(move, c.to);
        ASSERT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Move")});
        // The expected rectangle is measured from the texture, since shifting the old one is not
        // enough at the canvas edge. Dragging to (5, 50) shifts by -45, so the square would span
        // -15 to 25, but only columns 0 to 25 hold pixels.
        EXPECT_EQ(move.contentRect(), context->layerContentBoundingRect(
                                          *layer->texture(), document->colorMode(), false));
        // Moved back by a second gesture, from the rectangle the first one left.
        press(move, c.to);
        drag(move, {50, 50});
        release(move, {50, 50});
        EXPECT_EQ(move.contentRect(), context->layerContentBoundingRect(
                                          *layer->texture(), document->colorMode(), false));
    }
}

TEST_F(MoveToolTest, TheLayerIsUntouchedUntilTheReleaseAndThePreviewShowsTheStep) {
    struct Case {
        const char* name;
        QPointF press, to;
        QPointF previewedCorner;  // where the preview puts the content's top-left corner
    };
    // The move of (5.4, -3.4) rounds to (5, -3), taking the corner to (35, 27). The scale is (90 -
    // 30) / 40 = 1.5 about the top-left corner, which therefore stays put. The quarter turn takes
    // the corner's offset from the centre, (-20, -20), to (20, -20), which is (70, 30).
    const Case cases[] = {
        {"move", {50, 50}, {55.4, 46.6}, {35, 27}},
        {"scale", {70, 70}, {90, 90}, {30, 30}},
        {"rotate", {85, 50}, {50, 85}, {70, 30}},  // a quarter turn about (50, 50)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        document->thumbnailManager().generateAllThumbnails(*document);
        const std::optional<QImage> thumbnail = layer->thumbnailImage();
        ASSERT_TRUE(thumbnail);
        press(move, c.press);
        // The preview has to exist from the press on, before the first drag.
        ASSERT_TRUE(view.layerPreview);
        drag(move, c.to);
        // Nothing reads a half-done layer: its pixels and thumbnail are those of the press.
        EXPECT_EQ(pixels(*layer->texture()), original);
        document->thumbnailManager().generateAllThumbnails(*document);
        EXPECT_EQ(layer->thumbnailImage(), thumbnail);
        ASSERT_TRUE(view.layerPreview);
        EXPECT_EQ(view.layerPreview->layerID, layer->id());
        EXPECT_FALSE(view.layerPreview->mask);
        // The transform maps document positions at the press to previewed ones, so mapping the
        // original corner is enough to check each kind of gesture.
        const QPointF corner = view.layerPreview->transform.map(QPointF(kX, kY));
        EXPECT_NEAR(corner.x(), c.previewedCorner.x(), 1e-4);
        EXPECT_NEAR(corner.y(), c.previewedCorner.y(), 1e-4);
        release(move, c.to);
        EXPECT_FALSE(view.layerPreview);
        EXPECT_NE(pixels(*layer->texture()), original);
        // Undo and redo go back and forth between the two pictures exactly.
        const std::vector<Pixel> moved = pixels(*layer->texture());
        document->undo();
        EXPECT_EQ(pixels(*layer->texture()), original);
        document->redo();
        EXPECT_EQ(pixels(*layer->texture()), moved);
    }
}

// A move whose drawing fails after undo leaves the undone steps redoable.
TEST_F(MoveToolTest, AFailedMoveAfterUndoKeepsTheRedoSteps) {
    // Two steps, 3 to the right and then 4 down, are recorded and undone, so both are waiting to
    // be redone when the failing move begins.
    dragGesture(move, {50, 50}, {53, 50});
    const std::vector<Pixel> first = pixels(*layer->texture());
    dragGesture(move, {53, 50}, {53, 54});
    const std::vector<Pixel> second = pixels(*layer->texture());
    ASSERT_TRUE(document->undo().ok());
    ASSERT_TRUE(document->undo().ok());
    const UndoStack& stack = document->undoStack();
    bool moved = false;
    // Each round makes a later command buffer fail, until the move needs fewer than that and
    // succeeds. The limit of 16 keeps the loop finite, and the check on moved after it catches a
    // move that never got through.
    for (std::int64_t k = 0; k < 16 && !moved; ++k) {
        SCOPED_TRACE(::testing::Message() << "command buffer " << k << " fails");
        press(move, {50, 50});
        drag(move, {45, 50});
        context->device->failNextCommandBuffer(k);
        release(move, {45, 50});
        // Disarmed before anything else runs, so that a failure the move did not use up cannot hit
        // the reads, undo and redo below.
        context->device->failNextCommandBuffer(-1);
        // With both steps undone the index is not 0; it becomes 0 only when the new move is
        // recorded as the first operation.
        moved = stack.currentIndex() == 0;
        if (moved)
            break;
        EXPECT_EQ(pixels(*layer->texture()), original);
        ASSERT_EQ(stack.operations().size(), 2u);
        ASSERT_TRUE(document->redo().ok());
        EXPECT_EQ(pixels(*layer->texture()), first);
        ASSERT_TRUE(document->redo().ok());
        EXPECT_EQ(pixels(*layer->texture()), second);
        // Back to the original pixels with two steps to redo, the state the next round starts
        // from.
        ASSERT_TRUE(document->undo().ok());
        ASSERT_TRUE(document->undo().ok());
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(-5, 0));
    // Only a move that succeeded may drop the two undone steps and take their place.
    EXPECT_EQ(stack.operations().size(), 1u);
}

TEST_F(MoveToolTest, AGestureCutShortLeavesTheLayerAsItWas) {
    press(move, {50, 50});
    drag(move, {60, 55});
    // Deactivating in place of a release drops the preview. There are no pixels to restore,
    // because the drag never drew into the layer.
    move.deactivate(ctx());
    EXPECT_FALSE(view.layerPreview);
    EXPECT_EQ(pixels(*layer->texture()), original);
    EXPECT_TRUE(undoNames().empty());
}

TEST_F(MoveToolTest, ContentMovedOffTheCanvasAndBackIsIntact) {
    press(move, {50, 50});
    drag(move, {-10, 50});  // most of the square leaves the canvas
    // The offset is taken from the press, giving (1, -1), and applied to the original pixels. At
    // the previous drag the square spanned -30 to 10, so building on that step would have lost 30
    // columns.
    drag(move, {51, 49});
    release(move, {51, 49});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(1, -1));
}

TEST_F(MoveToolTest, AGestureBackAtItsStartChangesNothing) {
    press(move, {50, 50});
    drag(move, {60, 60});
    // The offset (0.2, -0.2) rounds to (0, 0), so the release counts as no change even though the
    // drag went 10 pixels away in between.
    drag(move, {50.2, 49.8});
    release(move, {50.2, 49.8});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
    EXPECT_TRUE(undoNames().empty());
    EXPECT_EQ(view.runQueuedWork(), 0);
    EXPECT_FALSE(document->isDirty());
}

TEST_F(MoveToolTest, CornerAndEdgeScaling) {
    struct Case {
        const char* name;
        QPointF press, to;
        bool shift;
        gpu::PixelRect expected;
    };
    // For the first corner case the factors are 60 / 40 = 1.5 and 50 / 40 = 1.25, so both sides
    // become 50. The edge that keeps its aspect grows by 1.5 both ways, with the height spread
    // evenly about y = 50: 20 to 80. In the last case the right edge stays at 70, so the narrowest
    // rectangle starts at 69.
    const Case cases[] = {
        // Aspect kept: the smaller factor wins.
        {"corner", {70, 70}, {90, 80}, false, {30, 30, 50, 50}},
        {"corner free", {70, 70}, {90, 80}, true, {30, 30, 60, 50}},
        // Past the anchor the rectangle goes to the other side, at a positive size.
        {"corner past anchor", {70, 70}, {20, 20}, true, {20, 20, 10, 10}},
        {"edge keeps aspect centred", {70, 50}, {90, 50}, false, {30, 20, 60, 60}},
        {"edge free", {70, 50}, {90, 50}, true, {30, 30, 60, 40}},
        {"edge stops one pixel short", {30, 50}, {95, 50}, true, {69, 30, 1, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Shift frees the aspect ratio when scaling; for rotation it snaps the angle instead.
        view.setModifiers(c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        press(move, c.press);
        drag(move, c.to);
        // The rectangle already follows the drag here; the bounds measured after the release show
        // that the drawn pixels agree with it.
        EXPECT_EQ(move.contentRect(), c.expected);
        release(move, c.to);
        EXPECT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Scale")});
        const auto bounds =
            context->layerContentBoundingRect(*layer->texture(), document->colorMode(), false);
        EXPECT_EQ(bounds, c.expected);
    }
}

// A press on the corner handle with no travel gives a factor of 1, and the comparison is exact, so
// not even slight resampling blur is allowed.
TEST_F(MoveToolTest, ScalingByOneKeepsThePixelsExactly) {
    press(move, {70, 70});
    drag(move, {70, 70});
    release(move, {70, 70});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
}

TEST_F(MoveToolTest, ShiftSnapsTheRotationToFifteenDegrees) {
    // The ring beside the right middle handle, then 20 degrees further around the centre.
    const QPointF centre(50, 50);
    // This point is 35 from the centre and exactly 15 from the handle at (70, 50), the outer limit
    // of the ring.
    const QPointF start(85, 50);
    const double angle = 20.0 * std::numbers::pi / 180.0;
    const QPointF to = centre + QPointF(35 * std::cos(angle), 35 * std::sin(angle));
    view.setModifiers(Qt::ShiftModifier);
    press(move, start);
    drag(move, to);
    // 20 degrees is nearer to 15 than to 30, so it snaps to 15 degrees, which is pi / 12.
    EXPECT_NEAR(move.moveToolOverlay()->moveToolRotation(), std::numbers::pi / 12, 1e-6);
    // The modifiers are read at each drag, so letting go of Shift in mid-gesture brings back the
    // free angle at the same point.
    view.setModifiers(Qt::NoModifier);
    drag(move, to);
    EXPECT_NEAR(move.moveToolOverlay()->moveToolRotation(), angle, 1e-5);
    release(move, to);
    EXPECT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Rotate")});
    // The turn is now in the pixels, so the overlay's own rotation must return to zero or it would
    // be shown twice.
    EXPECT_EQ(move.moveToolOverlay()->moveToolRotation(), 0.0f);
    // The rectangle is recomputed from the turned pixels, which reach beyond the square.
    ASSERT_TRUE(move.contentRect());
    // A 40 pixel square turned by 20 degrees spans 40 * (cos 20 + sin 20), about 51 pixels.
    EXPECT_GT(move.contentRect()->width, kW);
}

TEST_F(MoveToolTest, MovesTheSelectedMask) {
    const auto other = addMaskedLayerSelectingMask();
    const std::vector<Pixel> layerBefore = pixels(*other->texture());
    press(move, {50, 50});
    drag(move, {55, 50});
    release(move, {55, 50});
    const gpu::Texture& mask = *other->mask()->maskTexture()->texture();
    EXPECT_EQ(readPixel(mask, kX + 5, kY)[0], 1.0f);
    // The column the mask moved away from must be emptied, while the layer's own pixels stay as
    // they were.
    EXPECT_EQ(readPixel(mask, kX, kY)[0], 0.0f);
    EXPECT_EQ(pixels(*other->texture()), layerBefore);
    ASSERT_EQ(document->undoStack().operations().size(), 1u);
}

TEST_F(MoveToolTest, KeepsEditingTheLayerItStartedOn) {
    const auto other = makeColorLayer(*context, *document, {0, 0, 0, 0});
    document->setRootNodes({LayerNode(layer), LayerNode(other)});
    press(move, {50, 50});
    // The selection changes between press and drag; the gesture must stay with the layer it was
    // pressed on and leave the newly selected one blank.
    document->setSelectedNodeID(other->id());
    drag(move, {53, 50});
    release(move, {53, 50});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(3, 0));
    EXPECT_EQ(pixels(*other->texture()), std::vector<Pixel>(kSide * kSide, Pixel{0, 0, 0, 0}));
}

TEST_F(MoveToolTest, ALockedLayerIsNotMoved) {
    layer->setIsLocked(true);
    press(move, {50, 50});
    drag(move, {60, 50});
    release(move, {60, 50});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
    EXPECT_TRUE(undoNames().empty());
    EXPECT_FALSE(document->isDirty());
}

}  // namespace
}  // namespace velvik::testing
