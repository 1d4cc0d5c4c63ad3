/*
 * Runs the free transform tool through whole edits and checks what reaches the layer, the preview,
 * the undo history and the tool state. An edit opens when start() pushes the temporary tool and
 * activates the handler, which frames the pixels it finds. Drags then build up one total transform
 * that shows only as the view's layer preview. Confirming, committing, deactivating the handler or
 * finishing the open edit writes the pixels, while cancelling drops the transform. Most drags move
 * by whole pixels, so results can be compared exactly with shiftedContent().
 */
#include "canvas/FreeTransformOverlayLayer.h"
#include "canvas/tools/TransformToolFixture.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"

namespace velvik::testing {
namespace {

class FreeTransformTest : public TransformToolTest {
protected:
    // The tool is pushed before activation because ending the edit, or failing to open one, pops
    // it again.
    void start() {
        toolState.pushTemporaryTool(Tool::freeTransform);
        transform.activate(ctx());
    }
    bool request(ToolRequest r) { return transform.handleRequest(r, ctx()); }
    // Maps the fixture's content square, not the handler's own frame, so it holds only for an edit
    // that began with the content at (30, 30). Index 0 is the top left, 1 the top right and 2 the
    // bottom right.
    std::array<QPointF, 4> corners() const {
        return FreeTransformToolHandler::transformedCorners(transform.totalTransform(),
                                                            QRectF(kX, kY, kW, kH));
    }

    FreeTransformToolHandler transform{*context, toolState};
};

TEST_F(FreeTransformTest, TwoDragsCompose) {
    start();
    ASSERT_TRUE(transform.hasOpenEdit());
    dragGesture(transform, {50, 50}, {60, 50});  // translate by 10
    // The bottom-right handle now sits at (80, 70); Shift scales it freely about (40, 30).
    view.setModifiers(Qt::ShiftModifier);
    // The first drag left the frame at x 40 to 80 and y 30 to 70. Pulling its corner to (60, 50)
    // halves both 40-pixel sides about (40, 30), giving the 20 x 20 result checked after the
    // commit.
    dragGesture(transform, {80, 70}, {60, 50});
    const auto c = corners();
    EXPECT_NEAR(c[0].x(), 40, 1e-9);
    EXPECT_NEAR(c[0].y(), 30, 1e-9);
    EXPECT_NEAR(c[2].x(), 60, 1e-9);
    EXPECT_NEAR(c[2].y(), 50, 1e-9);
    // Only the preview shows the transform until it is committed.
    EXPECT_EQ(pixels(*layer->texture()), original);
    ASSERT_TRUE(view.layerPreview);
    EXPECT_EQ(view.layerPreview->transform, transform.totalTransform());
    transform.commitTransform(ctx());
    EXPECT_FALSE(view.layerPreview);
    const auto bounds =
        context->layerContentBoundingRect(*layer->texture(), document->colorMode(), false);
    EXPECT_EQ(bounds, (gpu::PixelRect{40, 30, 20, 20}));
}

TEST_F(FreeTransformTest, AMirroredFrameCanStillBeGrabbed) {
    start();
    view.setModifiers(Qt::ShiftModifier);
    // The right edge dragged across the left one mirrors the x axis.
    dragGesture(transform, {70, 50}, {0, 50});
    // The left edge stays at x 30 and the right one lands on 0, a scale of (0 - 30) / (70 - 30) =
    // -0.75. The corners now run the other way round, and the hit test must still find the inside.
    const auto c = corners();
    EXPECT_NEAR(c[1].x(), 0, 1e-9);
    EXPECT_TRUE(FreeTransformToolHandler::quadContains(c, {15, 46}));
    EXPECT_EQ(transform.hitTest({15, 46}, view), TransformHandle::inside);
    transform.commitTransform(ctx());
    // The leftmost column of the result holds the rightmost column of the content.
    EXPECT_GT(readPixel(*layer->texture(), 0, 50)[0], readPixel(*layer->texture(), 25, 50)[0]);
}

TEST_F(FreeTransformTest, CancelRestoresExactlyAndPopsTheTool) {
    start();
    dragGesture(transform, {50, 50}, {57.3, 52.1});
    // After a shift of (7.3, 2.1) the middle of the right edge is at (77.3, 52.1), so this drag
    // scales on top of a fractional move.
    dragGesture(transform, {77.3, 52.1}, {95, 60});
    // The transform is only previewed: the pixels were never changed.
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
    ASSERT_TRUE(view.layerPreview);
    EXPECT_FALSE(view.layerPreview->transform.isIdentity());
    EXPECT_FALSE(request(ToolRequest::removeLastPoint));
    EXPECT_TRUE(request(ToolRequest::cancel));
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
    EXPECT_FALSE(view.layerPreview);
    EXPECT_TRUE(undoNames().empty());
    EXPECT_FALSE(transform.hasOpenEdit());
    EXPECT_NE(toolState.currentTool(), Tool::freeTransform);
    EXPECT_FALSE(transform.transformOverlay()->corners());
}

TEST_F(FreeTransformTest, AStartAfterTheLayerChangedFramesTheNewPixels) {
    start();
    // The first frame ends at 70 on both axes, so the point is outside. The pixel written at (90,
    // 95) stretches the next frame to 91 by 96, which takes it in.
    EXPECT_EQ(transform.hitTest({78, 83}, view), std::nullopt);
    ASSERT_TRUE(request(ToolRequest::cancel));
    writePixel(*layer->texture(), 90, 95, {1, 0, 0, 1});
    layer->texture()->markChanged(gpu::Region{{90, 95}, {1, 1}});  // as writers record it
    start();
    EXPECT_EQ(transform.hitTest({78, 83}, view), TransformHandle::inside);
}

TEST_F(FreeTransformTest, ConfirmLeavesOneUndoRecord) {
    start();
    dragGesture(transform, {50, 50}, {55, 50});
    dragGesture(transform, {55, 50}, {55, 55});
    EXPECT_TRUE(request(ToolRequest::confirm));
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(5, 5));
    // Two drags, 5 right and 5 down, are stored as a single step, so one undo takes back both.
    EXPECT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Free Transform")});
    EXPECT_TRUE(document->isDirty());
    EXPECT_NE(toolState.currentTool(), Tool::freeTransform);
    document->undo();
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(0, 0));
    document->redo();
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(5, 5));
}

