#pragma once

// Small colour arithmetic shared by the pixel kernels. Everything here is branch-free or
// select-only so that the loops using it vectorise.

#include <bit>
#include <cmath>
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

// unitPow's log2 of a mantissa m in [sqrt(1/2), sqrt(2)) splits that range into eight steps
// by m's top three stored bits and takes, for each step, a centre c near the middle of it, 1 / c
// and log2(c). Then log2(m) = log2(c) + log2(1 + r) with r = (m - c) / c, |r| < 0.061, where a
// short polynomial is precise. The step that holds 1 has c = 1, so x = 1 stays exact; m - c is
// exact everywhere (c / 2 <= m <= 2 c), which keeps r precise when m is near c.
inline constexpr float kPowCentres[8] = {
    0.7370341420173645f, 0.7996373772621155f, 0.8622256517410278f, 0.9248020052909851f, 1.0f,
    1.098167896270752f,  1.2235292196273804f, 1.3488236665725708f};
inline constexpr float kPowInverseCentres[8] = {
    1.356789231300354f,  1.250566840171814f,  1.1597892045974731f, 1.0813125371932983f, 1.0f,
    0.9106075763702393f, 0.8173078298568726f, 0.7413867712020874f};
inline constexpr float kPowLog2Centres[8] = {
    -0.4401966333389282f, -0.3225821852684021f, -0.2138626128435135f, -0.11278356611728668f, 0.0f,
    0.1350986361503601f,  0.2910485565662384f,  0.43170174956321716f};

// The bias that shifts a float's bits so that its mantissa lands in [sqrt(1/2), sqrt(2)), and
// the number whose addition rounds a float below 2^22 in magnitude to an integer (to nearest),
// leaving that integer in its low bits.
inline constexpr std::uint32_t kPowMantissaShift = 0x3f800000u - 0x3f3504f3u;
inline constexpr float kPowRounder = 12582912.0f;  // 1.5 x 2^23

// Near-minimax polynomials, lowest power first: log2(1 + r) / r for |r| < 0.061, and 2^u for
// u in [-1/2, 1/2], whose constant term is exactly 1.
inline constexpr float kPowLog2Series[4] = {1.4426945678033043f, -0.7213471261552684f,
                                            0.4819443634255061f, -0.36154553934742906f};
inline constexpr float kPowExp2Series[6] = {1.0f,
                                            0.6931471805599453f,
                                            0.24022349038020388f,
                                            0.05550381013796484f,
                                            0.009666368515384533f,
                                            0.0013381302537301026f};

// x^e for x in 0...1 (callers clamp; not NaN) and e in 1/100...100, within 2e-6 relative
// error (an eighth of a 16-bit step at most, far below a half float's): exp2(e * log2(x)),
// each by a table step and a short polynomial. No division and fused multiply-adds keep the
// operations few: the levels loops spend most of their time here. The vector forms
// (Avx2Pixels.h, Avx512Pixels.h) perform these operations in this order, so all give the same
// bits; std::fma rounds once wherever it runs (an instruction in the AVX2 clone of a loop, a
// library call in the baseline one). x = 0 gives 0; x = 1 gives exactly 1.
inline float unitPow(float x, float e) {
    // x = m * 2^k. Values below 1e-30 are raised to it, so that x is normal and the result
    // stays finite.
    const float xs = x < 1e-30f ? 1e-30f : x;
    const std::uint32_t shifted = std::bit_cast<std::uint32_t>(xs) + kPowMantissaShift;
    const float k = static_cast<float>(static_cast<int>(shifted >> 23) - 127);
    const std::uint32_t step = (shifted >> 20) & 7;
    const float m = std::bit_cast<float>((shifted & 0x007fffffu) + 0x3f3504f3u);
    const float r = (m - kPowCentres[step]) * kPowInverseCentres[step];
    const float* const c = kPowLog2Series;
    const float series = std::fma(r, std::fma(r, std::fma(r, c[3], c[2]), c[1]), c[0]);
    const float y = e * (k + std::fma(r, series, kPowLog2Centres[step]));  // <= 0
    // y = n + u with n an integer and u in [-1/2, 1/2]. At x = 1, y = 0 and every step is exact,
    // so the result is exactly 1.
    const float yc = y < -126.0f ? -126.0f : y;
    const float rounded = yc + kPowRounder;
    const float u = yc - (rounded - kPowRounder);
    const float* const d = kPowExp2Series;
    const float p = std::fma(
        u, std::fma(u, std::fma(u, std::fma(u, std::fma(u, d[5], d[4]), d[3]), d[2]), d[1]), d[0]);
    // 2^n: n sits in the low bits of rounded's, and whatever lies above them shifts out.
    const float scale = std::bit_cast<float>((std::bit_cast<std::uint32_t>(rounded) + 127u) << 23);
    // A factor rather than a select of the result keeps the whole computation unconditional,
    // which the vectoriser needs.
    const float zeroAtZero = x > 0.0f ? 1.0f : 0.0f;
    return p * scale * zeroAtZero;
}

}  // namespace velvik::gpu::kernels
