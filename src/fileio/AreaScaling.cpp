/*
 * Shrinks an image by averaging, for each result pixel, the source area it covers, one axis at a
 * time. The constructor builds a table per axis of the source pixels and weights behind each
 * result column and row. addRows reduces each source row across the columns and adds it, times its
 * row weight, into the shared float sums, which result then only reads and converts to a pixel
 * format. Bands may come in separate calls, but result is complete only after every source row has
 * been added once.
 */
#include "fileio/AreaScaling.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>

#include "engine/BlitPass.h"
#include "gpu/ParallelRows.h"
#include "gpu/PixelRows.h"

namespace velvik::fileio {
namespace {

// Result pixel i covers source [i x ratio, (i + 1) x ratio); a source pixel counts by the
// part of it inside that span.
AreaDownscaler::Axis axisTaps(std::int64_t sourceSide, std::int64_t side) {
    // Five source pixels into two give a ratio of 2.5: result pixel 0 spans [0, 2.5) and takes
    // pixels 0 to 2 with weights 0.4, 0.4, 0.2; pixel 1 spans [2.5, 5) and takes pixels 2 to 4
    // with 0.2, 0.4, 0.4.
    AreaDownscaler::Axis axis;
    axis.taps.reserve(static_cast<std::size_t>(side));
    // Neighbouring spans share at most the one source pixel their border cuts, hence the sum of
    // both sides.
    axis.weights.reserve(static_cast<std::size_t>(sourceSide + side));
    const double ratio = static_cast<double>(sourceSide) / static_cast<double>(side);
    for (std::int64_t i = 0; i < side; ++i) {
        const double start = static_cast<double>(i) * ratio;
        // Rounding in the product could carry the last span past the source's edge.
        const double end =
            std::min(static_cast<double>(i + 1) * ratio, static_cast<double>(sourceSide));
        const auto first = static_cast<std::int64_t>(std::floor(start));
        // The end is exclusive: a span ending at exactly 4.0 stops at pixel 3. The clamp keeps at
        // least one pixel and none outside the source.
        const auto last = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(end)) - 1,
                                                   first, sourceSide - 1);
        axis.taps.push_back({first, last - first + 1, axis.weights.size()});
        for (std::int64_t k = first; k <= last; ++k) {
            const double covered =
                std::min(end, static_cast<double>(k + 1)) - std::max(start, static_cast<double>(k));
            // Divided by the span's actual length rather than ratio, so the weights sum to 1 even
            // where the end was cut.
            axis.weights.push_back(static_cast<float>(covered / (end - start)));
        }
    }
    return axis;
}

// One source row as floats.
struct RowScratch {
    std::vector<float> row;
};

// Adds weight x (row averaged over each result column's taps) to sums, a result row.
void addReducedRow(const std::byte* row, gpu::PixelFormat format, std::int64_t width,
                   const AreaDownscaler::Axis& columns, float weight, RowScratch& scratch,
                   float* sums) {
    scratch.row.resize(4 * static_cast<std::size_t>(width));
    gpu::loadRowFloat4(format, row, static_cast<std::size_t>(width), scratch.row.data());
    for (std::size_t x = 0; x < columns.taps.size(); ++x) {
        const AreaDownscaler::Taps& taps = columns.taps[x];
        const float* weights = columns.weights.data() + taps.weight;
        const float* source = scratch.row.data() + 4 * taps.first;
        float pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::int64_t k = 0; k < taps.count; ++k) {
            for (std::size_t c = 0; c < 4; ++c)
                pixel[c] += weights[k] * source[4 * k + c];
        }
        for (std::size_t c = 0; c < 4; ++c)
            sums[4 * x + c] += weight * pixel[c];
    }
}

}  // namespace

AreaDownscaler::AreaDownscaler(std::int64_t sourceWidth, std::int64_t sourceHeight, QSize size)
    : sourceWidth_(sourceWidth),
      size_(size),
      valid_(size.width() >= 1 && size.height() >= 1 && size.width() <= sourceWidth &&
             size.height() <= sourceHeight) {
    // An invalid scaler keeps empty tables, and axisTaps never divides by a side of zero.
    if (!valid_)
        return;
    columns_ = axisTaps(sourceWidth, size.width());
    rows_ = axisTaps(sourceHeight, size.height());
    sums_.assign(
        4 * static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()), 0.0f);
}

