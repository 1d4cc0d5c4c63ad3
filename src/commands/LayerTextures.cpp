#include "commands/LayerTextures.h"

#include "engine/Document.h"

namespace velvik {

gpu::TexturePtr makeLayerTexture(const Document& document, const gpu::GpuContext& context) {
    gpu::TextureDescriptor descriptor;
    descriptor.format = layerPixelFormat(document.colorMode());
    descriptor.width = document.canvasWidth();
    descriptor.height = document.canvasHeight();
    descriptor.storageMode = gpu::StorageMode::Private;
    descriptor.usage = gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite;
    return context.device->makeTexture(descriptor);
}

}  // namespace velvik
