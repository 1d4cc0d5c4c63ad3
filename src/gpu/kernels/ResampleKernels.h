#pragma once

// Image Size's resampling: every destination pixel (texture 1) from the source (texture 0,
// same format, any format including R16Float masks) scaled by source size over destination
// size. Resample record at buffer 0; its source size must be the source texture's and its
// method 0, 1 or 2, or validation fails and nothing is written.
//
//  - bicubic (0): Catmull-Rom cubic, interpolating (a same-size axis is copied exactly);
//    its slight overshoot at hard edges is clamped to the valid range (0...1, colour not
//    above alpha), so no halo reaches beyond what the pixels can hold.
//  - bilinear (1): triangle filter.
//  - nearest neighbour (2): the source pixel under each destination pixel's centre, copied
//    byte for byte, so edges stay hard however far the image is enlarged.
// When shrinking, the bicubic and triangle filters widen by the scale factor, so every
// source pixel contributes and fine patterns average out instead of aliasing. Weights are
// normalised over the taps inside the source, so borders keep their colour. Premultiplied
// pixels are filtered as stored, which is the correct way to filter them.

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

void resampleTexture(const KernelArgs& args, const GridRange& range);
bool validateResampleTexture(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
