#pragma once

#include <QTransform>
#include <QUuid>

#include <memory>
#include <optional>

#include "canvas/tools/CanvasToolHandler.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "gpu/Geometry.h"

namespace velvik {

class MoveToolOverlayLayer;

// The move tool: moves, scales (eight handles) or rotates (the ring around them) the pixels of
// the selected layer, or of its mask when the mask is selected. While current it shows the
// bounding rectangle of the layer's non-empty pixels. The layer is not touched while the
// gesture runs: every drag step only changes the preview the canvas draws (the view
// composite, at the resolution the view shows), so its cost follows the view, not the layer.
// The release draws the change once at full resolution, exactly as the last step showed
// (see commitLayerChange: the layer gets a new texture and the replaced one becomes the
// snapshot of one undo record, "Move", "Scale" or "Rotate"); a gesture that comes back to its
// start changes nothing. A gesture cut short (the tool or the document
// changes) leaves the layer as it was.
//
// The release writes to the texture the gesture started on (found by layer id and mask flag),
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
    bool isGestureRunning() const { return gestureRunning_; }

    // The part of the content rectangle under a view point.
    std::optional<TransformHandle> hitTest(QPointF viewPoint, const CanvasToolView& view) const;

private:
    void computeContentRect(const Document& document);
    void showContentRect();
    void endGesture(const ToolContext& context);
    void dragRotate(QPointF point, bool shift);
    void dragScale(QPointF point, bool shift);
    // The gesture's change as a transform of document positions, for the preview.
    QTransform previewTransform() const;
    // Draws the gesture's change into target from source (the layer as it was at the press).
    bool drawChange(gpu::Texture& target, gpu::Texture& copy, ColorMode mode) const;
    // Writes the change into the layer and records it; false when it could not be made.
    bool commit(Document& document, const std::shared_ptr<Document>& owner);

    const gpu::GpuContext& context_;
    std::shared_ptr<MoveToolOverlayLayer> overlay_;

    std::optional<gpu::PixelRect> contentRect_;
    ContentBoundsCache contentBounds_;
    std::optional<QUuid> layerID_;
    bool editingMask_ = false;

    // The gesture, from a press that started one to its release.
    bool gestureRunning_ = false;
    gpu::PixelRect originalRect_;
    QPointF dragStart_;
    TransformHandle dragHandle_ = TransformHandle::inside;
    std::array<std::int32_t, 2> lastPixelDelta_{0, 0};
    float rotation_ = 0;
    float dragStartAngle_ = 0;
    // The last scale step's rectangles (x, y, width, height), from and to.
    std::array<float, 4> scaleFrom_{};
    std::array<float, 4> scaleTo_{};
    // Whether the last step differs from the press (the release then changes the pixels).
    bool changedPixels_ = false;
};

}  // namespace velvik
