/*
 * Draws the selection outline by running a fragment shader over the selection's mask texture.
 * render packs the view uniforms and the current animation offset into one record, binds the mask
 * and the sampler at index 0, and leaves the draw to drawWithBytes.
 */
#include "canvas/SelectionOverlayLayer.h"

#include "engine/Document.h"

namespace velvik {

SelectionOverlayLayer::SelectionOverlayLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Selection Overlay"), context,
                      "selectionOverlayFragmentShader", true) {}

bool SelectionOverlayLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                         const Document* document) const {
    return document != nullptr && document->selection() && document->selection()->hasSelection();
}

void SelectionOverlayLayer::render(gpu::RenderCommandEncoder& encoder,
                                   const gpu::CanvasViewUniforms& uniforms,
                                   const Document* document, const gpu::SamplerState& sampler) {
    if (document == nullptr || !document->selection())
        return;
    gpu::SelectionOverlayFragmentRecord record;
    record.uniforms = gpu::packViewUniforms(uniforms);
    // The offset is copied here, so one set later shows at the next render.
    record.animationOffset = selectionAnimationOffset_;
    encoder.setFragmentTexture(document->selection()->maskTexture()->texture().get(), 0);
    encoder.setFragmentSamplerState(sampler, 0);
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
