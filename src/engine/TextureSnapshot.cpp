#include "engine/TextureSnapshot.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/BackgroundCompressor.h"
#include "engine/BlitPass.h"
#include "gpu/ZeroBytes.h"

namespace velvik {
namespace {

bool regionInside(const gpu::Region& region, const gpu::Texture& texture) {
    const auto& [origin, size] = region;
    return size.width > 0 && size.height > 0 && origin.x >= 0 && origin.y >= 0 &&
           origin.x <= texture.width() - size.width && origin.y <= texture.height() - size.height;
}

// The rows of region as they lie in texture.
MutableByteRows regionRows(gpu::Texture& texture, const gpu::Region& region) {
    const std::size_t bytesPerPixel = texture.bytesPerPixel();
    return {texture.deviceRow(region.origin.y) +
                static_cast<std::size_t>(region.origin.x) * bytesPerPixel,
            static_cast<std::size_t>(region.size.width) * bytesPerPixel, texture.bytesPerRow(),
            static_cast<std::size_t>(region.size.height)};
}

// Copies packed rows (rows.packedSize() bytes) into rows, in parallel bands of rows.
void copyIntoRows(const std::byte* packed, const MutableByteRows& rows) {
    constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    const std::size_t grain =
        std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, rows.length));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.count, grain),
                      [&](const tbb::blocked_range<std::size_t>& band) {
                          for (std::size_t row = band.begin(); row != band.end(); ++row) {
                              std::memcpy(rows.data + row * rows.stride, packed + row * rows.length,
                                          rows.length);
                          }
                      });
}

// The rows first <= y < end of texture that hold a byte other than 0; end == first when none.
struct RowBand {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
RowBand rowsInUse(const gpu::Texture& texture) {
    const std::int64_t height = texture.height();
    const std::size_t rowBytes =
        static_cast<std::size_t>(texture.width()) * texture.bytesPerPixel();
    const std::int64_t grain =
        std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t{1} << 18) / rowBytes));
    constexpr RowBand kNone{std::numeric_limits<std::int64_t>::max(), 0};
    const RowBand band = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, height, grain), kNone,
        [&](const tbb::blocked_range<std::int64_t>& rows, RowBand found) {
            for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
                if (gpu::allBytesZero(texture.deviceRow(y), rowBytes))
                    continue;
                found.first = std::min(found.first, y);
                found.end = std::max(found.end, y + 1);
            }
            return found;
        },
        [](RowBand a, RowBand b) {
            return RowBand{std::min(a.first, b.first), std::max(a.end, b.end)};
        });
    return band.end == 0 ? RowBand{} : band;
}

// Sets every byte of texture outside region to 0, in parallel bands of rows.
void zeroOutside(gpu::Texture& texture, const gpu::Region& region) {
    const std::size_t bytesPerPixel = texture.bytesPerPixel();
    const std::size_t rowBytes = static_cast<std::size_t>(texture.width()) * bytesPerPixel;
    const std::size_t left = static_cast<std::size_t>(region.origin.x) * bytesPerPixel;
    const std::size_t inside = static_cast<std::size_t>(region.size.width) * bytesPerPixel;
    const std::int64_t top = region.origin.y;
    const std::int64_t bottom = top + region.size.height;
    const std::int64_t grain =
        std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t{1} << 18) / rowBytes));
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, texture.height(), grain),
                      [&](const tbb::blocked_range<std::int64_t>& rows) {
                          for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
                              std::byte* row = texture.deviceRow(y);
                              if (y < top || y >= bottom) {
                                  std::memset(row, 0, rowBytes);
                                  continue;
                              }
                              std::memset(row, 0, left);
                              std::memset(row + left + inside, 0, rowBytes - left - inside);
                          }
                      });
}

}  // namespace

struct TextureSnapshot::RawReader {
    std::mutex mutex;
    std::condition_variable stopped;
    bool reading = false;
    std::thread::id thread;  // the reading one
};

TextureSnapshot::TextureSnapshot(gpu::Region region, gpu::PixelFormat pixelFormat,
                                 std::size_t rawSize, gpu::BufferPtr raw, gpu::TexturePtr adopted)
    : region_(region),
      pixelFormat_(pixelFormat),
      rawSize_(rawSize),
      rawReader_(std::make_shared<RawReader>()),
      raw_(std::move(raw)),
      adopted_(std::move(adopted)) {}

