#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The document's composited texture over the canvas area, nearest-sampled, showing only the
// colour channels whose channelVisibility entry is 1.
class DocumentLayer final : public CanvasViewLayer {
public:
    explicit DocumentLayer(const gpu::GpuContext& context);

    // True when there is a document with a composited texture.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    // Draws nothing when the document or its composited texture is absent.
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
};

}  // namespace velvik
