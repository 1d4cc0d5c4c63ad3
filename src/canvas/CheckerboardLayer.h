#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The checkerboard that shows transparency under the canvas area, computed from the uniforms
// alone.
class CheckerboardLayer final : public CanvasViewLayer {
public:
    explicit CheckerboardLayer(const gpu::GpuContext& context);

    // True when there is a document.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
};

}  // namespace velvik
