/*
 * Reads one pixel of a texture back as four floats by converting a single-pixel row that begins at
 * the requested column.
 */
#include "TextureTestUtil.h"

#include "gpu/PixelRows.h"

namespace velvik::gpu::testing {

std::vector<float> readPixel(const Texture& texture, std::int64_t x, std::int64_t y) {
    std::vector<float> pixel(4);
    loadRowFloat4(texture.pixelFormat(),
                  texture.deviceRow(y) + static_cast<std::size_t>(x) * texture.bytesPerPixel(), 1,
                  pixel.data());
    return pixel;
}

}  // namespace velvik::gpu::testing
