/*
 * Converts rows of pixels between a texture's stored format and four floats a pixel in RGBA order,
 * so that other code can work on one layout. Loading and storing each switch on the format and
 * mirror one another: wide conversions go to the row functions of SimdRows.h, and the two-channel
 * unorm formats use the scalar helpers here. Nothing is kept between calls.
 */
#include "gpu/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu {
namespace {

// Multiplies by the reciprocal instead of dividing; the rounding error is far below half a step,
// so floatToUnorm8 gives the same byte back.
inline float unorm8ToFloat(std::uint8_t v) {
    return static_cast<float>(v) * (1.0f / 255.0f);
}
inline float unorm16ToFloat(std::uint16_t v) {
    return static_cast<float>(v) * (1.0f / 65535.0f);
}

// Clamp to 0...1 and round to nearest; NaN fails both comparisons and becomes 0.
inline float clampUnit(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
// The cast truncates, so adding 0.5 first rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Clamping
// has to come first, since casting a float outside the integer's range is undefined; 1.0 gives
// 255.5, which still truncates to 255.
inline std::uint8_t floatToUnorm8(float v) {
    return static_cast<std::uint8_t>(clampUnit(v) * 255.0f + 0.5f);
}
inline std::uint16_t floatToUnorm16(float v) {
    return static_cast<std::uint16_t>(clampUnit(v) * 65535.0f + 0.5f);
}

}  // namespace

// Needs room for 4 x count floats at dst, whatever the format. Channels the format lacks read as 0
// and a lacking alpha as 1, so a mask value of 0.25 loads as (0.25, 0, 0, 1).
void loadRowFloat4(PixelFormat format, const std::byte* src, std::size_t count, float* dst) {
    switch (format) {
        case PixelFormat::R16Float: {
            // Converted in blocks into the front of dst, then spread out from the back of
            // each block so that no value is overwritten before it is moved.
            const auto* p = reinterpret_cast<const std::uint16_t*>(src);
            for (std::size_t start = 0; start < count; start += kRowChunkPixels) {
                const std::size_t n = std::min(kRowChunkPixels, count - start);
                float* block = dst + 4 * start;
                halfToFloatRow(p + start, n, block);
                // With three values a, b, c in block[0..2], c moves to 8, then b to 4, then a
                // stays at 0. Going forwards, the zeros written for a would wipe out b and c.
                for (std::size_t i = n; i-- > 0;) {
                    const float v = block[i];
                    block[4 * i] = v;
                    block[4 * i + 1] = 0.0f;
                    block[4 * i + 2] = 0.0f;
                    block[4 * i + 3] = 1.0f;
                }
            }
            return;
        }
        case PixelFormat::RG8Unorm: {
            const auto* p = reinterpret_cast<const std::uint8_t*>(src);
            for (std::size_t i = 0; i < count; ++i) {
                dst[4 * i] = unorm8ToFloat(p[2 * i]);
                dst[4 * i + 1] = unorm8ToFloat(p[2 * i + 1]);
                dst[4 * i + 2] = 0.0f;
                dst[4 * i + 3] = 1.0f;
            }
            return;
        }
        case PixelFormat::RG16Unorm: {
            std::uint16_t v[2];
            for (std::size_t i = 0; i < count; ++i) {
                // Copied out byte by byte, so this case asks no alignment of src.
                std::memcpy(v, src + 4 * i, 4);
                dst[4 * i] = unorm16ToFloat(v[0]);
                dst[4 * i + 1] = unorm16ToFloat(v[1]);
                dst[4 * i + 2] = 0.0f;
                dst[4 * i + 3] = 1.0f;
            }
            return;
        }
        case PixelFormat::RGBA8Unorm:
            unorm8ToFloatRow(reinterpret_cast<const std::uint8_t*>(src), 4 * count, dst);
            return;
        case PixelFormat::BGRA8Unorm:
            // The RGBA conversion (vectorised), then blue and red swapped in place: the canvas
            // drawable is loaded under every blended span of every frame.
            unorm8ToFloatRow(reinterpret_cast<const std::uint8_t*>(src), 4 * count, dst);
            for (std::size_t i = 0; i < count; ++i)
                std::swap(dst[4 * i], dst[4 * i + 2]);
            return;
        case PixelFormat::RGBA16Float:
            halfToFloatRow(reinterpret_cast<const std::uint16_t*>(src), 4 * count, dst);
            return;
        case PixelFormat::RGBA32Float:
            std::memcpy(dst, src, 16 * count);
            return;
        // Alpha is 0 here too, so such a row is fully transparent.
        case PixelFormat::Invalid:
            std::fill(dst, dst + 4 * count, 0.0f);
            return;
    }
}

// Channels the format lacks are dropped: R16Float keeps red alone and the RG formats red and
// green, so loading such a row again gives 0 and 1 in their place.
void storeRowFloat4(PixelFormat format, const float* src, std::size_t count, std::byte* dst) {
    switch (format) {
        case PixelFormat::R16Float: {
            // Red is gathered into a contiguous block because floatToHalfRow takes adjacent
            // values; working by chunks keeps this buffer a fixed size for any count.
            float block[kRowChunkPixels];
            auto* p = reinterpret_cast<std::uint16_t*>(dst);
            for (std::size_t start = 0; start < count; start += kRowChunkPixels) {
                const std::size_t n = std::min(kRowChunkPixels, count - start);
                for (std::size_t i = 0; i < n; ++i)
                    block[i] = src[4 * (start + i)];
                floatToHalfRow(block, n, p + start);
            }
            return;
        }
        case PixelFormat::RG8Unorm: {
            auto* p = reinterpret_cast<std::uint8_t*>(dst);
            for (std::size_t i = 0; i < count; ++i) {
                p[2 * i] = floatToUnorm8(src[4 * i]);
                p[2 * i + 1] = floatToUnorm8(src[4 * i + 1]);
            }
            return;
        }
        case PixelFormat::RG16Unorm: {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t v[2] = {floatToUnorm16(src[4 * i]),
                                            floatToUnorm16(src[4 * i + 1])};
                std::memcpy(dst + 4 * i, v, 4);
            }
            return;
        }
        case PixelFormat::RGBA8Unorm:
            floatToUnorm8Row(src, 4 * count, reinterpret_cast<std::uint8_t*>(dst));
            return;
        case PixelFormat::BGRA8Unorm: {
            // The RGBA conversion (vectorised), then bytes 0 and 2 of each pixel swapped: every
            // draw of every canvas frame stores the drawable this way.
            floatToUnorm8Row(src, 4 * count, reinterpret_cast<std::uint8_t*>(dst));
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t v;
                std::memcpy(&v, dst + 4 * i, 4);
                // Green and alpha stay under the mask while the other two trade places: on a
                // little-endian machine the bytes 11 22 33 44 read as 0x44332211, become
                // 0x44112233 and are written back as 33 22 11 44.
                v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
                std::memcpy(dst + 4 * i, &v, 4);
            }
            return;
        }
        case PixelFormat::RGBA16Float:
            floatToHalfRow(src, 4 * count, reinterpret_cast<std::uint16_t*>(dst));
            return;
        // Copied bit for bit without clamping, so values outside 0...1 and NaN are kept.
        case PixelFormat::RGBA32Float:
            std::memcpy(dst, src, 16 * count);
            return;
        // Leaves dst untouched, whereas loading this format does write its output.
        case PixelFormat::Invalid:
            return;
    }
}

}  // namespace velvik::gpu
