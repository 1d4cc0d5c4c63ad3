#pragma once

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;

// A new layer texture for the document: canvas size, the layer format of its colour mode,
// private storage, shader read and write, zero-filled (transparent). Null when the device gives
// none (the working-set limit, an injected failure).
gpu::TexturePtr makeLayerTexture(const Document& document, const gpu::GpuContext& context);

}  // namespace velvik
