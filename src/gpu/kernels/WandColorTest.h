#pragma once

#include <cmath>

#include "gpu/Geometry.h"

namespace velvik::gpu::kernels {

// Allowance for rounding in how a caller turned the seed pixel into floats (a division by
// 255 instead of a multiplication by 1/255, say), so a tolerance of 0 still matches the
// seed's own colour. A small fraction of one 8-bit step (1/255).
inline constexpr float kWandRoundingAllowance = 1.0e-5f;

// The magic wand's colour test, shared by the contiguous and non-contiguous wands: a pixel
// (four floats as the kernels read the sample: premultiplied RGBA) matches the seed colour
// when no channel, alpha included, differs by more than the tolerance. A NaN anywhere never
// matches.
inline bool wandColorMatches(const float* pixel, const Rgba& seed, float tolerance) {
    const float limit = tolerance + kWandRoundingAllowance;
    // The largest channel difference is within the limit; each comparison with a NaN is
    // false, so NaN pixels, seeds or tolerances match nothing.
    return (std::fabs(pixel[0] - seed.r) <= limit) & (std::fabs(pixel[1] - seed.g) <= limit) &
           (std::fabs(pixel[2] - seed.b) <= limit) & (std::fabs(pixel[3] - seed.a) <= limit);
}

}  // namespace velvik::gpu::kernels
