#pragma once

#include <memory>
#include <optional>

#include "canvas/tools/CanvasToolHandler.h"
#include "gpu/GpuContext.h"

namespace velvik {

class DragPathOverlayLayer;
class ToolState;

// The zoom tool. A click zooms one table step about the clicked point (out with Alt). A drag
// of kDragThreshold view points or more either draws a marquee, previewed on the tool's own
// drag-path overlay, that the release fits into the view, or, with the "scrubby zoom"
// setting, zooms continuously about the press point: each view point dragged right multiplies
// the zoom by kScrubbyStepFactor, each point left divides it. Zooms stay within the zoom
// table's range.
class ZoomToolHandler final : public CanvasToolHandler {
public:
    static constexpr double kDragThreshold = 3.0;        // view points
    static constexpr double kScrubbyStepFactor = 1.005;  // per view point dragged sideways

    // context and toolState must outlive the handler; the scrubby setting is read from
    // toolState at each drag and release.
    ZoomToolHandler(const gpu::GpuContext& context, const ToolState& toolState);
    ~ZoomToolHandler() override;

    std::shared_ptr<CanvasViewLayer> overlayLayer() const override;
    const std::shared_ptr<DragPathOverlayLayer>& dragPathLayer() const { return dragPathLayer_; }

    // The zoom-out lens while the given modifiers hold Alt, else the zoom-in lens.
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    // Looks at the document or moves the view; changes nothing in it.
    bool pressChangesDocument() const override { return false; }
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;

private:
    void scrubbyStep(double factor, const ToolContext& context);
    void zoomToMarquee(const ToolContext& context);
    void clickZoom(QPointF viewPoint, bool zoomIn, const ToolContext& context);
    void reset(const ToolContext& context);

    const ToolState& toolState_;
    const std::shared_ptr<DragPathOverlayLayer> dragPathLayer_;
    // Document points of the press and of the latest drag; the view point of the press and of
    // the previous scrubby step. All none outside a gesture.
    std::optional<QPointF> dragStart_;
    std::optional<QPointF> dragCurrent_;
    std::optional<QPointF> dragScreenOrigin_;
    std::optional<QPointF> scrubbyLastScreenPoint_;
    bool thresholdMet_ = false;
};

}  // namespace velvik
