/*
 * Keeps an optional frame and a rotation, and on each render passes them with the packed view
 * uniforms to the fragment shader. Both setters advance the one revision counter that
 * stateRevision() reports, so a change to either shows as a new number.
 */
#include "canvas/MoveToolOverlayLayer.h"

namespace velvik {

MoveToolOverlayLayer::MoveToolOverlayLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Move Tool Overlay"), context, "moveToolFragmentShader",
                      true) {}

void MoveToolOverlayLayer::setMoveToolRect(std::optional<Rect> rect) {
    moveToolRect_ = rect;
    // Advances even when the rectangle equals the old one or is cleared.
    ++revision_;
}

void MoveToolOverlayLayer::setMoveToolRotation(float radians) {
    moveToolRotation_ = radians;
    ++revision_;
}

bool MoveToolOverlayLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                        const Document* /*document*/) const {
    return moveToolRect_.has_value();
}

void MoveToolOverlayLayer::render(gpu::RenderCommandEncoder& encoder,
                                  const gpu::CanvasViewUniforms& uniforms,
                                  const Document* /*document*/,
                                  const gpu::SamplerState& /*sampler*/) {
    // Repeats the test in shouldRender(), since dereferencing an empty optional below would be
    // undefined.
    if (!moveToolRect_)
        return;
    gpu::MoveToolFragmentRecord record;
    record.uniforms = gpu::packViewUniforms(uniforms);
    record.rotation = moveToolRotation_;
    record.rect = *moveToolRect_;
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
