#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The flat grey around the canvas. Drawn first and without blending over the whole drawable,
// so it is what makes every pixel of the frame defined (the pass neither loads nor clears).
class BackgroundLayer final : public CanvasViewLayer {
public:
    explicit BackgroundLayer(const gpu::GpuContext& context);

    // Always true.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
};

}  // namespace velvik
