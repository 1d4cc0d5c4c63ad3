#pragma once

#include <optional>
#include <vector>

#include "canvas/CanvasViewLayer.h"
#include "canvas/OverlayPoint.h"
#include "engine/SelectionPath.h"
#include "gpu/Buffer.h"

namespace velvik {

// The marquee of the rectangle, ellipse and zoom tools and the line of the lasso tools. The
// selection tools share one; the zoom tool has its own. A tool hides it by setting both fields
// to none; the two fields are independent.
class DragPathOverlayLayer final : public CanvasViewLayer {
public:
    // context must outlive the layer: it makes the point buffers.
    explicit DragPathOverlayLayer(const gpu::GpuContext& context);

    // The marquee in document coordinates; only its shape hint is drawn (a rect or an ellipse;
    // a polygon hint draws no shape, and the path's points are never drawn).
    const std::optional<SelectionPath>& dragPath() const { return dragPath_; }
    void setDragPath(std::optional<SelectionPath> path);

    // A polyline in view points (top-left origin, y downwards), drawn open; fewer than 2 points
    // draw nothing.
    const std::optional<std::vector<OverlayPoint>>& lassoScreenPoints() const {
        return lassoScreenPoints_;
    }
    void setLassoScreenPoints(std::optional<std::vector<OverlayPoint>> points);

    // True when there is a marquee, or a polyline of 2 or more points.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    // With a polyline, makes a buffer of its points for this frame (held until the next draw,
    // so that it outlives the frame's commit); otherwise binds an 8-byte stand-in. A buffer
    // the device refuses leaves the polyline out of this frame.
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
    std::uint64_t stateRevision() const override { return revision_; }

private:
    const gpu::GpuContext& context_;
    gpu::BufferPtr dummyPointBuffer_;
    gpu::BufferPtr framePointBuffer_;
    std::optional<SelectionPath> dragPath_;
    std::optional<std::vector<OverlayPoint>> lassoScreenPoints_;
    std::uint64_t revision_ = 0;
};

}  // namespace velvik
