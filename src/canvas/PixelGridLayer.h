#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// Lines along the borders between document pixels, shown only at high magnification.
class PixelGridLayer final : public CanvasViewLayer {
public:
    // One document pixel must cover at least this many drawable pixels for the grid to show.
    static constexpr double kMinimumPixelsPerDocumentPixel = 40.0;

    explicit PixelGridLayer(const gpu::GpuContext& context);

    // True when zoom x scaleFactor >= 40; the document is not looked at.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
};

}  // namespace velvik
