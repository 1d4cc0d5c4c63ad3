#pragma once

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The animated outline (marching ants) of the document's selection mask. Its phase is
// selectionAnimationOffset, which the renderer sets before every frame it draws; offsets that
// differ by a multiple of 8 look the same.
class SelectionOverlayLayer final : public CanvasViewLayer {
public:
    explicit SelectionOverlayLayer(const gpu::GpuContext& context);

    float selectionAnimationOffset() const { return selectionAnimationOffset_; }
    void setSelectionAnimationOffset(float offset) { selectionAnimationOffset_ = offset; }

    // True when the document has a selection whose hasSelection is true.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    // Draws nothing when the document or its selection is absent (hasSelection is left to
    // shouldRender).
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;

private:
    float selectionAnimationOffset_ = 0;
};

}  // namespace velvik
