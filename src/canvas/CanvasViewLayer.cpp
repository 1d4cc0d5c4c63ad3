/*
 * Builds a layer's render pipeline once, in the constructor, and gives derived layers one way to
 * draw: their render methods fill a record, bind any texture or buffer, then pass the record's
 * bytes to drawWithBytes, which issues the draw.
 */
#include "canvas/CanvasViewLayer.h"

namespace velvik {

CanvasViewLayer::CanvasViewLayer(QString name, const gpu::GpuContext& context,
                                 std::string_view fragmentFunction, bool blending)
    : name_(std::move(name)),
      pipelineState_(gpu::GpuContext::makeRenderPipeline(
          *context.device, *context.library, "layerVertexShader", fragmentFunction, blending)) {}

CanvasViewLayer::~CanvasViewLayer() = default;

void CanvasViewLayer::drawWithBytes(gpu::RenderCommandEncoder& encoder, const void* bytes,
                                    std::size_t length) const {
    encoder.setRenderPipelineState(pipelineState_);
    encoder.setFragmentBytes(bytes, length, 0);
    encoder.drawFullViewQuad();
}

}  // namespace velvik
