#include "canvas/PixelGridLayer.h"

namespace velvik {

PixelGridLayer::PixelGridLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Pixel Grid"), context, "pixelGridFragmentShader", true) {}

bool PixelGridLayer::shouldRender(const gpu::CanvasViewUniforms& uniforms,
                                  const Document* /*document*/) const {
    // In 64-bit floats, as the uniforms hold them: zoom 20 on a scale factor of 2 is exactly 40.
    return uniforms.zoom * uniforms.scaleFactor >= kMinimumPixelsPerDocumentPixel;
}

void PixelGridLayer::render(gpu::RenderCommandEncoder& encoder,
                            const gpu::CanvasViewUniforms& uniforms, const Document* /*document*/,
                            const gpu::SamplerState& /*sampler*/) {
    const gpu::ViewUniformsFragmentRecord record{gpu::packViewUniforms(uniforms)};
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
