#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gpu/Geometry.h"
#include "gpu/PixelFormat.h"

namespace velvik::gpu {

class DeviceMemoryPool;

struct TextureDescriptor {
    PixelFormat format = PixelFormat::Invalid;
    std::int64_t width = 0;
    std::int64_t height = 0;
    StorageMode storageMode = StorageMode::Private;
    std::uint32_t usage = TextureUsageShaderRead | TextureUsageShaderWrite;
};

// A 2D texture in CPU memory: rows top-down, tightly packed (bytesPerRow = width x bytes per
// pixel), zero-filled on creation unless made for overwriting. Pixels are premultiplied by alpha.
// Created only by Device.
//
// CPU code reads and writes a texture only through getBytes / replaceRegion, which refuse
// private textures (as a GPU would); kernels and blits, which stand for device-side work,
// use the raw row access. Always owned by a shared pointer, so that command buffers can keep
// the textures they use alive until their work has run.
//
// A texture may be made with its first contents still to write (Device::makeTextureWrittenOnUse):
// the step that writes them runs once, on whichever thread first reaches the bytes through any
// accessor below, and every other thread that reaches them meanwhile waits for it. Until then
// the texture's pages are untouched and cost no memory, which is what a large texture that is
// rarely or never read wants. The accessors of such a texture cost one atomic load more.
class Texture : public std::enable_shared_from_this<Texture> {
public:
    // Writes a texture's first contents into data (its byteSize bytes, rows tightly packed,
    // zero-filled before). It must reach the pixels only through data: the texture's own
    // accessors would wait for the step itself. It must not throw.
    using FirstContents = std::function<void(const Texture& texture, std::byte* data)>;

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    PixelFormat pixelFormat() const { return format_; }
    StorageMode storageMode() const { return storage_; }
    std::uint32_t usage() const { return usage_; }
    std::size_t bytesPerPixel() const { return bytesPerPixel_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t byteSize() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }

    // CPU read of a region into dst with the given row pitch. False (and nothing copied)
    // for a private texture or a region that is not wholly inside the texture.
    bool getBytes(void* dst, std::size_t dstBytesPerRow, Region region) const;
    // CPU write of a region from src. False (and nothing written) for a private texture or a
    // region that is not wholly inside the texture.
    bool replaceRegion(Region region, const void* src, std::size_t srcBytesPerRow);

    // Device-side access for kernels and blits only: row y (0 <= y < height).
    std::byte* deviceRow(std::int64_t y) {
        return bytes() + static_cast<std::size_t>(y) * bytesPerRow_;
    }
    const std::byte* deviceRow(std::int64_t y) const {
        return bytes() + static_cast<std::size_t>(y) * bytesPerRow_;
    }
    std::byte* deviceData() { return bytes(); }
    const std::byte* deviceData() const { return bytes(); }

    // ---- what changed, for copies derived from the pixels (the canvas's reduced levels) ----
    // Writers record the rectangles they change; the revision goes up with each. The blits
    // and CPU writes into a texture record themselves, and so does every GpuContext dispatch
    // for its grid texture (whole); other writers record what they change. A change recorded
    // larger than it was only costs a reader some work; one not recorded leaves it stale.
    std::uint64_t revision() const;
    // Records that region (the whole texture when none) changed. Safe from any thread.
    void markChanged(std::optional<Region> region = std::nullopt) const;
    // The bounding rectangle of everything changed after revision since: an empty region
    // when nothing did, none when that is no longer known (too many changes ago, or since
    // names a revision the texture never had), so that the reader starts again from scratch.
    std::optional<Region> changedSince(std::uint64_t since) const;

    // ---- readers that still want the pixels as they are (a save being written, the canvas's
    // reduced levels being made) ----
    // Told once, on the writer's thread, before the pixels next change, so that it can keep
    // a copy of them first, or stop reading them; the change waits for it.
    class ChangeReader {
    public:
        virtual void pixelsWillChange(const Texture& texture) = 0;

    protected:
        ~ChangeReader() = default;
    };
    // Tells reader (held weakly: a reader gone is skipped) before the next change. Safe from
    // any thread.
    void tellBeforeChange(std::weak_ptr<ChangeReader> reader) const;
    // Called by every writer of layer, mask and composite textures before it changes the
    // pixels (as it calls markChanged after): each reader waiting is told, then forgotten.
    // Costs one atomic load when none waits.
    void willChange() const;

private:
    friend class Device;
    Texture(const TextureDescriptor& descriptor, std::byte* data,
            std::shared_ptr<DeviceMemoryPool> memory, FirstContents firstContents = nullptr);

    // The bytes, their first contents written.
    std::byte* bytes() const {
        if (!contentsWritten_.load(std::memory_order_acquire)) [[unlikely]]
            writeFirstContents();
        return data_;
    }
    // Runs the first-contents step unless it has run; returns once it has, on every thread.
    void writeFirstContents() const;

    std::int64_t width_;
    std::int64_t height_;
    PixelFormat format_;
    StorageMode storage_;
    std::uint32_t usage_;
    std::size_t bytesPerPixel_;
    std::size_t bytesPerRow_;
    std::byte* data_;
    std::shared_ptr<DeviceMemoryPool> memory_;  // takes data_ back

    // The step that writes the first contents, let go once it has run; contentsWritten_ is
    // set (release) after it, and every accessor reads it first (acquire).
    mutable FirstContents firstContents_;
    mutable std::once_flag firstContentsOnce_;
    mutable std::atomic<bool> contentsWritten_;

    // The rectangles of the last kChangeHistory revisions, the newest at revision_ %
    // kChangeHistory.
    static constexpr std::uint64_t kChangeHistory = 16;
    mutable std::mutex changeLock_;
    mutable std::uint64_t revision_ = 0;
    mutable std::array<Region, kChangeHistory> changes_{};
    // Readers to tell before the next change; hasChangeReaders_ is set while there are any.
    mutable std::mutex changeReadersLock_;
    mutable std::vector<std::weak_ptr<ChangeReader>> changeReaders_;
    mutable std::atomic<bool> hasChangeReaders_{false};
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace velvik::gpu
