/*
 * Picks bytes per pixel from the format, starting from 8 so that unlisted formats keep it, then
 * multiplies by the dimensions; row padding is not counted.
 */
#include "engine/TextureByteSize.h"

namespace velvik {

std::int64_t textureByteSize(const gpu::Texture& texture) {
    std::int64_t bytesPerPixel = 8;
    switch (texture.pixelFormat()) {
        case gpu::PixelFormat::R16Float:
        case gpu::PixelFormat::RG8Unorm:
            bytesPerPixel = 2;
            break;
        case gpu::PixelFormat::RG16Unorm:
        case gpu::PixelFormat::RGBA8Unorm:
        case gpu::PixelFormat::BGRA8Unorm:
            bytesPerPixel = 4;
            break;
        case gpu::PixelFormat::RGBA32Float:
            bytesPerPixel = 16;
            break;
        default:
            break;
    }
    // 4000 x 3000 in RGBA8Unorm gives 48,000,000.
    return texture.width() * texture.height() * bytesPerPixel;
}

}  // namespace velvik
