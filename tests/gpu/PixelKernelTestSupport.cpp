/*
 * Moves pixels between plain float vectors and textures, so that kernel tests can state inputs and
 * read results without handling a format's storage. Colour data passes through storeRowFloat4 and
 * loadRowFloat4 a row at a time, four floats per pixel; masks pass through halfBytes, one float
 * per pixel. The filled variants repeat one value and hand over to the general makers.
 */
#include "PixelKernelTestSupport.h"

#include "gpu/PixelRows.h"

namespace velvik::gpu::testing {

std::unique_ptr<GpuContext> makePixelKernelContext() {
    auto device = std::make_shared<Device>(std::size_t{256} << 20);
    auto queue = device->makeCommandQueue();
    return GpuContext::create(device, queue, Library::makeDefault());
}

TexturePtr makeFloatTexture(Device& device, PixelFormat format, std::int64_t width,
                            std::int64_t height, const std::vector<float>& channels) {
    TexturePtr texture = makeTexture(device, format, width, height);
    // Null stands for a texture that could not be made as well as for a vector of the wrong
    // length: 2 x 2 pixels need exactly 16 floats.
    if (!texture || channels.size() != static_cast<std::size_t>(4 * width * height))
        return nullptr;
    for (std::int64_t y = 0; y < height; ++y) {
        storeRowFloat4(format, channels.data() + 4 * y * width, static_cast<std::size_t>(width),
                       texture->deviceRow(y));
    }
    return texture;
}

TexturePtr makeFilledTexture(Device& device, PixelFormat format, std::int64_t width,
                             std::int64_t height, std::vector<float> pixel) {
    // pixel must hold four floats: three for a 2 x 2 texture would give 12 in all, and
    // makeFloatTexture answers null.
    std::vector<float> channels;
    for (std::int64_t i = 0; i < width * height; ++i)
        channels.insert(channels.end(), pixel.begin(), pixel.end());
    return makeFloatTexture(device, format, width, height, channels);
}

TexturePtr makeMask(Device& device, std::int64_t width, std::int64_t height,
                    const std::vector<float>& values) {
    return makeTexture(device, PixelFormat::R16Float, width, height, halfBytes(values));
}

TexturePtr makeFilledMask(Device& device, std::int64_t width, std::int64_t height, float value) {
    return makeMask(device, width, height,
                    std::vector<float>(static_cast<std::size_t>(width * height), value));
}

std::vector<float> readFloats(const Texture& texture) {
    std::vector<float> values(static_cast<std::size_t>(4 * texture.width() * texture.height()));
    for (std::int64_t y = 0; y < texture.height(); ++y) {
        // Row y starts at 4 * y * width: with width 3, pixel (1, 2) begins at index 28.
        loadRowFloat4(texture.pixelFormat(), texture.deviceRow(y),
                      static_cast<std::size_t>(texture.width()),
                      values.data() + 4 * y * texture.width());
    }
    return values;
}

}  // namespace velvik::gpu::testing
