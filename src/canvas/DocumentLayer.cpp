/*
 * Puts the document's picture on the drawable. render packs the uniforms and channel switches into
 * one record, chooses between the composited texture and the region left by showRegion, and draws
 * once. A region stays in force for later frames until showRegion replaces it.
 */
#include "canvas/DocumentLayer.h"

#include "engine/Document.h"

namespace velvik {

DocumentLayer::DocumentLayer(const gpu::GpuContext& context)
    : CanvasViewLayer(QStringLiteral("Document"), context, "documentFragmentShader", true) {}

void DocumentLayer::showRegion(gpu::TexturePtr texture, double x, double y, double scale) {
    regionTexture_ = std::move(texture);
    regionX_ = x;
    regionY_ = y;
    regionScale_ = scale;
}

bool DocumentLayer::shouldRender(const gpu::CanvasViewUniforms& /*uniforms*/,
                                 const Document* document) const {
    return document != nullptr && document->compositedTexture() != nullptr;
}

void DocumentLayer::render(gpu::RenderCommandEncoder& encoder,
                           const gpu::CanvasViewUniforms& uniforms, const Document* document,
                           const gpu::SamplerState& sampler) {
    // Comes before the region is considered, so a region texture alone is not enough to draw.
    if (document == nullptr || !document->compositedTexture())
        return;
    const ChannelVisibility& channels = document->channelVisibility();
    gpu::DocumentFragmentRecord record;
    record.uniforms = gpu::packViewUniforms(uniforms);
    record.channelVisibility = {channels.red, channels.green, channels.blue};
    const gpu::Texture* texture = document->compositedTexture().get();
    // The region fields are set only here; otherwise they keep the record's defaults. With
    // regionX_ 100 and regionScale_ 2, texel 3 covers document x from 106 to 108.
    if (regionTexture_) {
        texture = regionTexture_.get();
        record.regionX = regionX_;
        record.regionY = regionY_;
        record.regionScale = regionScale_;
    }
    encoder.setFragmentTexture(texture, 0);
    encoder.setFragmentSamplerState(sampler, 0);
    drawWithBytes(encoder, &record, sizeof record);
}

}  // namespace velvik
