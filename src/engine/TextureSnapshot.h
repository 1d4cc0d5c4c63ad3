#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/PixelCompression.h"
#include "gpu/GpuContext.h"

namespace velvik {

// A copy of a rectangular region of one texture, copied into memory when it is taken and
// compressed shortly afterwards on a low-priority background pool, so that an undo history of
// many full-canvas copies stays within the undo stack's budget. The copy goes into memory an
// earlier snapshot let go when the device keeps it (gpu::Device::makeBufferForOverwrite), so
// that taking a snapshot costs about one pass over the pixels; a restore decodes straight into
// the target's rows. It does not remember its source: whoever restores it names the target.
// Pixels that would barely shrink (a 16-bit photograph, noise) stay raw: compressing them
// would only copy them.
//
// A texture that is about to leave the document for good (a command replaces it with a new
// one) need not be copied at all: adopt() keeps the texture itself as the raw pixels and
// compresses straight from its rows, letting it go once the compression is swapped in.
//
// Raw pixel bytes are the region's rows top to bottom, tightly packed (width x bytes per pixel
// each), each texel in the format's own layout.
//
// Held by std::shared_ptr. Created, read, restored and released on the main thread; the
// background compression holds it only weakly and swaps its result in under the snapshot's
// lock, so readers see either the raw state or the compressed one.
class TextureSnapshot : public std::enable_shared_from_this<TextureSnapshot> {
public:
    // Copies region of texture (any storage mode; the whole texture when region is none)
    // synchronously and starts the background compression. None when the region is empty or
    // not wholly inside the texture, or the copy's buffer or command buffer cannot be had.
    static std::shared_ptr<TextureSnapshot> create(gpu::Texture& texture,
                                                   std::optional<gpu::Region> region,
                                                   const gpu::GpuContext& context);

    // A snapshot of the band of whole rows of texture that hold any byte other than 0 (its
    // first row when none does): for a selection mask, whose rows mostly hold zeros, the rows
    // outside the band need no copy, since restoring with OutsideRegion::zero writes them.
    // Found by reading the rows, which costs less than copying them. None as for create.
    static std::shared_ptr<TextureSnapshot> createOfRowsInUse(gpu::Texture& texture,
                                                              const gpu::GpuContext& context);

    // A whole-texture snapshot of texture's format and size whose raw pixels are not copied
    // here: the caller has them written into rawBufferToFill() (by a kernel that saves each
    // band just before changing it, so the texture is read once for both), then calls
    // startCompression(). Until then the pixels are whatever the buffer held. None when the
    // buffer cannot be had.
    static std::shared_ptr<TextureSnapshot> reserve(const gpu::Texture& texture,
                                                    const gpu::GpuContext& context);
    // The buffer of a reserved snapshot, to be filled with its raw bytes before its
    // compression starts; null for a snapshot without a raw buffer, or once the compression
    // has started.
    gpu::Buffer* rawBufferToFill() const;

    // A whole-texture snapshot of texture's format and size whose raw pixels are copy, a
    // buffer that already holds texture's bytes (tightly packed rows) and that nothing writes
    // into any more (others may go on reading it): it is kept, not copied. Nothing is
    // compressed before startCompression(). None when copy is too short for the texture.
    static std::shared_ptr<TextureSnapshot> adoptCopy(gpu::BufferPtr copy,
                                                      const gpu::Texture& texture);

    // Takes texture over as the raw pixels of a whole-texture snapshot, without copying. The
    // caller hands it over: from now on nothing may write into it (reads, such as the
    // transfer into its replacement, are fine). Nothing is compressed until
    // startCompression(); until then the snapshot simply holds the texture.
    static std::shared_ptr<TextureSnapshot> adopt(gpu::TexturePtr texture);
    // Starts the background compression of an adopted snapshot, once the texture has left
    // the document, or of a reserved one, once its buffer is filled. When something besides
    // the snapshot still holds an adopted texture (and so might write into it), its pixels are
    // first copied into a buffer of the snapshot's own and the texture is let go; should that
    // copy fail, the texture is kept as it is. Does nothing for a snapshot made by create() or
    // one whose compression has already started.
    void startCompression(const gpu::GpuContext& context);
    // Whether the raw pixels are an adopted texture (not yet compressed nor copied).
    bool holdsAdoptedTexture() const;

    TextureSnapshot(const TextureSnapshot&) = delete;
    TextureSnapshot& operator=(const TextureSnapshot&) = delete;
    // Waits for the background compression to stop reading the raw pixels, so that the raw
    // buffer goes back to the device's pool now.
    ~TextureSnapshot();

