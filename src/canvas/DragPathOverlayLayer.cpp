/*
 * Draws drag outlines with a single draw: render reduces the marquee to a kind and four floats,
 * copies the lasso points into a buffer made for the frame, and gives both to the same fragment
 * function. The setters only store their value and raise the revision.
 */
#include "canvas/DragPathOverlayLayer.h"

#include <algorithm>
#include <cstring>
#include <variant>

namespace velvik {
namespace {

// The meaning of shape follows kind: origin and size for a rect, centre and radii for an ellipse,
// zeros for none. A rect at (10, 20) of 30 by 40 gives {10, 20, 30, 40}.
struct Marquee {
    gpu::DragPathKind kind = gpu::DragPathKind::none;
    std::array<float, 4> shape = {};
};

Marquee marqueeOf(const std::optional<SelectionPath>& path) {
    if (!path)
        return {};
    if (const auto* rect = std::get_if<SelectionPath::Rect>(&path->shapeHint)) {
        return {gpu::DragPathKind::rect,
                {static_cast<float>(rect->origin.x()), static_cast<float>(rect->origin.y()),
                 static_cast<float>(rect->size.width()), static_cast<float>(rect->size.height())}};
    }
    if (const auto* ellipse = std::get_if<SelectionPath::Ellipse>(&path->shapeHint)) {
        return {gpu::DragPathKind::ellipse,
                {static_cast<float>(ellipse->center.x()), static_cast<float>(ellipse->center.y()),
                 static_cast<float>(ellipse->radii.x()), static_cast<float>(ellipse->radii.y())}};
    }
    return {};
}

}  // namespace

DragPathOverlayLayer::DragPathOverlayLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Drag Path"), context, "dragPathFragmentShader", true),
      context_(context) {}

// Raises the revision without comparing, so setting an equal path counts as a change too.
void DragPathOverlayLayer::setDragPath(std::optional<SelectionPath> path) {
    dragPath_ = std::move(path);
    ++revision_;
}

void DragPathOverlayLayer::setLassoScreenPoints(std::optional<std::vector<OverlayPoint>> points) {
    lassoScreenPoints_ = std::move(points);
    ++revision_;
}

bool DragPathOverlayLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                        const Document* /*document*/) const {
    return dragPath_.has_value() || (lassoScreenPoints_ && lassoScreenPoints_->size() >= 2);
}

void DragPathOverlayLayer::render(gpu::RenderCommandEncoder& encoder,
                                  const gpu::CanvasViewUniforms& uniforms,
                                  const Document* /*document*/,
                                  const gpu::SamplerState& /*sampler*/) {
    const Marquee marquee = marqueeOf(dragPath_);
    std::size_t pointCount = 0;
    // The last frame's points are released here, not at the end of render, because the draw reads
    // its buffer only after render has returned.
    framePointBuffer_.reset();
    if (lassoScreenPoints_ && lassoScreenPoints_->size() >= 2) {
        // A longer line loses its last points; the allocation and the copy both use the capped
        // count.
        const std::size_t count = std::min(lassoScreenPoints_->size(), gpu::kMaxDragPathPoints);
        framePointBuffer_ = context_.device->makeBuffer(count * sizeof(OverlayPoint));
        if (framePointBuffer_) {
            // The raw copy needs a point to be exactly two floats, so 3 points take 24 bytes.
            static_assert(sizeof(OverlayPoint) == 2 * sizeof(float));
            std::memcpy(framePointBuffer_->contents(), lassoScreenPoints_->data(),
                        count * sizeof(OverlayPoint));
            pointCount = count;
        }
    }
    // The count is still 0 when makeBuffer failed, so the marquee is drawn even then.
    if (pointCount > 0) {
        encoder.setFragmentBuffer(framePointBuffer_.get(), 0, 1);
    } else {
        if (!dummyPointBuffer_)
            dummyPointBuffer_ = context_.device->makeBuffer(sizeof(OverlayPoint));
        // Without the stand-in nothing is bound; with a count of 0 nothing is read either way.
        encoder.setFragmentBuffer(dummyPointBuffer_.get(), 0, 1);
    }
    const gpu::DragPathFragmentRecord record =
        gpu::makeDragPathRecord(uniforms, marquee.kind, marquee.shape, pointCount);
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
