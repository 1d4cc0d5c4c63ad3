/*
 * Draws the backdrop from the view uniforms alone: neither the document nor the sampler is used,
 * so it renders the same with no document open.
 */
#include "canvas/BackgroundLayer.h"

namespace velvik {

BackgroundLayer::BackgroundLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Background"), context, "backgroundFragmentShader", false) {}

bool BackgroundLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                   const Document* /*document*/) const {
    // Skipping a frame would leave undefined pixels around the canvas, since the pass does not
    // clear.
    return true;
}

void BackgroundLayer::render(gpu::RenderCommandEncoder& encoder,
                             const gpu::CanvasViewUniforms& uniforms, const Document* /*document*/,
                             const gpu::SamplerState& /*sampler*/) {
    const gpu::BackgroundFragmentRecord record{gpu::packViewUniforms(uniforms)};
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
