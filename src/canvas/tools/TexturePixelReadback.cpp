/*
 * Fetches one texel for the CPU in three stages: turn away requests that cannot be served, copy
 * the texel into a one-pixel staging texture, then decode its four channels by format. A stage
 * that fails ends the call with an empty result.
 */
#include "canvas/tools/TexturePixelReadback.h"

#include <array>

#include "engine/BlitPass.h"
#include "gpu/Half.h"

namespace velvik {

std::optional<gpu::Rgba> readRgbaPixel(gpu::Texture& texture, std::int64_t x, std::int64_t y,
                                       const gpu::GpuContext& context) {
    const gpu::PixelFormat format = texture.pixelFormat();
    if (format != gpu::PixelFormat::RGBA8Unorm && format != gpu::PixelFormat::RGBA16Float)
        return std::nullopt;
    // The upper bounds are exclusive: at width 100, x = 99 passes and x = 100 does not.
    if (x < 0 || y < 0 || x >= texture.width() || y >= texture.height())
        return std::nullopt;
    const gpu::TexturePtr staging = context.device->makeTexture(
        {format, 1, 1, gpu::StorageMode::Shared, gpu::TextureUsageNone});
    if (!staging)
        return std::nullopt;
    const bool copied = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyTexture(&texture, {x, y}, {1, 1}, staging.get(), {0, 0});
    });
    if (!copied)
        return std::nullopt;

    // The format check at the top leaves two cases, so whatever is not RGBA8Unorm here holds four
    // 16-bit halves.
    if (format == gpu::PixelFormat::RGBA8Unorm) {
        std::array<std::uint8_t, 4> bytes{};
        if (!staging->getBytes(bytes.data(), bytes.size(), {{0, 0}, {1, 1}}))
            return std::nullopt;
        // A stored byte of 51 becomes 0.2.
        return gpu::Rgba{bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f,
                         bytes[3] / 255.0f};
    }
    std::array<std::uint16_t, 4> halves{};
    if (!staging->getBytes(halves.data(), sizeof halves, {{0, 0}, {1, 1}}))
        return std::nullopt;
    return gpu::Rgba{gpu::halfToFloat(halves[0]), gpu::halfToFloat(halves[1]),
                     gpu::halfToFloat(halves[2]), gpu::halfToFloat(halves[3])};
}

}  // namespace velvik
