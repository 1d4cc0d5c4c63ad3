#include "gpu/Texture.h"

#include <cstring>

#include "gpu/DeviceMemoryPool.h"

namespace velvik::gpu {
namespace {

bool regionInside(const Texture& texture, Region region) {
    return region.origin.x >= 0 && region.origin.y >= 0 && region.size.width >= 0 &&
           region.size.height >= 0 && region.origin.x <= texture.width() - region.size.width &&
           region.origin.y <= texture.height() - region.size.height;
}

}  // namespace

Texture::Texture(const TextureDescriptor& descriptor, std::byte* data,
                 std::shared_ptr<DeviceMemoryPool> memory)
    : width_(descriptor.width),
      height_(descriptor.height),
      format_(descriptor.format),
      storage_(descriptor.storageMode),
      usage_(descriptor.usage),
      bytesPerPixel_(gpu::bytesPerPixel(descriptor.format)),
      bytesPerRow_(static_cast<std::size_t>(descriptor.width) * bytesPerPixel_),
      data_(data),
      memory_(std::move(memory)) {}

Texture::~Texture() {
    memory_->giveBack(data_, byteSize());
}

bool Texture::getBytes(void* dst, std::size_t dstBytesPerRow, Region region) const {
    if (storage_ == StorageMode::Private || !regionInside(*this, region))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(region.size.width) * bytesPerPixel_;
    if (dstBytesPerRow < rowBytes)
        return false;
    auto* out = static_cast<std::byte*>(dst);
    for (std::int64_t y = 0; y < region.size.height; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * dstBytesPerRow,
                    deviceRow(region.origin.y + y) +
                        static_cast<std::size_t>(region.origin.x) * bytesPerPixel_,
                    rowBytes);
    }
    return true;
}

bool Texture::replaceRegion(Region region, const void* src, std::size_t srcBytesPerRow) {
    if (storage_ == StorageMode::Private || !regionInside(*this, region))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(region.size.width) * bytesPerPixel_;
    if (srcBytesPerRow < rowBytes)
        return false;
    const auto* in = static_cast<const std::byte*>(src);
    for (std::int64_t y = 0; y < region.size.height; ++y) {
        std::memcpy(deviceRow(region.origin.y + y) +
                        static_cast<std::size_t>(region.origin.x) * bytesPerPixel_,
                    in + static_cast<std::size_t>(y) * srcBytesPerRow, rowBytes);
    }
    return true;
}

}  // namespace velvik::gpu
