#include "canvas/tools/WandPreviewOverlayLayer.h"

#include <cmath>
#include <utility>

namespace velvik {

WandPreviewOverlayLayer::WandPreviewOverlayLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Magic Wand Preview"), context,
                      "selectionOverlayFragmentShader", true) {}

void WandPreviewOverlayLayer::show(gpu::TexturePtr mask, int level) {
    mask_ = std::move(mask);
    level_ = level;
    ++revision_;  // a new mask, or new pixels in the same one
}

bool WandPreviewOverlayLayer::shouldRender(const gpu::CanvasViewUniforms&,
                                           const Document* document) const {
    return document != nullptr && mask_ != nullptr;
}

void WandPreviewOverlayLayer::render(gpu::RenderCommandEncoder& encoder,
                                     const gpu::CanvasViewUniforms& uniforms, const Document*,
                                     const gpu::SamplerState& sampler) {
    if (!mask_)
        return;
    // The same placement in level pixels: the canvas and the offset shrink by the level's
    // scale as the zoom grows by it, so the mask lies where the document does.
    const double scale = std::ldexp(1.0, level_);
    gpu::CanvasViewUniforms levelUniforms = uniforms;
    levelUniforms.canvasWidth /= scale;
    levelUniforms.canvasHeight /= scale;
    levelUniforms.viewportOffsetX /= scale;
    levelUniforms.viewportOffsetY /= scale;
    levelUniforms.zoom *= scale;
    gpu::SelectionOverlayFragmentRecord record;
    record.uniforms = gpu::packViewUniforms(levelUniforms);
    encoder.setFragmentTexture(mask_.get(), 0);
    encoder.setFragmentSamplerState(sampler, 0);
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
