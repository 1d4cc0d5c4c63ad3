#include "commands/LayerTextures.h"

#include "engine/Document.h"

namespace velvik {

gpu::TexturePtr makeLayerTexture(const Document& document, const gpu::GpuContext& context) {
    return makeLayerTexture(document.canvasWidth(), document.canvasHeight(), document.colorMode(),
                            context);
}

bool fillMaskTexture(gpu::Texture& mask, float value, const gpu::GpuContext& context) {
    // Dispatched here rather than through the context's wrapper, which cannot say whether
    // the fill ran: a mask left unfilled must stop the command that needs it.
    const gpu::MaskValueRecord record{value};
    return context.dispatch(context.fillMaskPipeline, mask,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&mask, 0);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

TextureSnapshotPtr snapshotWholeTexture(gpu::Texture& texture, const gpu::GpuContext& context) {
    return TextureSnapshot::create(texture, std::nullopt, context);
}

}  // namespace velvik
