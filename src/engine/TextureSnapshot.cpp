#include "engine/TextureSnapshot.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/BackgroundCompressor.h"
#include "engine/BlitPass.h"

namespace velvik {
namespace {

bool regionInside(const gpu::Region& region, const gpu::Texture& texture) {
    const auto& [origin, size] = region;
    return size.width > 0 && size.height > 0 && origin.x >= 0 && origin.y >= 0 &&
           origin.x <= texture.width() - size.width && origin.y <= texture.height() - size.height;
}

}  // namespace

TextureSnapshot::TextureSnapshot(gpu::Region region, gpu::PixelFormat pixelFormat,
                                 std::size_t bytesPerPixel, gpu::BufferPtr raw)
    : region_(region),
      pixelFormat_(pixelFormat),
      bytesPerPixel_(bytesPerPixel),
      uncompressedSize_(static_cast<std::int64_t>(raw->length())),
      raw_(std::move(raw)) {}

TextureSnapshot::~TextureSnapshot() = default;

std::size_t TextureSnapshot::rowBytes() const {
    return static_cast<std::size_t>(region_.size.width) * bytesPerPixel_;
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::create(gpu::Texture& texture,
                                                         std::optional<gpu::Region> region,
                                                         const gpu::GpuContext& context) {
    std::shared_ptr<TextureSnapshot> snapshot = readBack(texture, std::move(region), context);
    if (snapshot)
        compressInBackground(snapshot, snapshot->raw_);
    return snapshot;
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::readBack(gpu::Texture& texture,
                                                           std::optional<gpu::Region> region,
                                                           const gpu::GpuContext& context) {
    const gpu::Region copied =
        region.value_or(gpu::Region{{0, 0}, {texture.width(), texture.height()}});
    if (!regionInside(copied, texture))
        return nullptr;

    // One parallel copy straight into a shared buffer whose contents then are the snapshot's
    // raw bytes: no staging texture and no second copy.
    const std::size_t rowBytes =
        static_cast<std::size_t>(copied.size.width) * texture.bytesPerPixel();
    const std::size_t total = rowBytes * static_cast<std::size_t>(copied.size.height);
    gpu::BufferPtr raw = context.device->makeBuffer(total);
    if (!raw)
        return nullptr;
    const bool read = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyTextureToBuffer(&texture, copied.origin, copied.size, raw.get(), 0, rowBytes);
    });
    if (!read)
        return nullptr;

    return std::shared_ptr<TextureSnapshot>(new TextureSnapshot(
        copied, texture.pixelFormat(), texture.bytesPerPixel(), std::move(raw)));
}

void TextureSnapshot::compressInBackground(std::weak_ptr<TextureSnapshot> snapshot,
                                           gpu::BufferPtr raw) {
    const std::weak_ptr<TextureSnapshot> waiter = snapshot;
    const bool queued = BackgroundCompressor::shared().submit(
        [snapshot = std::move(snapshot), raw = std::move(raw)] { compress(snapshot, *raw); });
    if (!queued) {
        if (const std::shared_ptr<TextureSnapshot> target = waiter.lock())
            target->finishCompression(nullptr);
    }
}

void TextureSnapshot::compress(const std::weak_ptr<TextureSnapshot>& snapshot,
                               const gpu::Buffer& raw, const PixelCompressor& compressor) {
    // The raw buffer is shared with the snapshot, not copied, and read without the lock: it
    // never changes once the read-back is done. Readers wait at most for the swap.
    std::shared_ptr<const CompressedPixels> compressed;
    try {
        compressed =
            std::make_shared<const CompressedPixels>(compressor({raw.contents(), raw.length()}));
    } catch (...) {
        // Out of memory exactly when undo memory is tight: the raw pixels stay, which is always
        // a correct snapshot, and waiters are released all the same.
        compressed = nullptr;
    }
    if (const std::shared_ptr<TextureSnapshot> target = snapshot.lock())
        target->finishCompression(std::move(compressed));
}

void TextureSnapshot::finishCompression(std::shared_ptr<const CompressedPixels> compressed) {
    {
        std::lock_guard guard(lock_);
        if (compressed) {
            compressed_ = std::move(compressed);
            raw_.reset();
        }
        compressionFinished_ = true;
    }
    compressionSwapped_.notify_all();
}

std::vector<std::byte> TextureSnapshot::pixelData() const {
    gpu::BufferPtr raw;
    std::shared_ptr<const CompressedPixels> compressed;
    {
        std::lock_guard guard(lock_);
        raw = raw_;
        compressed = compressed_;
    }
    // Both states are immutable once published, so they are read outside the lock.
    if (raw) {
        const std::byte* bytes = raw->contents();
        return std::vector<std::byte>(bytes, bytes + raw->length());
    }
    std::vector<std::byte> pixels(static_cast<std::size_t>(uncompressedSize_));
    if (!decompressPixels(*compressed, pixels))
        return {};
    return pixels;
}

bool TextureSnapshot::restore(gpu::Texture& target, const gpu::GpuContext& context) const {
    if (target.pixelFormat() != pixelFormat_ || !regionInside(region_, target))
        return false;

    gpu::BufferPtr source;
    std::shared_ptr<const CompressedPixels> compressed;
    {
        std::lock_guard guard(lock_);
        source = raw_;
        compressed = compressed_;
    }
    if (!source) {
        source = context.device->makeBuffer(static_cast<std::size_t>(uncompressedSize_));
        if (!source || !decompressPixels(*compressed, {source->contents(), source->length()})) {
            return false;
        }
    }
    return runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyBufferToTexture(source.get(), 0, rowBytes(), region_.size, &target,
                                 region_.origin);
    });
}

std::int64_t TextureSnapshot::memorySize() const {
    std::lock_guard guard(lock_);
    if (compressed_)
        return static_cast<std::int64_t>(compressed_->compressedSize());
    return uncompressedSize_;
}

bool TextureSnapshot::isCompressed() const {
    std::lock_guard guard(lock_);
    return compressed_ != nullptr;
}

void TextureSnapshot::waitUntilCompressed() const {
    std::unique_lock guard(lock_);
    compressionSwapped_.wait(guard, [this] { return compressionFinished_; });
}

}  // namespace velvik
