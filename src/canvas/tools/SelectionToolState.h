#pragma once

#include <memory>
#include <optional>

#include "canvas/DragPathOverlayLayer.h"
#include "canvas/tools/CanvasToolView.h"
#include "gpu/GpuContext.h"

namespace velvik {

// What the five selection tools share across mouse events. One per canvas view.
class SelectionToolState {
public:
    // context must outlive the state.
    explicit SelectionToolState(const gpu::GpuContext& context);

    // The overlay on which the marquee and lasso tools preview their shape.
    const std::shared_ptr<DragPathOverlayLayer>& dragPathLayer() const { return dragPathLayer_; }

    // Forgets the last hover hit test, so the next hover asks the mask again (the view calls
    // it whenever it chooses the cursor anew).
    void clearHoverCache() { lastHitPixel_.reset(); }

private:
    const gpu::GpuContext& context_;
    std::shared_ptr<DragPathOverlayLayer> dragPathLayer_;
    std::optional<PixelPoint> lastHitPixel_;
    bool lastHitResult_ = false;
};

}  // namespace velvik
