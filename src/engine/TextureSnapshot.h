#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/PixelCompression.h"
#include "gpu/GpuContext.h"

namespace velvik {

// A copy of a rectangular region of one texture, compressed as it is taken, so that an undo
// history of many full-canvas copies stays within the undo stack's budget. The compression
// reads the texture's rows in place and spreads over every core, and a restore decodes
// straight into the target's rows: neither direction stages the region in a second buffer.
// It does not remember its source: whoever restores it names the target.
//
// Raw pixel bytes are the region's rows top to bottom, tightly packed (width x bytes per pixel
// each), each texel in the format's own layout.
//
// Held by std::shared_ptr; immutable once taken, so it may be read from any thread.
class TextureSnapshot {
public:
    // Compresses region of texture (any storage mode; the whole texture when region is none).
    // None when the region is empty or not wholly inside the texture, or the command buffer or
    // the memory for the compressed data cannot be had.
    static std::shared_ptr<TextureSnapshot> create(gpu::Texture& texture,
                                                   std::optional<gpu::Region> region,
                                                   const gpu::GpuContext& context);

    TextureSnapshot(const TextureSnapshot&) = delete;
    TextureSnapshot& operator=(const TextureSnapshot&) = delete;

    // The region of the source texture that was copied.
    const gpu::Region& region() const { return region_; }
    gpu::PixelFormat pixelFormat() const { return pixelFormat_; }
    std::int64_t width() const { return region_.size.width; }
    std::int64_t height() const { return region_.size.height; }
    // width x bytes per pixel x height.
    std::int64_t uncompressedSize() const {
        return static_cast<std::int64_t>(compressed_->rawSize);
    }

    // The raw pixel bytes (uncompressedSize of them); empty when the compressed data fails to
    // decode.
    std::vector<std::byte> pixelData() const;

    // Writes the pixels into target at region's origin. Refused (false, target untouched) when
    // target has another format or does not contain the rectangle, when the data fails to
    // decode, or when the command buffer fails.
    bool restore(gpu::Texture& target, const gpu::GpuContext& context) const;

    // The bytes the snapshot holds: its compressed length.
    std::int64_t memorySize() const;

    // Snapshots are compressed when they are taken: always true, and waiting returns at once.
    // Kept for callers that measure or test a snapshot in its final state.
    bool isCompressed() const { return true; }
    void waitUntilCompressed() const {}

private:
    friend struct TextureSnapshotTestAccess;

    TextureSnapshot(gpu::Region region, gpu::PixelFormat pixelFormat,
                    std::shared_ptr<const CompressedPixels> compressed);

    const gpu::Region region_;
    const gpu::PixelFormat pixelFormat_;
    // Replaced only by tests, to damage the data.
    std::shared_ptr<const CompressedPixels> compressed_;
};

using TextureSnapshotPtr = std::shared_ptr<TextureSnapshot>;

}  // namespace velvik
