#include "engine/ThumbnailSampling.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/BlitPass.h"

namespace velvik {
namespace {

// Thumbnail rows one task samples: a few dozen cache misses each.
constexpr std::int64_t kRowsPerTask = 4;

}  // namespace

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
    // Every sample of a large canvas is a miss in every cache: the rows are read on several
    // threads, so that the waits for memory overlap.
    const std::size_t thumbnailRowBytes = columnOffsets.size() * pixelBytes;
    const bool read = runDeviceWork(context, [&] {
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, geometry.height, kRowsPerTask),
                          [&](const tbb::blocked_range<std::int64_t>& rows) {
                              for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
                                  const std::byte* row = texture.deviceRow(geometry.sourceY(y));
                                  std::byte* out = samples.pixels.data() +
                                                   static_cast<std::size_t>(y) * thumbnailRowBytes;
                                  for (const std::size_t offset : columnOffsets) {
                                      std::memcpy(out, row + offset, pixelBytes);
                                      out += pixelBytes;
                                  }
                              }
                          });
        return true;
    });
    if (!read)
        return std::nullopt;
    return samples;
}

}  // namespace velvik
