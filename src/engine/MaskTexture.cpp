/*
 * Creates the single-channel half-float textures that hold masks and copies pixels between them.
 * Both factories use the same descriptor and differ only in the device call they make. Each
 * returns null when the device gives no texture, so the constructor, which dereferences its
 * argument, is reached only with a real one.
 */
#include "engine/MaskTexture.h"

namespace velvik {

// Members initialise in declaration order, so the sizes must come from texture_: the parameter has
// been moved from by then.
MaskTexture::MaskTexture(gpu::TexturePtr texture)
    : texture_(std::move(texture)), width_(texture_->width()), height_(texture_->height()) {}

namespace {

gpu::TextureDescriptor maskDescriptor(std::int64_t width, std::int64_t height) {
    gpu::TextureDescriptor descriptor;
    descriptor.format = gpu::PixelFormat::R16Float;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.storageMode = gpu::StorageMode::Private;
    descriptor.usage = gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite;
    return descriptor;
}

}  // namespace

std::shared_ptr<MaskTexture> MaskTexture::create(std::int64_t width, std::int64_t height,
                                                 const gpu::GpuContext& context) {
    gpu::TexturePtr texture = context.device->makeTexture(maskDescriptor(width, height));
    if (!texture)
        return nullptr;
    return std::shared_ptr<MaskTexture>(new MaskTexture(std::move(texture)));
}

std::shared_ptr<MaskTexture> MaskTexture::createForOverwrite(std::int64_t width,
                                                             std::int64_t height,
                                                             const gpu::GpuContext& context) {
    gpu::TexturePtr texture =
        context.device->makeTextureForOverwrite(maskDescriptor(width, height));
    if (!texture)
        return nullptr;
    return std::shared_ptr<MaskTexture>(new MaskTexture(std::move(texture)));
}

bool MaskTexture::copyContents(const MaskTexture& other, const gpu::GpuContext& context) {
    if (other.width_ != width_ || other.height_ != height_)
        return false;
    // A mask already holds its own pixels, so this succeeds without a blit from a texture onto
    // itself.
    if (&other == this)
        return true;
    return context.copyTexture(*other.texture_, *texture_);
}

}  // namespace velvik
