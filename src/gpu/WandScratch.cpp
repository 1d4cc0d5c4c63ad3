/*
 * Makes the wand's device memory on demand and keeps ownership of it, so a returned pointer holds
 * only until a call with another size replaces that piece.
 */
#include "gpu/WandScratch.h"

namespace velvik::gpu {

Buffer* WandScratch::cells(Device& device, std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1)
        return nullptr;
    const auto length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Only the byte count is compared: a 200 x 100 map also serves a 100 x 200 request, both being
    // 20000 bytes.
    if (!cells_ || cells_->length() != length) {
        cells_.reset();  // the old map's memory is given back before the new one is taken
        cells_ = device.makeBuffer(length);
    }
    return cells_.get();
}

Texture* WandScratch::maskCopy(Device& device, std::int64_t width, std::int64_t height) {
    // Unlike the map, a texture must match in both sides, not just in area.
    if (!maskCopy_ || maskCopy_->width() != width || maskCopy_->height() != height) {
        maskCopy_.reset();
        maskCopy_ = device.makeTexture({PixelFormat::R16Float, width, height, StorageMode::Private,
                                        TextureUsageShaderRead | TextureUsageShaderWrite});
    }
    return maskCopy_.get();
}

std::size_t WandScratch::memoryBytes() const {
    // Pieces not yet made count as 0; the distances vector is left out.
    return (cells_ ? cells_->length() : 0) + (maskCopy_ ? maskCopy_->byteSize() : 0) +
           (colorRanks_.ranks ? colorRanks_.ranks->length() : 0);
}

}  // namespace velvik::gpu
