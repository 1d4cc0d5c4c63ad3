#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::gpu {

// Texture pixel formats. The numeric values are part of Velvik's file format (layer entry
// headers) and of the pixel clipboard, so they never change.
enum class PixelFormat : std::uint32_t {
    Invalid = 0,
    R16Float = 25,      // one half-float value (masks, the selection)
    RG8Unorm = 30,      // grey, alpha; 8 bits each
    RG16Unorm = 60,     // grey, alpha; 16 bits each
    RGBA8Unorm = 70,    // red, green, blue, alpha; 8 bits each
    BGRA8Unorm = 80,    // blue, green, red, alpha; the canvas drawable
    RGBA16Float = 115,  // red, green, blue, alpha; half float each
    RGBA32Float = 125,  // red, green, blue, alpha; float each
};

// Bytes of one pixel; 0 for Invalid.
std::size_t bytesPerPixel(PixelFormat format);
// The widest pixel of any format (RGBA32Float): what a buffer of a few pixels of any format
// must hold per pixel.
inline constexpr std::size_t kMaxBytesPerPixel = 16;
// Number of channels stored per pixel; 0 for Invalid.
int channelCount(PixelFormat format);
// The format for a raw value, or Invalid when the value names none of the above.
PixelFormat pixelFormatFromRaw(std::uint32_t raw);

// Where a texture's bytes live. Private bytes are reached only through blit copies into a
// shared or managed texture or a buffer; shared and managed ones may be read and written by
// the CPU directly (getBytes / replaceRegion).
enum class StorageMode : std::uint32_t { Shared = 0, Managed = 1, Private = 2 };

// Texture usage flags, combinable.
enum TextureUsage : std::uint32_t {
    TextureUsageNone = 0,
    TextureUsageShaderRead = 1u << 0,
    TextureUsageShaderWrite = 1u << 1,
    TextureUsageRenderTarget = 1u << 2,
};

}  // namespace velvik::gpu