bool AreaDownscaler::addRows(const gpu::Texture& band, std::int64_t top, std::int64_t count,
                             const gpu::GpuContext& context) {
    // Rows are read at r - top, which stays below count, so this bound keeps them inside the band.
    if (!valid_ || band.width() != sourceWidth_ || count > band.height())
        return false;
    // The result rows these source rows reach: each is one task, so no two write one sum.
    const auto reaches = [&](const Taps& taps) {
        return taps.first < top + count && taps.first + taps.count > top;
    };
    // Spans advance steadily along the axis, so the rows reached are one unbroken run, possibly
    // empty.
    const auto begin = std::find_if(rows_.taps.begin(), rows_.taps.end(), reaches);
    const auto end = std::find_if_not(begin, rows_.taps.end(), reaches);
    const auto firstResultRow = static_cast<std::int64_t>(begin - rows_.taps.begin());
    const auto resultRows = static_cast<std::int64_t>(end - begin);
    const std::size_t rowFloats = 4 * static_cast<std::size_t>(size_.width());
    // One buffer a thread, reused for all the rows that thread reduces in this call.
    tbb::enumerable_thread_specific<RowScratch> scratch;
    const auto addToResultRow = [&](std::int64_t y) {
        const Taps& taps = rows_.taps[static_cast<std::size_t>(y)];
        float* sums = sums_.data() + static_cast<std::size_t>(y) * rowFloats;
        // Only the part of the span inside this band is added. With five rows into two and bands
        // [0, 3) and [3, 5), result row 1 gets source row 2 from the first call and rows 3 and 4
        // from the second.
        const std::int64_t from = std::max(taps.first, top);
        const std::int64_t to = std::min(taps.first + taps.count, top + count);
        for (std::int64_t r = from; r < to; ++r) {
            const float weight =
                rows_.weights[taps.weight + static_cast<std::size_t>(r - taps.first)];
            addReducedRow(band.deviceRow(r - top), band.pixelFormat(), sourceWidth_, columns_,
                          weight, scratch.local(), sums);
        }
    };
    return runDeviceWork(context, [&] {
        // The second argument is the average number of source pixels per result row; the max
        // avoids dividing by zero when no row is reached.
        gpu::parallelForRows(resultRows,
                             sourceWidth_ * count / std::max<std::int64_t>(1, resultRows),
                             [&](std::int64_t i) { addToResultRow(firstResultRow + i); });
        return true;
    });
}

gpu::TexturePtr AreaDownscaler::result(gpu::PixelFormat format,
                                       const gpu::GpuContext& context) const {
    if (!valid_)
        return nullptr;
    gpu::TexturePtr texture = context.device->makeTexture(
        {format, size_.width(), size_.height(), gpu::StorageMode::Managed,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!texture)
        return nullptr;
    const std::size_t rowFloats = 4 * static_cast<std::size_t>(size_.width());
    const bool ran = runDeviceWork(context, [&] {
        for (std::int64_t y = 0; y < size_.height(); ++y) {
            // The weights of both axes sum to 1, so the sums are already means and need no
            // division.
            gpu::storeRowFloat4(format, sums_.data() + static_cast<std::size_t>(y) * rowFloats,
                                static_cast<std::size_t>(size_.width()), texture->deviceRow(y));
        }
        return true;
    });
    if (!ran)
        return nullptr;
    texture->markChanged();
    return texture;
}

gpu::TexturePtr scaleDownByArea(const gpu::Texture& source, QSize size,
                                const gpu::GpuContext& context) {
    AreaDownscaler scaler(source.width(), source.height(), size);
    // The whole source is a single band starting at row 0, which meets the need for every row
    // before result is called.
    if (!scaler.isValid() || !scaler.addRows(source, 0, source.height(), context))
        return nullptr;
    return scaler.result(source.pixelFormat(), context);
}

}  // namespace velvik::fileio
