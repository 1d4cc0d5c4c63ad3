#pragma once

#include <cstdint>

#include "gpu/Texture.h"

namespace velvik {

// The bytes a texture's pixels occupy: width x height x bytes per pixel of its format (2 for
// R16Float and RG8Unorm, 4 for RG16Unorm, RGBA8Unorm and BGRA8Unorm, 8 for RGBA16Float,
// 16 for RGBA32Float, 8 for any other format).
std::int64_t textureByteSize(const gpu::Texture& texture);

}  // namespace velvik
