#pragma once

#include <cstdint>

#include "canvas/CanvasViewLayer.h"
#include "gpu/Texture.h"

namespace velvik {

// The magic wand's outline while its button is held over a view that draws the document at a
// reduced level: the marching ants of a mask of that level's size (each pixel standing for
// 2^level document pixels), drawn as the selection outline draws the document's own mask.
// Shows nothing without a mask.
class WandPreviewOverlayLayer final : public CanvasViewLayer {
public:
    explicit WandPreviewOverlayLayer(const gpu::GpuContext& context);

    // Shows mask (R16Float, of level `level`'s size) from the next frame on; null hides it.
    void show(gpu::TexturePtr mask, int level);
    const gpu::TexturePtr& mask() const { return mask_; }

    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
    std::uint64_t stateRevision() const override { return revision_; }

private:
    gpu::TexturePtr mask_;
    int level_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace velvik
