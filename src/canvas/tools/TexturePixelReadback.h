#pragma once

#include <cstdint>
#include <optional>

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// Reads one pixel of an RGBA texture back from the device, as the eyedropper and the magic
// wand's seed need it: a blit of the pixel into a 1 x 1 shared texture, committed and waited
// for. RGBA8Unorm bytes come back divided by 255, RGBA16Float halves widened; both as stored,
// that is premultiplied by alpha. None for any other format, a pixel outside the texture, or a
// staging texture or blit that could not be had. Main thread (it waits for the device).
std::optional<gpu::Rgba> readRgbaPixel(gpu::Texture& texture, std::int64_t x, std::int64_t y,
                                       const gpu::GpuContext& context);

}  // namespace velvik
