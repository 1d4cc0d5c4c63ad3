#pragma once

#include <array>
#include <optional>

#include "canvas/CanvasViewLayer.h"

namespace velvik {

// The frame of the content the move tool moves, scales or turns.
class MoveToolOverlayLayer final : public CanvasViewLayer {
public:
    // x, y, width, height in document pixels.
    using Rect = std::array<float, 4>;

    explicit MoveToolOverlayLayer(const gpu::GpuContext& context);

    // The frame; none hides the overlay. A frame of zero size is still drawn.
    const std::optional<Rect>& moveToolRect() const { return moveToolRect_; }
    void setMoveToolRect(std::optional<Rect> rect);
    // The content's rotation in radians (y downwards), about the frame's centre as the move
    // tool turns the pixels.
    float moveToolRotation() const { return moveToolRotation_; }
    void setMoveToolRotation(float radians);

    // True when there is a frame.
    bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                      const Document* document) const override;
    void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                const Document* document, const gpu::SamplerState& sampler) override;
    std::uint64_t stateRevision() const override { return revision_; }

private:
    std::optional<Rect> moveToolRect_;
    float moveToolRotation_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace velvik
