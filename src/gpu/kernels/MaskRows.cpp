/*
 * Converts mask rows between half floats and floats and fills them with one value, going through
 * memcpy so that the byte rows need no alignment.
 */
#include "gpu/kernels/MaskRows.h"

#include <cstring>

#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {

// In the x86-64-v3 version (AVX2 and F16C) the loops become vector conversions.
VELVIK_VECTOR_CLONES void loadMaskRow(const std::byte* src, std::size_t count, float* dst) {
    for (std::size_t i = 0; i < count; ++i) {
        _Float16 h;
        std::memcpy(&h, src + 2 * i, sizeof h);
        dst[i] = static_cast<float>(h);
    }
}

VELVIK_VECTOR_CLONES void storeMaskRow(const float* src, std::size_t count, std::byte* dst) {
    for (std::size_t i = 0; i < count; ++i) {
        // Nothing is clamped here: 65520 and above round to infinity.
        const _Float16 h = static_cast<_Float16>(src[i]);
        std::memcpy(dst + 2 * i, &h, sizeof h);
    }
}

void fillMaskRow(std::byte* dst, std::size_t count, std::uint16_t value) {
    // Both bytes of 0 are equal, so memset can write it; 0x3C00, say, has two different bytes.
    if (value == 0) {
        std::memset(dst, 0, 2 * count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(dst + 2 * i, &value, sizeof value);
}

void clearMaskRow(std::byte* dst, std::size_t count) {
    // A -0 pixel (0x8000) has a nonzero byte, so its row is rewritten as +0.
    if (!allBytesZero(dst, 2 * count))
        std::memset(dst, 0, 2 * count);
}

}  // namespace velvik::gpu::kernels
