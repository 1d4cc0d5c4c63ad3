#pragma once

#include <QImage>

#include <optional>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// Copies a document's composite texture (RGBA8Unorm in the 8-bit modes, RGBA16Float in the
// 16-bit modes, any storage) into a new managed RGBA8Unorm texture the processor can read,
// by the convertTexture kernel on one command buffer, committed and waited for. Half floats
// become 8-bit components one by one, alpha included, clamped to 0...1 and rounded (NaN gives
// 0); nothing is multiplied or divided by alpha, so the samples stay premultiplied. Null when
// the texture's format is not colorMode's composite format, or the staging texture or the
// command buffer cannot be had.
gpu::TexturePtr readCompositeTexture(gpu::Texture& composite, ColorMode colorMode,
                                     const gpu::GpuContext& context);

// readCompositeTexture's pixels as an image (QImage::Format_RGBA8888_Premultiplied, bytes per
// line width x 4, Qt's default density), read-only over the staging texture's bytes, which it
// keeps. None when readCompositeTexture gives none or the image cannot be had.
std::optional<QImage> readCompositeImage(gpu::Texture& composite, ColorMode colorMode,
                                         const gpu::GpuContext& context);

}  // namespace velvik::fileio
