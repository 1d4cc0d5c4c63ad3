#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/PixelFormat.h"

namespace velvik {

// A luminance histogram: entry i counts the sampled pixels in bin i (0 darkest, 255
// brightest). All zeros stands for one not computed yet.
using LevelsHistogram = std::array<std::int64_t, 256>;

// The sampling step for a layer of width x height pixels:
// max(1, ceil(sqrt(width x height / 500000))), so that at most about 500,000 pixels are read
// whatever the size (a 16384 x 16384 layer is read every 24th pixel of every 24th row).
std::int64_t histogramSamplingStep(std::int64_t width, std::int64_t height);

// Adds into histogram one count per pixel at rows 0, step, 2 step, ... and, in each, columns 0,
// step, 2 step, ... of the layer pixels in bytes (rows top-down, width pixels each, tightly
// packed, in format). Reads nothing beyond bytes: a short buffer gives fewer samples.
//
// The bin of a pixel: the grey byte (RG8Unorm), the grey value >> 8 (RG16Unorm); for
// RGBA8Unorm (channels / 255) and RGBA16Float (half floats as they are) the luminance
// L = (0.587 G + 0.299 R) + 0.114 B in floats, L x 255 truncated and clamped to 0...255 (NaN
// counts in bin 0). Alpha is ignored. Other formats add nothing. Pure and thread-safe: callable
// on any thread; bands of rows are counted in parallel on the calling thread's task arena.
void computeHistogram(std::span<const std::byte> bytes, gpu::PixelFormat format, std::int64_t width,
                      std::int64_t height, std::int64_t step, LevelsHistogram& histogram);

}  // namespace velvik