TEST_F(FreeTransformTest, ApplyingNothingRecordsNothing) {
    start();
    // A press and release at the same point leaves the identity transform, and committing that
    // must neither record a step nor dirty the document.
    press(transform, {50, 50});
    release(transform, {50, 50});
    transform.commitTransform(ctx());
    EXPECT_TRUE(undoNames().empty());
    EXPECT_FALSE(document->isDirty());
}

TEST_F(FreeTransformTest, TransformsTheSelectedMask) {
    const auto other = addMaskedLayerSelectingMask();
    start();
    dragGesture(transform, {50, 50}, {60, 50});
    transform.commitTransform(ctx());
    const gpu::Texture& mask = *other->mask()->maskTexture()->texture();
    // The mask's square began at x 30, so after a shift of 10 its left column is at 40 and column
    // 30 is empty.
    EXPECT_EQ(readPixel(mask, kX + 10, kY)[0], 1.0f);
    EXPECT_EQ(readPixel(mask, kX, kY)[0], 0.0f);
    ASSERT_EQ(document->undoStack().operations().size(), 1u);
}

TEST_F(FreeTransformTest, LeavingTheToolOrFinishingTheOpenEditCommits) {
    start();
    dragGesture(transform, {50, 50}, {53, 50});
    transform.deactivate(ctx());
    EXPECT_EQ(undoNames(), std::vector<QString>{QStringLiteral("Free Transform")});
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(3, 0));

    toolState.popTemporaryTool();  // as the tool change that deactivated it did
    start();
    dragGesture(transform, {53, 50}, {55, 50});
    // Unlike deactivate() above, this also pops the temporary tool. The second edit starts from
    // the committed pixels, so the shifts add up: 3 + 2 = 5.
    transform.finishOpenEdit(ctx());
    EXPECT_FALSE(transform.hasOpenEdit());
    EXPECT_EQ(undoNames(), (std::vector<QString>{QStringLiteral("Free Transform"),
                                                 QStringLiteral("Free Transform")}));
    EXPECT_EQ(pixels(*layer->texture()), shiftedContent(5, 0));
    EXPECT_NE(toolState.currentTool(), Tool::freeTransform);
}

TEST_F(FreeTransformTest, APressOutsideTheFrameKeepsTheTransform) {
    start();
    // (95, 95) is beyond the frame's edge at 70, so the drag grabs nothing and the edit stays
    // open.
    dragGesture(transform, {95, 95}, {50, 50});
    EXPECT_TRUE(transform.hasOpenEdit());
    EXPECT_TRUE(transform.totalTransform().isIdentity());
}

TEST_F(FreeTransformTest, WhenItCannotStartTheTemporaryToolIsPopped) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "empty");
        // A fresh document and layer for each round, so the lock from the first does not carry
        // into the empty case.
        SetUp();
        if (locked)
            layer->setIsLocked(true);
        else
            fillTexture(*layer->texture(), [](std::int64_t, std::int64_t) {
                return Pixel{0, 0, 0, 0};
            });
        start();
        EXPECT_FALSE(transform.hasOpenEdit());
        EXPECT_FALSE(request(ToolRequest::confirm));
        // The pop may still be waiting in the view's queue, so the queue is run before the tool is
        // checked.
        view.runQueuedWork();
        EXPECT_NE(toolState.currentTool(), Tool::freeTransform);
    }
}

}  // namespace
}  // namespace velvik::testing
