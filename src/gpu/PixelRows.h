#pragma once

#include <cstddef>

#include "gpu/PixelFormat.h"

namespace velvik::gpu {

// Kernels see every texture as four floats per pixel, as a GPU's texture reads do:
//   R16Float -> (v, 0, 0, 1)   RG formats -> (c0, c1, 0, 1)   RGBA/BGRA -> (r, g, b, a)
// Stores write only the channels the format has: unorm values are clamped to 0...1 and
// rounded to nearest (NaN stores as 0); half floats round to nearest even.
// Kernels convert whole row spans at a time (the format switch is taken once per span).

// Converts count pixels from src (in format) into dst (4 x count floats).
void loadRowFloat4(PixelFormat format, const std::byte* src, std::size_t count, float* dst);
// Converts count pixels from src (4 x count floats) into dst (in format).
void storeRowFloat4(PixelFormat format, const float* src, std::size_t count, std::byte* dst);

// Span length kernels use for their on-stack float scratch.
inline constexpr std::size_t kRowChunkPixels = 256;

}  // namespace velvik::gpu
