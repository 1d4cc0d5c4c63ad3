#pragma once

#include <bit>
#include <cstdint>

namespace velvik::gpu::render {

// IEEE binary16 bits to float, exactly (zeros, subnormals, infinities and NaNs included),
// with integer and float arithmetic only. Unlike a conversion through _Float16, which is a
// library call on CPUs without F16C, loops of it vectorise on any x86-64: the cases are
// chosen with masks, not branches.
inline float halfBitsToFloat(std::uint16_t half) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(half & 0x7fffu) << 13;
    const std::uint32_t exponent = magnitude & 0x0f800000u;
    const std::uint32_t special = 0u - static_cast<std::uint32_t>(exponent == 0x0f800000u);
    const std::uint32_t tiny = 0u - static_cast<std::uint32_t>(exponent == 0u);
    // Rebias the exponent from 15 to 127; infinities and NaNs go on to exponent 255.
    const std::uint32_t normal = magnitude + 0x38000000u + (special & 0x38000000u);
    // Zeros and subnormals: lay the mantissa under 2^-14 and take 2^-14 away again.
    const float subnormal = std::bit_cast<float>(magnitude + 0x38800000u) - 0x1p-14f;
    const std::uint32_t bits = (tiny & std::bit_cast<std::uint32_t>(subnormal)) | (~tiny & normal);
    return std::bit_cast<float>(bits | (static_cast<std::uint32_t>(half & 0x8000u) << 16));
}

}  // namespace velvik::gpu::render
