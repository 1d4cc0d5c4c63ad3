#pragma once

// Helpers for the tests of the colour and pixel kernels: a context whose library holds them,
// and textures made from and read back as floats.

#include <cstdint>
#include <memory>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu::testing {

// A context of its own on a small device (256 MB working set) with the default library.
std::unique_ptr<GpuContext> makePixelKernelContext();

// A texture whose pixels are given as four floats each (in the format's stored channel
// order: grey formats take the first two, R16Float the first), stored as stores do.
TexturePtr makeFloatTexture(Device& device, PixelFormat format, std::int64_t width,
                            std::int64_t height, const std::vector<float>& channels);
// A texture of the given size with every pixel set to the same four floats.
TexturePtr makeFilledTexture(Device& device, PixelFormat format, std::int64_t width,
                             std::int64_t height, std::vector<float> pixel);
// An R16Float mask with the given values (width x height of them).
TexturePtr makeMask(Device& device, std::int64_t width, std::int64_t height,
                    const std::vector<float>& values);
// An R16Float mask of one value everywhere.
TexturePtr makeFilledMask(Device& device, std::int64_t width, std::int64_t height, float value);

// Every pixel of a texture as four floats, read as kernels read them (see PixelRows.h).
std::vector<float> readFloats(const Texture& texture);

}  // namespace velvik::gpu::testing
