#include "engine/TextureSnapshot.h"

#include <new>

#include "engine/BlitPass.h"

namespace velvik {
namespace {

bool regionInside(const gpu::Region& region, const gpu::Texture& texture) {
    const auto& [origin, size] = region;
    return size.width > 0 && size.height > 0 && origin.x >= 0 && origin.y >= 0 &&
           origin.x <= texture.width() - size.width && origin.y <= texture.height() - size.height;
}

// The rows of region as they lie in texture.
template <class Texture, class Rows>
Rows regionRows(Texture& texture, const gpu::Region& region) {
    const std::size_t bytesPerPixel = texture.bytesPerPixel();
    return Rows{texture.deviceRow(region.origin.y) +
                    static_cast<std::size_t>(region.origin.x) * bytesPerPixel,
                static_cast<std::size_t>(region.size.width) * bytesPerPixel, texture.bytesPerRow(),
                static_cast<std::size_t>(region.size.height)};
}

}  // namespace

TextureSnapshot::TextureSnapshot(gpu::Region region, gpu::PixelFormat pixelFormat,
                                 std::shared_ptr<const CompressedPixels> compressed)
    : region_(region), pixelFormat_(pixelFormat), compressed_(std::move(compressed)) {}

std::shared_ptr<TextureSnapshot> TextureSnapshot::create(gpu::Texture& texture,
                                                         std::optional<gpu::Region> region,
                                                         const gpu::GpuContext& context) {
    const gpu::Region copied =
        region.value_or(gpu::Region{{0, 0}, {texture.width(), texture.height()}});
    if (!regionInside(copied, texture))
        return nullptr;

    std::shared_ptr<const CompressedPixels> compressed;
    const bool taken = runDeviceWork(context, [&] {
        try {
            compressed = std::make_shared<const CompressedPixels>(
                compressPixels(regionRows<const gpu::Texture, ConstByteRows>(texture, copied)));
            return true;
        } catch (const std::bad_alloc&) {
            // Out of memory exactly when undo memory is tight: no snapshot, and the command
            // that asked for it does not run.
            return false;
        }
    });
    if (!taken)
        return nullptr;
    return std::shared_ptr<TextureSnapshot>(
        new TextureSnapshot(copied, texture.pixelFormat(), std::move(compressed)));
}

std::vector<std::byte> TextureSnapshot::pixelData() const {
    std::vector<std::byte> pixels(compressed_->rawSize);
    if (!decompressPixels(*compressed_, pixels))
        return {};
    return pixels;
}

bool TextureSnapshot::restore(gpu::Texture& target, const gpu::GpuContext& context) const {
    if (target.pixelFormat() != pixelFormat_ || !regionInside(region_, target))
        return false;
    return runDeviceWork(context, [&] {
        return decompressPixels(*compressed_,
                                regionRows<gpu::Texture, MutableByteRows>(target, region_));
    });
}

std::int64_t TextureSnapshot::memorySize() const {
    return static_cast<std::int64_t>(compressed_->compressedSize());
}

}  // namespace velvik
