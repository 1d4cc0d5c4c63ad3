#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/PixelFormat.h"
#include "gpu/Texture.h"

namespace velvik {

// Thumbnails are at most 192 x 96 pixels and are shown at half their pixel size in points
// (96 pixels per 48 points).
inline constexpr std::int64_t kThumbnailPoints = 48;
inline constexpr std::int64_t kThumbnailPixels = 96;
inline constexpr std::int64_t kThumbnailMaxWidthToHeightRatio = 2;

// The size of a thumbnail of a source of sourceWidth x sourceHeight pixels (both >= 1), and
// which source pixel each thumbnail pixel shows (nearest neighbour, no filtering).
struct ThumbnailGeometry {
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    double scale = 0;         // the smaller of 192 / sourceWidth and 96 / sourceHeight
    std::int64_t width = 0;   // at least 1
    std::int64_t height = 0;  // at least 1

    // The source column (row) sampled by thumbnail column x (row y).
    std::int64_t sourceX(std::int64_t x) const;
    std::int64_t sourceY(std::int64_t y) const;
};

ThumbnailGeometry thumbnailGeometry(std::int64_t sourceWidth, std::int64_t sourceHeight);

// The source pixels a thumbnail shows, gathered in thumbnail order: pixel (x, y) of the
// thumbnail is the source pixel (sourceX(x), sourceY(y)), in the source's own format, rows
// tightly packed (width x bytes per pixel). A plain value, safe to hand to another thread.
struct ThumbnailSamples {
    gpu::PixelFormat format = gpu::PixelFormat::Invalid;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::byte> pixels;

    const std::byte* pixel(std::int64_t x, std::int64_t y) const {
        return pixels.data() + (static_cast<std::size_t>(y * width + x) * bytesPerPixel(format));
    }
};

// Reads the sampled pixels of texture (any storage mode) through the context: only those pixels
// are read, in place, as device work committed and waited for. None when the command buffer
// fails. Main thread.
std::optional<ThumbnailSamples> readThumbnailSamples(gpu::Texture& texture,
                                                     const gpu::GpuContext& context);

}  // namespace velvik
