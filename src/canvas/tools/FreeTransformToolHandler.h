#pragma once

#include <QTransform>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/tools/CanvasToolHandler.h"
#include "canvas/tools/LayerTransformSupport.h"

namespace velvik {

class FreeTransformOverlayLayer;
class MoveLayerOperation;
class ToolState;

// Free transform, a temporary tool: when it becomes current it copies the selected layer's
// pixels (or its mask's) and takes their content rectangle as the frame. Drags of the body
// translate, of the eight handles scale about the opposite handle, of the ring around them
// rotate about the frame's centre; they compose into one affine transform, and every drag step
// draws the whole target again from the copy through it (the layer is the live preview).
// A confirm request (Return or keypad Enter) commits it as one "Free Transform" undo record, a
// cancel request (Escape) restores the copy exactly; both pop the temporary tool. Leaving the
// tool otherwise, or the shell finishing the open edit, commits.
//
// When no transform can start (no editable layer, a locked or empty one) the handler beeps
// and pops the temporary tool at once, rather than leave the user in a tool that does
// nothing. The transform keeps writing to the texture it started on (layer id and mask flag).
class FreeTransformToolHandler final : public CanvasToolHandler {
public:
    FreeTransformToolHandler(const gpu::GpuContext& context, ToolState& toolState);
    ~FreeTransformToolHandler() override;

    std::shared_ptr<CanvasViewLayer> overlayLayer() const override;
    const std::shared_ptr<FreeTransformOverlayLayer>& transformOverlay() const { return overlay_; }

    void activate(const ToolContext& context) override;
    void deactivate(const ToolContext& context) override;
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    void mouseMoved(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;
    void documentWillChange(const ToolContext& context) override;

    // The transform in progress: from a start that copied the layer to its commit or cancel.
    bool hasOpenEdit() const override { return originalTexture_ != nullptr; }
    // Commits it and pops the temporary tool.
    void finishOpenEdit(const ToolContext& context) override;
    // Confirm commits, cancel restores; both pop the temporary tool. Only while a transform is
    // in progress.
    bool handleRequest(ToolRequest request, const ToolContext& context) override;

    // Keeps the previewed pixels and records them; does not pop the tool.
    void commitTransform(const ToolContext& context);
    // Restores the pixels from the copy; records nothing; does not pop the tool.
    void cancelTransform(const ToolContext& context);

    // The transform so far: the finished drags, then the running one.
    QTransform totalTransform() const { return baseTransform_ * currentDragTransform_; }
    std::optional<TransformHandle> hitTest(QPointF viewPoint, const CanvasToolView& view) const;

    // The frame's corners (top-left, top-right, bottom-right, bottom-left of the frame) and
    // handle points through the transform, in document coordinates.
    static std::array<QPointF, 4> transformedCorners(const QTransform& transform,
                                                     const QRectF& frame);
    static std::array<QPointF, 8> handlePoints(const QTransform& transform, const QRectF& frame);
    // The opposite handle of a scale handle, in the untransformed frame.
    static QPointF anchorPoint(TransformHandle handle, const QRectF& frame);
    // Whether point lies in the quadrilateral (edges included), whichever way round its
    // corners go, so a mirrored frame can still be grabbed.
    static bool quadContains(const std::array<QPointF, 4>& corners, QPointF point);

private:
    void reset(const ToolContext& context);
    void updateOverlay();
    QTransform scaleTransform(TransformHandle handle, bool shift, QPointF point) const;
    void endTemporaryTool();

    const gpu::GpuContext& context_;
    ToolState& toolState_;
    std::shared_ptr<FreeTransformOverlayLayer> overlay_;

    gpu::TexturePtr originalTexture_;
    QRectF contentRect_;
    QTransform baseTransform_;
    QTransform currentDragTransform_;
    std::unique_ptr<MoveLayerOperation> undoOp_;
    std::optional<QUuid> layerID_;
    bool editingMask_ = false;
    std::optional<QPointF> dragStart_;
    TransformHandle dragHandle_ = TransformHandle::inside;
    double dragStartAngle_ = 0;
    // Whether any drag step drew the target since activation.
    bool drewPixels_ = false;
};

}  // namespace velvik
