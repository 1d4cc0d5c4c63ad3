#pragma once

#include <cmath>

#include "gpu/Geometry.h"

namespace velvik::gpu::kernels {

// Allowance for rounding in how a caller turned the seed pixel into floats (a division by
// 255 instead of a multiplication by 1/255, say), so a tolerance of 0 still matches the
// seed's own colour. A small fraction of one 8-bit step (1/255).
inline constexpr float kWandRoundingAllowance = 1.0e-5f;

// How far one channel's value lies from the seed's.
inline float wandChannelDistance(float value, float seed) {
    return std::fabs(value - seed);
}

// Whether a channel distance is within the tolerance (with the allowance). NaN is not.
inline bool wandDistanceWithin(float distance, float tolerance) {
    return distance <= tolerance + kWandRoundingAllowance;
}

// One channel of the colour test: the value differs from the seed's by no more than the
// tolerance (with the allowance). Any NaN fails.
inline bool wandChannelMatches(float value, float seed, float tolerance) {
    return wandDistanceWithin(wandChannelDistance(value, seed), tolerance);
}

// The magic wand's colour test, shared by the contiguous and non-contiguous wands: a pixel
// (four floats as the kernels read the sample: premultiplied RGBA) matches the seed colour
// when no channel, alpha included, differs by more than the tolerance. A NaN anywhere never
// matches (each comparison with a NaN is false).
inline bool wandColorMatches(const float* pixel, const Rgba& seed, float tolerance) {
    return wandChannelMatches(pixel[0], seed.r, tolerance) &
           wandChannelMatches(pixel[1], seed.g, tolerance) &
           wandChannelMatches(pixel[2], seed.b, tolerance) &
           wandChannelMatches(pixel[3], seed.a, tolerance);
}

}  // namespace velvik::gpu::kernels
