#pragma once

// Small colour arithmetic shared by the pixel kernels. Everything here is branch-free or
// select-only so that the loops using it vectorise.

#include <bit>
#include <cstdint>

#include "gpu/Geometry.h"

namespace velvik::gpu::kernels {

// Grey from colour: Rec. 709 luma weights (those of sRGB's primaries) applied to the stored,
// gamma-encoded values. Every grey conversion of Velvik uses it: fill and clear colours in
// grey modes, RGB to grey conversion, and the composite row of the channel list. The weights
// sum to 1, so a neutral colour keeps its value; luma is linear, so it may be applied to
// premultiplied values directly.
inline constexpr float kLumaR = 0.2126f;
inline constexpr float kLumaG = 0.7152f;
inline constexpr float kLumaB = 0.0722f;

inline float luma(float r, float g, float b) {
    return kLumaR * r + kLumaG * g + kLumaB * b;
}

// Clamps to 0...1; NaN becomes 0 (it fails the first comparison). Two plain selects, which
// the vectoriser turns into max and min.
inline float clampUnit(float v) {
    const float positive = v > 0.0f ? v : 0.0f;
    return positive < 1.0f ? positive : 1.0f;
}

// a * (1 - t) + b * t: exactly a at t = 0 and exactly b at t = 1 (for finite a and b).
inline float mix(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}

// The premultiplied form of an unpremultiplied colour given to clear or fill, each
// component clamped to 0...1 (NaN to 0) first. When grey is set the colour becomes its luma.
inline Rgba premultipliedFillColor(Rgba color, bool grey) {
    const float a = clampUnit(color.a);
    float r = clampUnit(color.r);
    float g = clampUnit(color.g);
    float b = clampUnit(color.b);
    if (grey)
        r = g = b = clampUnit(luma(r, g, b));
    return {r * a, g * a, b * a, a};
}

// x^e for x in 0...1 (callers clamp; not NaN) and e in 1/100...100, within 2e-6 relative
// error (an eighth of a 16-bit step at most, far below a half float's):
// exp2(e * log2(x)) with short series, written without calls so that loops over it
// vectorise (std::pow does not). x = 0 gives 0; x = 1 gives exactly 1.
inline float unitPow(float x, float e) {
    // log2: x = m * 2^k with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s), s = (m-1)/(m+1).
    // Values below 1e-30 are raised to it, so that x is normal and the result stays finite.
    const float xs = x < 1e-30f ? 1e-30f : x;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(xs);
    const std::uint32_t shifted = bits + (0x3f800000u - 0x3f3504f3u);
    const int k = static_cast<int>(shifted >> 23) - 127;
    const float m = std::bit_cast<float>((shifted & 0x007fffffu) + 0x3f3504f3u);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7))));
    const float y = e * (static_cast<float>(k) + lnM * 1.44269504088896341f);  // <= 0
    // exp2: y = n + f with f in [-1/2, 1/2]; 2^f = e^(f ln 2) by its Taylor series to t^6. At x =
    // 1, y = 0 and every step is exact, so the result is exactly 1.
    const float yc = y < -126.0f ? -126.0f : y;
    const float n = static_cast<float>(static_cast<int>(yc - 0.5f));
    const float t = (yc - n) * 0.693147180559945309f;
    const float p =
        1.0f +
        t * (1.0f +
             t * (0.5f + t * (1.0f / 6 + t * (1.0f / 24 + t * (1.0f / 120 + t * (1.0f / 720))))));
    const float scale =
        std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<int>(n) + 127) << 23);
    // A factor rather than a select of the result keeps the whole computation unconditional,
    // which the vectoriser needs.
    const float zeroAtZero = x > 0.0f ? 1.0f : 0.0f;
    return p * scale * zeroAtZero;
}

}  // namespace velvik::gpu::kernels
