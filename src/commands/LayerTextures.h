#pragma once

#include <cstdint>

#include "engine/Layer.h"
#include "engine/MaskTexture.h"
#include "engine/TextureSnapshot.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;

// A new layer texture for the document: its canvas size and the layer format of its colour
// mode.
gpu::TexturePtr makeLayerTexture(const Document& document, const gpu::GpuContext& context);

// Sets every pixel of a mask texture to value, waiting for the device. False when the fill
// did not run (no command buffer, a texture that is no mask).
bool fillMaskTexture(gpu::Texture& mask, float value, const gpu::GpuContext& context);

// A snapshot of the whole texture, or null when it cannot be taken.
TextureSnapshotPtr snapshotWholeTexture(gpu::Texture& texture, const gpu::GpuContext& context);

}  // namespace velvik
