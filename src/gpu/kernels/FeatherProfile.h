#pragma once

#include <cmath>

namespace velvik::gpu::kernels {

// Largest feather radius the shape kernels honour, in pixels; beyond it every pixel of any
// canvas would sit inside the soft edge anyway.
inline constexpr float kMaxFeatherRadius = 1.0e6f;

// A usable feather radius: NaN and values not above 0 mean no feather.
inline float sanitizedFeather(float radius) {
    if (!(radius > 0.0f))
        return 0.0f;
    return radius < kMaxFeatherRadius ? radius : kMaxFeatherRadius;
}

// Coverage of a pixel whose centre lies insideDistance pixels inside an edge (negative:
// outside), for a feather radius above 0: smoothstep from 0 at -radius to 1 at +radius.
inline float featherProfile(float insideDistance, float radius) {
    float s = (insideDistance + radius) / (2.0f * radius);
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    return s * s * (3.0f - 2.0f * s);
}

}  // namespace velvik::gpu::kernels
