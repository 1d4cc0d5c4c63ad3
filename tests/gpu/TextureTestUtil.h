#pragma once

// Helpers for tests that put known pixels into textures and read them back. They reach the
// texture memory directly, as device-side code does, whatever the storage mode.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/Half.h"
#include "gpu/PixelFormat.h"

namespace velvik::gpu::testing {

// A private shader read/write texture of the given size and format filled with bytes (tightly
// packed rows); null when bytes has the wrong length or the device refuses.
inline TexturePtr makeTexture(Device& device, PixelFormat format, std::int64_t width,
                              std::int64_t height, const std::vector<std::uint8_t>& bytes = {},
                              StorageMode storage = StorageMode::Private) {
    TexturePtr texture = device.makeTexture(
        {format, width, height, storage, TextureUsageShaderRead | TextureUsageShaderWrite});
    if (!texture || bytes.empty())
        return texture;
    if (bytes.size() != texture->byteSize())
        return nullptr;
    std::memcpy(texture->deviceData(), bytes.data(), bytes.size());
    return texture;
}

// Every byte of the texture, rows tightly packed.
inline std::vector<std::uint8_t> readBytes(const Texture& texture) {
    std::vector<std::uint8_t> bytes(texture.byteSize());
    std::memcpy(bytes.data(), texture.deviceData(), bytes.size());
    return bytes;
}

// A texture's pixel at (x, y) as four floats, read as kernels read it.
std::vector<float> readPixel(const Texture& texture, std::int64_t x, std::int64_t y);

// Half-float helpers for R16Float masks.
inline std::vector<std::uint8_t> halfBytes(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t h = floatToHalf(values[i]);
        std::memcpy(&bytes[2 * i], &h, 2);
    }
    return bytes;
}

inline std::vector<float> maskValues(const Texture& mask) {
    std::vector<float> values(static_cast<std::size_t>(mask.width() * mask.height()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint16_t h;
        std::memcpy(&h, mask.deviceData() + 2 * i, 2);
        values[i] = halfToFloat(h);
    }
    return values;
}

}  // namespace velvik::gpu::testing
