#pragma once

// Row converters for R16Float masks, which the selection kernels read and write as single
// floats rather than the four per pixel of loadRowFloat4 / storeRowFloat4. Both pick the
// fastest conversion the processor has (F16C where present) when first called.

#include <cstddef>
#include <cstdint>

#include "gpu/ZeroBytes.h"

namespace velvik::gpu::kernels {

inline constexpr std::uint16_t kHalfZero = 0x0000;
inline constexpr std::uint16_t kHalfOne = 0x3C00;

// count half floats at src (2 bytes each, any alignment) into count floats at dst.
void loadMaskRow(const std::byte* src, std::size_t count, float* dst);
// count floats at src into half floats at dst, rounding to nearest even.
void storeMaskRow(const float* src, std::size_t count, std::byte* dst);
// count copies of the half-float bit pattern value at dst.
void fillMaskRow(std::byte* dst, std::size_t count, std::uint16_t value);
// count zeros at dst, written only where the pixels are not all zero already: a row of a mask
// that is mostly empty is then read, which costs less than writing it.
void clearMaskRow(std::byte* dst, std::size_t count);

// True when the half float with these bits is above 0 (positive, not NaN; +inf counts).
constexpr bool halfAboveZero(std::uint16_t bits) {
    return static_cast<std::uint16_t>(bits - 1u) < 0x7C00u;
}

}  // namespace velvik::gpu::kernels
