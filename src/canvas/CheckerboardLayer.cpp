/*
 * Draws the checkerboard by handing the packed view uniforms to its fragment function; nothing is
 * kept between frames.
 */
#include "canvas/CheckerboardLayer.h"

namespace velvik {

CheckerboardLayer::CheckerboardLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Checkerboard"), context, "checkerboardFragmentShader", true) {
}

bool CheckerboardLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                     const Document* document) const {
    return document != nullptr;
}

// The document is not looked at here: shouldRender has already turned down a null one, and the
// record needs the uniforms alone.
void CheckerboardLayer::render(gpu::RenderCommandEncoder& encoder,
                               const gpu::CanvasViewUniforms& uniforms,
                               const Document* /*document*/, const gpu::SamplerState& /*sampler*/) {
    const gpu::ViewUniformsFragmentRecord record{gpu::packViewUniforms(uniforms)};
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
