// The selection outline: marching ants along the edge of the selected region.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/CanvasRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/CanvasPlacement.h"
#include "gpu/kernels/RenderFragments.h"

namespace velvik::gpu::render {
namespace {

// Selected means a mask value above 0: half bits 0x0001 (the smallest subnormal) up to 0x7C00
// (+infinity). Zero, negatives and NaNs are not selected.
inline bool halfAboveZero(std::uint16_t half) {
    return static_cast<std::uint16_t>(half - 1u) < 0x7C00u;
}

// The animation offset reduced to [0, 8): offsets 8 apart give the same phase, exactly.
double dashPhase(float offset) {
    if (!std::isfinite(offset))
        return 0.0;
    double phase = std::fmod(static_cast<double>(offset), 8.0);
    return phase < 0.0 ? phase + 8.0 : phase;
}

// Whether the drawable pixels first ... first + count - 1 of one row show selected mask texels
// (nearest sampling). A pixel off the canvas, or a row that is null (off the canvas), is not
// selected.
void selectedPixels(const std::byte* maskRow, const std::int32_t* columns, const bool* onCanvas,
                    std::int64_t count, bool* selected) {
    if (maskRow == nullptr) {
        std::fill(selected, selected + count, false);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint16_t half;
        std::memcpy(&half, maskRow + 2 * static_cast<std::size_t>(columns[i]), 2);
        selected[i] = onCanvas[i] && halfAboveZero(half);
    }
}

}  // namespace

// A drawable pixel is on the outline when it shows a selected texel and one of its four
// neighbouring pixels does not (or lies off the canvas). Working on drawable pixels keeps the
// line one device pixel wide at every zoom and makes it follow the mask exactly as the
// document layer shows pixels: nearest, never smoothed.
void selectionOverlayFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                    std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const Texture* mask = args.textures[0];
    if (mask == nullptr || mask->pixelFormat() != PixelFormat::R16Float)
        return;
    const auto record = args.record<SelectionOverlayFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    const auto [begin, end] = canvasColumns(place, y, x0, x1);
    if (begin >= end)
        return;

    // Mask rows under the drawable rows above, at and below this one.
    const std::byte* rows[3];
    for (int r = 0; r < 3; ++r) {
        const std::int64_t drawableRow = y - 1 + r;
        rows[r] =
            place.y.onCanvas(drawableRow)
                ? mask->deviceRow(floorToPixel(place.y.unitAt(drawableRow), 0, mask->height() - 1))
                : nullptr;
    }
    const DashPattern dash(place.scaleFactor, y, dashPhase(record.animationOffset));

    for (std::int64_t start = begin; start < end; start += kRowChunkPixels) {
        const std::int64_t count = std::min<std::int64_t>(kRowChunkPixels, end - start);
        // Entry j stands for drawable pixel start - 1 + j: one extra on each side.
        constexpr std::size_t kEntries = kRowChunkPixels + 2;
        std::int32_t columns[kEntries];
        bool onCanvas[kEntries];
        bool above[kEntries], here[kEntries], below[kEntries];
        sampleColumns(place.x, start - 1, count + 2, mask->width(), columns);
        const auto firstX = static_cast<std::int32_t>(start - 1);
        const auto canvasBegin = static_cast<std::int32_t>(place.x.canvasBegin);
        const auto canvasEnd = static_cast<std::int32_t>(place.x.canvasEnd);
        for (std::int32_t j = 0; j < static_cast<std::int32_t>(count + 2); ++j) {
            const std::int32_t x = firstX + j;
            onCanvas[j] = x >= canvasBegin && x < canvasEnd;
        }
        selectedPixels(rows[1], columns, onCanvas, count + 2, here);
        // Zoomed in, neighbouring drawable rows often show the same mask row.
        if (rows[0] == rows[1]) {
            std::copy(here, here + count + 2, above);
        } else {
            selectedPixels(rows[0], columns, onCanvas, count + 2, above);
        }
        if (rows[2] == rows[1]) {
            std::copy(here, here + count + 2, below);
        } else {
            selectedPixels(rows[2], columns, onCanvas, count + 2, below);
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t j = i + 1;
            if (here[j] && !(here[j - 1] && here[j + 1] && above[j] && below[j]))
                dash.set(out, start + i - x0, start + i);
        }
    }
}

}  // namespace velvik::gpu::render
