#pragma once

#include <QImage>

#include <optional>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// Reads a document's composite texture (RGBA8Unorm in the 8-bit modes, RGBA16Float in the
// 16-bit modes, any storage) back to the processor as an 8-bit RGBA image whose samples are
// premultiplied by alpha (QImage::Format_RGBA8888_Premultiplied, bytes per line width x 4).
//
// The texture is blit-copied into a managed staging texture of its format on one command
// buffer, synchronised and waited for. Half floats become 8-bit components one by one,
// alpha included, clamped to 0...1 and rounded (NaN gives 0); nothing is multiplied or
// divided by alpha. None when the texture's format is not colorMode's composite format, or
// the staging texture, command buffer, encoder or image cannot be had.
std::optional<QImage> readCompositeImage(gpu::Texture& composite, ColorMode colorMode,
                                         const gpu::GpuContext& context);

}  // namespace velvik::fileio