const std::byte* TextureSnapshot::RawPixels::data() const {
    // Layer and mask textures are tightly packed, so a whole texture's rows are its raw bytes.
    return buffer ? buffer->contents() : texture->deviceData();
}

TextureSnapshot::RawPixels TextureSnapshot::rawPixels() const {
    return {raw_, adopted_};
}

TextureSnapshot::~TextureSnapshot() {
    {
        std::unique_lock guard(rawReader_->mutex);
        // On the compression's own thread it has not begun reading: its last hold on the
        // snapshot ends here, and it will find the snapshot gone before its first chunk.
        if (rawReader_->thread != std::this_thread::get_id())
            rawReader_->stopped.wait(guard, [this] { return !rawReader_->reading; });
    }
    // The raw buffer's memory goes back to the device's pool with it, in time for the next
    // snapshot.
    raw_.reset();
    // Hundreds of chunks, each its own allocation: giving them back to the system one by one
    // takes long enough to be felt in the edit whose push drops this snapshot's record, so
    // the pool lets them go (right away when it cannot take the work).
    if (compressed_ && compressed_->chunks.size() > 1) {
        BackgroundCompressor::shared().submit(
            [released = std::move(compressed_)]() mutable { released.reset(); });
    }
}

std::size_t TextureSnapshot::rowBytes() const {
    return rawSize_ / static_cast<std::size_t>(region_.size.height);
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::create(gpu::Texture& texture,
                                                         std::optional<gpu::Region> region,
                                                         const gpu::GpuContext& context) {
    std::shared_ptr<TextureSnapshot> snapshot = readBack(texture, std::move(region), context);
    if (snapshot) {
        snapshot->compressionStarted_ = true;
        compressInBackground(snapshot);
    }
    return snapshot;
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::createOfRowsInUse(
    gpu::Texture& texture, const gpu::GpuContext& context) {
    RowBand band;
    if (!runDeviceWork(context, [&] {
            band = rowsInUse(texture);
            return true;
        }))
        return nullptr;
    if (band.end == band.first)
        band = {0, std::min<std::int64_t>(1, texture.height())};
    return create(texture, gpu::Region{{0, band.first}, {texture.width(), band.end - band.first}},
                  context);
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::reserve(const gpu::Texture& texture,
                                                          const gpu::GpuContext& context) {
    const std::size_t total = texture.byteSize();
    gpu::BufferPtr raw = context.device->makeBufferForOverwrite(total);
    if (!raw)
        return nullptr;
    const gpu::Region whole{{0, 0}, {texture.width(), texture.height()}};
    return std::shared_ptr<TextureSnapshot>(
        new TextureSnapshot(whole, texture.pixelFormat(), total, std::move(raw), nullptr));
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::adoptCopy(gpu::BufferPtr copy,
                                                            const gpu::Texture& texture) {
    const std::size_t total = texture.byteSize();
    if (!copy || copy->length() < total)
        return nullptr;
    const gpu::Region whole{{0, 0}, {texture.width(), texture.height()}};
    return std::shared_ptr<TextureSnapshot>(
        new TextureSnapshot(whole, texture.pixelFormat(), total, std::move(copy), nullptr));
}

gpu::Buffer* TextureSnapshot::rawBufferToFill() const {
    std::lock_guard guard(lock_);
    return compressionStarted_ ? nullptr : raw_.get();
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::readBack(gpu::Texture& texture,
                                                           std::optional<gpu::Region> region,
                                                           const gpu::GpuContext& context) {
    const gpu::Region copied =
        region.value_or(gpu::Region{{0, 0}, {texture.width(), texture.height()}});
    if (!regionInside(copied, texture))
        return nullptr;

    // One parallel copy straight into a buffer whose first bytes then are the snapshot's raw
    // bytes: no staging texture and no second copy.
    const std::size_t rowBytes =
        static_cast<std::size_t>(copied.size.width) * texture.bytesPerPixel();
    const std::size_t total = rowBytes * static_cast<std::size_t>(copied.size.height);
    gpu::BufferPtr raw = context.device->makeBufferForOverwrite(total);
    if (!raw)
        return nullptr;
    const bool read = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyTextureToBuffer(&texture, copied.origin, copied.size, raw.get(), 0, rowBytes);
    });
    if (!read)
        return nullptr;
    return std::shared_ptr<TextureSnapshot>(
        new TextureSnapshot(copied, texture.pixelFormat(), total, std::move(raw), nullptr));
}

std::shared_ptr<TextureSnapshot> TextureSnapshot::adopt(gpu::TexturePtr texture) {
    if (!texture || texture->bytesPerRow() != texture->width() * texture->bytesPerPixel())
        return nullptr;
    const gpu::Region whole{{0, 0}, {texture->width(), texture->height()}};
    const gpu::PixelFormat format = texture->pixelFormat();
    const std::size_t size = texture->byteSize();
    return std::shared_ptr<TextureSnapshot>(
        new TextureSnapshot(whole, format, size, nullptr, std::move(texture)));
}

void TextureSnapshot::startCompression(const gpu::GpuContext& context) {
    gpu::TexturePtr shared;
    {
        std::lock_guard guard(lock_);
        if ((!adopted_ && !raw_) || compressionStarted_)
            return;
        compressionStarted_ = true;
        // Held elsewhere too: that holder could still write into it, so the pixels are made
        // the snapshot's own now, while they are still the ones handed over.
        if (adopted_.use_count() > 1)
            shared = adopted_;
    }
    if (shared) {
        if (std::shared_ptr<TextureSnapshot> copy = readBack(*shared, std::nullopt, context)) {
            std::lock_guard guard(lock_);
            raw_ = std::move(copy->raw_);
            adopted_.reset();
        }
        shared.reset();
    }
    compressInBackground(shared_from_this());
}

bool TextureSnapshot::holdsAdoptedTexture() const {
    std::lock_guard guard(lock_);
    return adopted_ != nullptr;
}

void TextureSnapshot::compressInBackground(const std::shared_ptr<TextureSnapshot>& snapshot) {
    const bool queued = BackgroundCompressor::shared().submit(
        [weak = std::weak_ptr<TextureSnapshot>(snapshot)] { compress(weak); });
    if (!queued)
        snapshot->finishCompression(nullptr);
}

void TextureSnapshot::compress(const std::weak_ptr<TextureSnapshot>& snapshot,
                               const PixelCompressor& compressor,
                               std::shared_ptr<CompressedPixels> progress) {
    // The raw buffer is read without the lock: it never changes while the snapshot holds it,
    // and this work holds it too until it stops reading. The snapshot itself is not kept alive
    // while compressing, so that one released in the meantime stops the work early.
    RawPixels raw;
    std::size_t rawSize = 0;
    std::shared_ptr<RawReader> reader;
    if (const std::shared_ptr<TextureSnapshot> target = snapshot.lock()) {
        std::lock_guard guard(target->lock_);
        raw = target->rawPixels();
        rawSize = target->rawSize_;
        reader = target->rawReader_;
        if (raw) {
            std::lock_guard reading(reader->mutex);
            reader->reading = true;
            reader->thread = std::this_thread::get_id();
        }
    }
    if (!raw)
        return;
    const auto stopReading = [&] {
        raw = {};
        {
            std::lock_guard reading(reader->mutex);
            reader->reading = false;
            reader->thread = {};
        }
        reader->stopped.notify_all();
    };
    std::shared_ptr<const CompressedPixels> compressed;
    bool yielded = false;
    try {
        const std::span<const std::byte> bytes(raw.data(), rawSize);
        if (compressor) {
            compressed = std::make_shared<const CompressedPixels>(compressor(bytes));
        } else {
            const ConstByteRows rows{bytes.data(), rawSize, rawSize, 1};
            // The first run judges from a few chunks whether compressing pays, and keeps them.
            bool pays = progress != nullptr;
            if (!pays) {
                progress = std::make_shared<CompressedPixels>();
                pays = compressionPays(rows, progress.get());
            }
            if (pays) {
                const auto stop = [&snapshot] {
                    return snapshot.expired() || BackgroundCompressor::shared().heldBack();
                };
                compressMissingChunks(rows, *progress, stop);
                if (holdsEveryChunk(*progress))
                    compressed = std::move(progress);
                else
                    yielded = true;
            }
            // Otherwise the pixels would barely shrink: they stay raw, as a snapshot whose
            // compression failed keeps them, and cost no copy.
        }
    } catch (...) {
        // Out of memory exactly when undo memory is tight: the raw pixels stay, which is always
        // a correct snapshot, and waiters are released all the same.
        compressed = nullptr;
        progress = nullptr;
    }
    // Not reading while it waits: a snapshot released meanwhile hands its buffer on at once.
    stopReading();
    if (yielded && !snapshot.expired()) {
        const bool queued = BackgroundCompressor::shared().submit(
            [snapshot, progress] { compress(snapshot, nullptr, progress); });
        if (queued)
            return;
    }
    if (const std::shared_ptr<TextureSnapshot> target = snapshot.lock())
        target->finishCompression(std::move(compressed));
}

void TextureSnapshot::finishCompression(std::shared_ptr<const CompressedPixels> compressed) {
    // Let go outside the lock: the raw pixels' memory goes back to the device's pool. A
    // restore or pixelData reading them right now holds them too, so it goes only after them.
    // They go before waiters are told, so that one who waited finds them gone.
    RawPixels released;
    {
        std::lock_guard guard(lock_);
        if (compressed) {
            compressed_ = std::move(compressed);
            released = {std::move(raw_), std::move(adopted_)};
        }
    }
    released = {};
    {
        std::lock_guard guard(lock_);
        compressionFinished_ = true;
    }
    compressionSwapped_.notify_all();
}

std::vector<std::byte> TextureSnapshot::pixelData() const {
    RawPixels raw;
    std::shared_ptr<const CompressedPixels> compressed;
    {
        std::lock_guard guard(lock_);
        raw = rawPixels();
        compressed = compressed_;
    }
    // Both states are immutable once published, so they are read outside the lock.
    if (raw) {
        const std::byte* bytes = raw.data();
        return std::vector<std::byte>(bytes, bytes + rawSize_);
    }
    std::vector<std::byte> pixels(rawSize_);
    if (!decompressPixels(*compressed, pixels))
        return {};
    return pixels;
}

bool TextureSnapshot::restore(gpu::Texture& target, const gpu::GpuContext& context,
                              OutsideRegion outside) const {
    if (target.pixelFormat() != pixelFormat_ || !regionInside(region_, target))
        return false;

    RawPixels raw;
    std::shared_ptr<const CompressedPixels> compressed;
    {
        std::lock_guard guard(lock_);
        raw = rawPixels();
        compressed = compressed_;
    }
    // Written in place: raw bytes are copied row by row, compressed chunks decoded straight
    // into the rows (after every chunk has been checked, so damage writes nothing).
    target.willChange();
    const bool restored = runDeviceWork(context, [&] {
        const MutableByteRows rows = regionRows(target, region_);
        if (!raw) {
            if (!decompressPixels(*compressed, rows))
                return false;
        } else {
            copyIntoRows(raw.data(), rows);
        }
        if (outside == OutsideRegion::zero)
            zeroOutside(target, region_);
        return true;
    });
    if (restored) {
        if (outside == OutsideRegion::zero)
            target.markChanged();
        else
            target.markChanged(region_);
    }
    return restored;
}

std::int64_t TextureSnapshot::memorySize() const {
    std::lock_guard guard(lock_);
    if (compressed_)
        return static_cast<std::int64_t>(compressed_->compressedSize());
    return static_cast<std::int64_t>(rawSize_);
}

bool TextureSnapshot::isCompressed() const {
    std::lock_guard guard(lock_);
    return compressed_ != nullptr;
}

bool TextureSnapshot::compressionPending() const {
    std::lock_guard guard(lock_);
    return compressionStarted_ && !compressionFinished_;
}

void TextureSnapshot::waitUntilCompressed() const {
    const BackgroundCompressor::Flush flush(BackgroundCompressor::shared());
    std::unique_lock guard(lock_);
    compressionSwapped_.wait(guard, [this] { return compressionFinished_; });
}

}  // namespace velvik
