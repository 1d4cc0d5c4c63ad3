#pragma once

#include <cstdint>
#include <cstring>

namespace velvik::gpu {

// IEEE binary16 <-> binary32 with round-to-nearest-even (GCC's _Float16; with F16C the
// compiler emits the hardware conversion).
inline float halfToFloat(std::uint16_t bits) {
    _Float16 h;
    std::memcpy(&h, &bits, sizeof h);
    return static_cast<float>(h);
}

inline std::uint16_t floatToHalf(float value) {
    const _Float16 h = static_cast<_Float16>(value);
    std::uint16_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    return bits;
}

}  // namespace velvik::gpu
