#pragma once

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

// Rewrites destination (the source's size, in the layer format of colour mode to) with the
// source's pixels converted from colour mode from, by the convertTexture kernel over the
// source; committed and waited for. False when it could not run.
bool convertTexture(const GpuContext& context, Texture& source, Texture& destination,
                    ColorMode from, ColorMode to);

}  // namespace velvik::gpu
