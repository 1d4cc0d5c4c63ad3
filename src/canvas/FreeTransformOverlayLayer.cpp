/*
 * Draws the free transform frame from two point lists that are set separately. Each setter raises
 * the shared revision, and render flattens both lists into one fragment record; the counts are
 * fixed, so no point buffer is needed.
 */
#include "canvas/FreeTransformOverlayLayer.h"

namespace velvik {

FreeTransformOverlayLayer::FreeTransformOverlayLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Free Transform Overlay"), context,
                      "freeTransformFragmentShader", true) {}

void FreeTransformOverlayLayer::setCorners(std::optional<std::vector<OverlayPoint>> corners) {
    corners_ = std::move(corners);
    ++revision_;
}

void FreeTransformOverlayLayer::setHandles(std::optional<std::vector<OverlayPoint>> handles) {
    handles_ = std::move(handles);
    ++revision_;
}

bool FreeTransformOverlayLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                             const Document* /*document*/) const {
    return corners_.has_value() && handles_.has_value();
}

void FreeTransformOverlayLayer::render(gpu::RenderCommandEncoder& encoder,
                                       const gpu::CanvasViewUniforms& uniforms,
                                       const Document* /*document*/,
                                       const gpu::SamplerState& /*sampler*/) {
    // shouldRender tests only that the lists are present, so their counts are checked here: the
    // loops below run to fixed limits and would read past the end of a shorter list.
    if (!corners_ || !handles_ || corners_->size() != kCornerCount ||
        handles_->size() != kHandleCount) {
        return;
    }
    gpu::FreeTransformFragmentRecord record;
    record.uniforms = gpu::packViewUniforms(uniforms);
    for (std::size_t i = 0; i < kCornerCount; ++i) {
        // Points are stored as x, y pairs: corner 2 goes to corners[4] and corners[5].
        record.corners[2 * i] = (*corners_)[i].x;
        record.corners[2 * i + 1] = (*corners_)[i].y;
    }
    for (std::size_t i = 0; i < kHandleCount; ++i) {
        record.handles[2 * i] = (*handles_)[i].x;
        record.handles[2 * i + 1] = (*handles_)[i].y;
    }
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
