#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The document's composited texture over the canvas area, nearest-sampled, showing only the
// colour channels whose channelVisibility entry is 1; or, while the renderer shows a view
// composite, that texture over the part of the canvas it covers.
class DocumentLayer final : public CanvasViewLayer {
public:
    explicit DocumentLayer(const gpu::GpuContext& context);

    // Draws texture in place of the composited texture: it covers the canvas from document
    // point (x, y) on, each texel scale document pixels wide. A null texture goes back to the
    // composited texture.
    void showRegion(gpu::TexturePtr texture, double x, double y, double scale);
    const gpu::TexturePtr& regionTexture() const { return regionTexture_; }

    // True when there is a document with a composited texture.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    // Draws nothing when the document or its composited texture is absent.
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;

private:
    gpu::TexturePtr regionTexture_;
    double regionX_ = 0;
    double regionY_ = 0;
    double regionScale_ = 1;
};

}  // namespace velvik
