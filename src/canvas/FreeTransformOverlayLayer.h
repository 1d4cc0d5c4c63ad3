#pragma once

#include <optional>
#include <vector>

#include "canvas/CanvasViewLayer.h"
#include "canvas/OverlayPoint.h"

namespace velvik {

// The transformed frame of free transform with its eight handles, in document coordinates.
class FreeTransformOverlayLayer final : public CanvasViewLayer {
public:
    static constexpr std::size_t kCornerCount = 4;
    static constexpr std::size_t kHandleCount = 8;

    explicit FreeTransformOverlayLayer(const gpu::GpuContext& context);

    // The corners of the transformed content in the order top-left, top-right, bottom-right,
    // bottom-left of the untransformed rectangle.
    const std::optional<std::vector<OverlayPoint>>& corners() const { return corners_; }
    void setCorners(std::optional<std::vector<OverlayPoint>> corners);
    // The handles: top-left, top-centre, top-right, middle-left, middle-right, bottom-left,
    // bottom-centre, bottom-right.
    const std::optional<std::vector<OverlayPoint>>& handles() const { return handles_; }
    void setHandles(std::optional<std::vector<OverlayPoint>> handles);

    // True when both corners and handles are present.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    // Draws only with exactly 4 corners and 8 handles; any other counts draw nothing.
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
    std::uint64_t stateRevision() const override { return revision_; }

private:
    std::optional<std::vector<OverlayPoint>> corners_;
    std::optional<std::vector<OverlayPoint>> handles_;
    std::uint64_t revision_ = 0;
};

}  // namespace velvik
