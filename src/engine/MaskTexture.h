#pragma once

#include <cstdint>
#include <memory>

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// The pixels of a layer mask or of the selection: one half float per pixel (R16Float), 0 for
// hidden or unselected, 1 for shown or selected; private storage, shader read and write.
// The fields never change after creation. Held by std::shared_ptr.
class MaskTexture {
public:
    // A mask of width x height pixels, or null when the device gives no texture (a side
    // outside 1...kMaxTextureDimension, the working-set limit, an injected failure). Its
    // pixels are undefined until the creator fills them.
    static std::shared_ptr<MaskTexture> create(std::int64_t width, std::int64_t height,
                                               const gpu::GpuContext& context);
    // As create, for a creator that writes every pixel before anything reads one: the mask may
    // take the memory of a released texture (gpu::Device::makeTextureForOverwrite).
    static std::shared_ptr<MaskTexture> createForOverwrite(std::int64_t width, std::int64_t height,
                                                           const gpu::GpuContext& context);

    const gpu::TexturePtr& texture() const { return texture_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }

    // Copies other's pixels into this mask with a blit, committed and waited for. Does nothing
    // when the sizes differ or the copy cannot run. True when the pixels were copied.
    bool copyContents(const MaskTexture& other, const gpu::GpuContext& context);

private:
    explicit MaskTexture(gpu::TexturePtr texture);

    const gpu::TexturePtr texture_;
    const std::int64_t width_;
    const std::int64_t height_;
};

using MaskTexturePtr = std::shared_ptr<MaskTexture>;

}  // namespace velvik
