#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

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
class Texture : public std::enable_shared_from_this<Texture> {
public:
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
        return data_ + static_cast<std::size_t>(y) * bytesPerRow_;
    }
    const std::byte* deviceRow(std::int64_t y) const {
        return data_ + static_cast<std::size_t>(y) * bytesPerRow_;
    }
    std::byte* deviceData() { return data_; }
    const std::byte* deviceData() const { return data_; }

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

private:
    friend class Device;
    Texture(const TextureDescriptor& descriptor, std::byte* data,
            std::shared_ptr<DeviceMemoryPool> memory);

    std::int64_t width_;
    std::int64_t height_;
    PixelFormat format_;
    StorageMode storage_;
    std::uint32_t usage_;
    std::size_t bytesPerPixel_;
    std::size_t bytesPerRow_;
    std::byte* data_;
    std::shared_ptr<DeviceMemoryPool> memory_;  // takes data_ back

    // The rectangles of the last kChangeHistory revisions, the newest at revision_ %
    // kChangeHistory.
    static constexpr std::uint64_t kChangeHistory = 16;
    mutable std::mutex changeLock_;
    mutable std::uint64_t revision_ = 0;
    mutable std::array<Region, kChangeHistory> changes_{};
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace velvik::gpu