    // The region of the source texture that was copied.
    const gpu::Region& region() const { return region_; }
    gpu::PixelFormat pixelFormat() const { return pixelFormat_; }
    std::int64_t width() const { return region_.size.width; }
    std::int64_t height() const { return region_.size.height; }
    // width x bytes per pixel x height.
    std::int64_t uncompressedSize() const { return static_cast<std::int64_t>(rawSize_); }

    // The raw pixel bytes (uncompressedSize of them); empty when the compressed data fails to
    // decode.
    std::vector<std::byte> pixelData() const;

    // Writes the pixels into target at region's origin, in place and in parallel. Refused
    // (false, target untouched) when target has another format or does not contain the
    // rectangle, when the data fails to decode, or when the command buffer fails.
    // With OutsideRegion::zero every byte of target outside the region is set to 0 in the same
    // work (and nothing is written when the restore is refused).
    enum class OutsideRegion { keep, zero };
    bool restore(gpu::Texture& target, const gpu::GpuContext& context,
                 OutsideRegion outside = OutsideRegion::keep) const;

    // The bytes the snapshot holds now: uncompressedSize until the compression has been
    // swapped in, the compressed length afterwards.
    std::int64_t memorySize() const;

    bool isCompressed() const;
    // Whether the background compression has started and not finished yet: memorySize is
    // the raw size for now and shrinks when it lands.
    bool compressionPending() const;
    // Blocks until the background compression has finished: swapped in, or given up (it could
    // not allocate) with the raw pixels kept. For tests and benchmarks: holds do not apply
    // meanwhile (BackgroundCompressor::Flush).
    void waitUntilCompressed() const;

private:
    friend struct TextureSnapshotTestAccess;

    TextureSnapshot(gpu::Region region, gpu::PixelFormat pixelFormat, std::size_t rawSize,
                    gpu::BufferPtr raw, gpu::TexturePtr adopted);
    // The raw pixels held now, shared so that they outlive a swap made while they are read:
    // a buffer or an adopted texture (one of the two set), or neither once compressed.
    struct RawPixels {
        gpu::BufferPtr buffer;
        gpu::TexturePtr texture;

        const std::byte* data() const;
        explicit operator bool() const { return buffer || texture; }
    };
    RawPixels rawPixels() const;  // under the lock
    // Creation without the compression: the synchronous copy.
    static std::shared_ptr<TextureSnapshot> readBack(gpu::Texture& texture,
                                                     std::optional<gpu::Region> region,
                                                     const gpu::GpuContext& context);
    // Queues compress() on the low-priority pool.
    static void compressInBackground(const std::shared_ptr<TextureSnapshot>& snapshot);
    using PixelCompressor = std::function<CompressedPixels(std::span<const std::byte>)>;
    // Compresses the snapshot's raw bytes (with compressor when given, for tests) and swaps
    // the result in, if the snapshot still exists: one released before or while this runs is
    // not compressed (further), and its buffer goes back to the device's pool as soon as
    // possible.
    // When the background pool is held back, it stops reading and queues itself again with
    // the chunks done so far (progress). Never throws: when compression fails the snapshot
    // keeps its raw pixels and is marked finished, as it is when a few sample chunks show that
    // the pixels would barely shrink (compressionPays).
    static void compress(const std::weak_ptr<TextureSnapshot>& snapshot,
                         const PixelCompressor& compressor = nullptr,
                         std::shared_ptr<CompressedPixels> progress = nullptr);
    // Swaps compressed in (when not null), letting the raw pixels go, and releases the
    // waiters.
    void finishCompression(std::shared_ptr<const CompressedPixels> compressed);
    std::size_t rowBytes() const;

    const gpu::Region region_;
    const gpu::PixelFormat pixelFormat_;
    const std::size_t rawSize_;
    // Whether the background compression is reading raw right now: shared with it, so that a
    // snapshot released meanwhile waits for it to stop (at its next chunk, once it sees the
    // snapshot gone) and then hands the buffer on itself, in time for the next snapshot.
    struct RawReader;
    const std::shared_ptr<RawReader> rawReader_;

    mutable std::mutex lock_;  // guards the state below
    mutable std::condition_variable compressionSwapped_;
    // Exactly one of the three is set: the raw buffer (its first rawSize_ bytes) or the adopted
    // texture until the compression is swapped in, the compressed chunks from then on.
    gpu::BufferPtr raw_;
    gpu::TexturePtr adopted_;
    bool compressionStarted_ = false;
    std::shared_ptr<const CompressedPixels> compressed_;
    bool compressionFinished_ = false;
};

using TextureSnapshotPtr = std::shared_ptr<TextureSnapshot>;

}  // namespace velvik
