#include "engine/TextureSnapshot.h"

#include <tbb/task_arena.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/BlitPass.h"

namespace velvik {
namespace {

// The pool that compresses snapshots: a low-priority arena, so that compression yields to the
// kernels the user is waiting for. It counts the work it has queued, and at exit lets queued
// work go without compressing and waits for what is running, so that nothing is left holding
// pixels when the process ends.
class BackgroundCompressor {
public:
    static BackgroundCompressor& shared() {
        static BackgroundCompressor compressor;
        return compressor;
    }

    ~BackgroundCompressor() {
        std::unique_lock guard(mutex_);
        stopping_ = true;
        idle_.wait(guard, [this] { return pending_ == 0; });
    }

    void submit(std::function<void()> work) {
        {
            std::lock_guard guard(mutex_);
            ++pending_;
        }
        // The arena calls its functor as const; the work is reached through a pointer so that
        // it can be released before the work is reported done.
        auto holder = std::make_shared<std::function<void()>>(std::move(work));
        arena_.enqueue([this, holder] {
            if (!stopping())
                (*holder)();
            *holder = nullptr;
            std::lock_guard guard(mutex_);
            if (--pending_ == 0)
                idle_.notify_all();
        });
    }

private:
    bool stopping() {
        std::lock_guard guard(mutex_);
        return stopping_;
    }

    tbb::task_arena arena_{tbb::task_arena::automatic, 1, tbb::task_arena::priority::low};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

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
    BackgroundCompressor::shared().submit(
        [snapshot = std::move(snapshot), raw = std::move(raw)] { compress(snapshot, *raw); });
}

void TextureSnapshot::compress(const std::weak_ptr<TextureSnapshot>& snapshot,
                               const gpu::Buffer& raw) {
    // The raw buffer is shared with the snapshot, not copied, and read without the lock: it
    // never changes once the read-back is done. Readers wait at most for the swap.
    auto compressed =
        std::make_shared<const CompressedPixels>(compressPixels({raw.contents(), raw.length()}));
    const std::shared_ptr<TextureSnapshot> target = snapshot.lock();
    if (!target)
        return;
    {
        std::lock_guard guard(target->lock_);
        target->compressed_ = std::move(compressed);
        target->raw_.reset();
    }
    target->compressionSwapped_.notify_all();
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
    compressionSwapped_.wait(guard, [this] { return compressed_ != nullptr; });
}

}  // namespace velvik
