#pragma once

#include <cstdint>

#include "engine/MaskTexture.h"
#include "engine/TextureSnapshot.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;

// A layer texture of width x height in the layer format of mode (private storage, shader read
// and write, every pixel transparent), or null when the device cannot create it (the
// working-set limit, an injected failure).
gpu::TexturePtr makeLayerTexture(std::int64_t width, std::int64_t height, ColorMode mode,
                                 const gpu::GpuContext& context);

// A new layer texture for the document: its canvas size and the layer format of its colour
// mode.
gpu::TexturePtr makeLayerTexture(const Document& document, const gpu::GpuContext& context);

// Sets every pixel of a mask texture to value, waiting for the device. False when the fill
// did not run (no command buffer, a texture that is no mask).
bool fillMaskTexture(gpu::Texture& mask, float value, const gpu::GpuContext& context);

// A snapshot of the whole texture, or null when it cannot be taken.
TextureSnapshotPtr snapshotWholeTexture(gpu::Texture& texture, const gpu::GpuContext& context);

}  // namespace velvik
