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
class ToolState;

// Free transform, a temporary tool: when it becomes current it takes the content rectangle of
// the selected layer's pixels (or its mask's) as the frame. Drags of the body translate, of
// the eight handles scale about the opposite handle, of the ring around them rotate about the
// frame's centre; they compose into one affine transform. The layer is not touched meanwhile:
// the canvas previews the transform through the view composite, at the resolution the view
// shows. A confirm request (Return or keypad Enter) draws the change once at full resolution
// and records one "Free Transform" undo step (see commitLayerChange); a cancel request
// (Escape) ends the preview, leaving the pixels exactly as they were; both pop the temporary
// tool. Leaving the tool otherwise, or the shell finishing the open edit, commits.
//
// When no transform can start (no editable layer, a locked or empty one) the handler beeps
// and pops the temporary tool at once, rather than leave the user in a tool that does
// nothing. The commit writes to the layer the transform started on (layer id and mask flag).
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

    // The transform in progress: from a start that found a frame to its commit or cancel.
    bool hasOpenEdit() const override { return open_; }
    // Commits it and pops the temporary tool.
    void finishOpenEdit(const ToolContext& context) override;
    // Confirm commits, cancel restores; both pop the temporary tool. Only while a transform is
    // in progress.
    bool handleRequest(ToolRequest request, const ToolContext& context) override;

    // Keeps the previewed pixels and records them; does not pop the tool.
    void commitTransform(const ToolContext& context);
    // Ends the preview; the pixels were never changed; records nothing; does not pop the tool.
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
    void showPreview(const ToolContext& context);
    // Draws the transform into the target and records it; false when it could not be made.
    bool writeTransform(Document& document, const std::shared_ptr<Document>& owner);

    const gpu::GpuContext& context_;
    ToolState& toolState_;
    std::shared_ptr<FreeTransformOverlayLayer> overlay_;

    bool open_ = false;
    QRectF contentRect_;
    ContentBoundsCache contentBounds_;
    QTransform baseTransform_;
    QTransform currentDragTransform_;
    std::optional<QUuid> layerID_;
    bool editingMask_ = false;
    std::optional<QPointF> dragStart_;
    TransformHandle dragHandle_ = TransformHandle::inside;
    double dragStartAngle_ = 0;
    // Whether any drag step changed the transform since activation.
    bool dragged_ = false;
};

}  // namespace velvik
