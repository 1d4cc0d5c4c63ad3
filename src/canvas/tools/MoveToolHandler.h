#pragma once

#include <QUuid>

#include <memory>
#include <optional>

#include "canvas/tools/CanvasToolHandler.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "gpu/Geometry.h"

namespace velvik {

class MoveLayerOperation;
class MoveToolOverlayLayer;

// The move tool: moves, scales (eight handles) or rotates (the ring around them) the pixels of
// the selected layer, or of its mask when the mask is selected. While current it shows the
// bounding rectangle of the layer's non-empty pixels. A press copies the target texture; every
// drag step draws the whole target again from that copy, so a gesture never resamples its own
// output and a drag that comes back to its start leaves the pixels exactly as they were. A
// release that changed the pixels records one undo record ("Move", "Scale" or "Rotate").
//
// The gesture keeps writing to the texture it started on (found by layer id and mask flag),
// whatever is selected meanwhile.
class MoveToolHandler final : public CanvasToolHandler {
public:
    explicit MoveToolHandler(const gpu::GpuContext& context);
    ~MoveToolHandler() override;

    std::shared_ptr<CanvasViewLayer> overlayLayer() const override;
    const std::shared_ptr<MoveToolOverlayLayer>& moveToolOverlay() const { return overlay_; }

    void activate(const ToolContext& context) override;
    void deactivate(const ToolContext& context) override;
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    void mouseMoved(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;
    void documentWillChange(const ToolContext& context) override;

    // The content rectangle as last computed, or as moved or scaled by the running gesture.
    const std::optional<gpu::PixelRect>& contentRect() const { return contentRect_; }
    bool isGestureRunning() const { return originalTexture_ != nullptr; }

    // The part of the content rectangle under a view point.
    std::optional<TransformHandle> hitTest(QPointF viewPoint, const CanvasToolView& view) const;

private:
    void computeContentRect(const Document& document);
    void showContentRect();
    void endGesture();
    void dragMove(QPointF point);
    void dragRotate(QPointF point, bool shift, gpu::Texture& target, ColorMode mode);
    void dragScale(QPointF point, bool shift, gpu::Texture& target, ColorMode mode);

    const gpu::GpuContext& context_;
    std::shared_ptr<MoveToolOverlayLayer> overlay_;

    std::optional<gpu::PixelRect> contentRect_;
    std::optional<QUuid> layerID_;
    bool editingMask_ = false;

    // The gesture, present from a press that started one to its release.
    gpu::TexturePtr originalTexture_;
    gpu::PixelRect originalRect_;
    QPointF dragStart_;
    TransformHandle dragHandle_ = TransformHandle::inside;
    std::unique_ptr<MoveLayerOperation> undoOp_;
    std::array<std::int32_t, 2> lastPixelDelta_{0, 0};
    float rotation_ = 0;
    float dragStartAngle_ = 0;
    // Whether any pass changed the target since the press.
    bool changedPixels_ = false;
};

}  // namespace velvik
