#pragma once

#include <QSize>

#include <cstdint>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// Scales an image down by area averaging, taking its rows a band at a time: each pixel of the
// result is the mean of the source area it covers, a source pixel on the area's edge weighted
// by the part of it covered. The mean of premultiplied pixels, so transparent ones lend no
// colour. Holds only the result's pixels (as floats), never the source's: the preview of a
// very large canvas can be made from a composite made a band of rows at a time.
class AreaDownscaler {
public:
    // A source of sourceWidth x sourceHeight pixels into size, which must be no larger on
    // either side and not empty (see isValid).
    AreaDownscaler(std::int64_t sourceWidth, std::int64_t sourceHeight, QSize size);

    bool isValid() const { return valid_; }
    QSize size() const { return size_; }

    // Adds source rows [top, top + count) held in rows 0...count - 1 of band (the source's
    // width, any colour format). Runs as the device's own work; false when it could not.
    bool addRows(const gpu::Texture& band, std::int64_t top, std::int64_t count,
                 const gpu::GpuContext& context);

    // The result, once every source row has been added, as a new texture of format.
    gpu::TexturePtr result(gpu::PixelFormat format, const gpu::GpuContext& context) const;

    // The source pixels one result pixel covers along an axis: `count` of them from `first`,
    // their weights (summing to 1) from `weight` in the axis's weights.
    struct Taps {
        std::int64_t first = 0;
        std::int64_t count = 0;
        std::size_t weight = 0;
    };
    struct Axis {
        std::vector<Taps> taps;
        std::vector<float> weights;
    };

private:
    std::int64_t sourceWidth_;
    QSize size_;
    bool valid_;
    Axis columns_;
    Axis rows_;
    std::vector<float> sums_;  // 4 floats a result pixel
};

// source scaled down to size as above, in one band; null when size is invalid for it or a
// step fails.
gpu::TexturePtr scaleDownByArea(const gpu::Texture& source, QSize size,
                                const gpu::GpuContext& context);

}  // namespace velvik::fileio
