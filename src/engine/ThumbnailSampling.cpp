#include "engine/ThumbnailSampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/BlitPass.h"

namespace velvik {

ThumbnailGeometry thumbnailGeometry(std::int64_t sourceWidth, std::int64_t sourceHeight) {
    ThumbnailGeometry geometry;
    geometry.sourceWidth = std::max<std::int64_t>(1, sourceWidth);
    geometry.sourceHeight = std::max<std::int64_t>(1, sourceHeight);
    const double maxWidth = static_cast<double>(kThumbnailPixels * kThumbnailMaxWidthToHeightRatio);
    const double maxHeight = static_cast<double>(kThumbnailPixels);
    geometry.scale = std::min(maxWidth / static_cast<double>(geometry.sourceWidth),
                              maxHeight / static_cast<double>(geometry.sourceHeight));
    // Rounded half away from zero: a 5 x 192 source gives 2.5 -> 3 columns.
    geometry.width = std::max<std::int64_t>(
        1, std::llround(geometry.scale * static_cast<double>(geometry.sourceWidth)));
    geometry.height = std::max<std::int64_t>(
        1, std::llround(geometry.scale * static_cast<double>(geometry.sourceHeight)));
    return geometry;
}

std::int64_t ThumbnailGeometry::sourceX(std::int64_t x) const {
    return std::min(sourceWidth - 1, static_cast<std::int64_t>(static_cast<double>(x) / scale));
}

std::int64_t ThumbnailGeometry::sourceY(std::int64_t y) const {
    return std::min(sourceHeight - 1, static_cast<std::int64_t>(static_cast<double>(y) / scale));
}

std::optional<ThumbnailSamples> readThumbnailSamples(gpu::Texture& texture,
                                                     const gpu::GpuContext& context) {
    const std::size_t pixelBytes = texture.bytesPerPixel();
    if (pixelBytes == 0)
        return std::nullopt;
    const ThumbnailGeometry geometry = thumbnailGeometry(texture.width(), texture.height());

    ThumbnailSamples samples;
    samples.format = texture.pixelFormat();
    samples.width = geometry.width;
    samples.height = geometry.height;
    samples.pixels.resize(static_cast<std::size_t>(geometry.width * geometry.height) * pixelBytes);
    std::vector<std::size_t> columnOffsets(static_cast<std::size_t>(geometry.width));
    for (std::int64_t x = 0; x < geometry.width; ++x)
        columnOffsets[static_cast<std::size_t>(x)] =
            static_cast<std::size_t>(geometry.sourceX(x)) * pixelBytes;
    // Only the sampled pixels are read, in place, as the device's own work (ordered after what
    // was committed before): a few thousand pixels, where copying the sampled rows out first
    // took megabytes of fresh memory on a large canvas, at the end of every gesture.
    const bool read = runDeviceWork(context, [&] {
        std::byte* out = samples.pixels.data();
        for (std::int64_t y = 0; y < geometry.height; ++y) {
            const std::byte* row = texture.deviceRow(geometry.sourceY(y));
            for (const std::size_t offset : columnOffsets) {
                std::memcpy(out, row + offset, pixelBytes);
                out += pixelBytes;
            }
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    return samples;
}

}  // namespace velvik
