// The flat layers of the canvas: the background around it, the transparency checkerboard
// under it and the pixel grid over it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/CanvasRecords.h"
#include "gpu/kernels/CanvasPlacement.h"
#include "gpu/kernels/RenderFragments.h"

namespace velvik::gpu::render {
namespace {

// Checkerboard squares measure 8 view points, whatever the zoom, and start at the canvas's
// top-left corner so the pattern scrolls with the picture.
constexpr double kCheckerSquarePoints = 8.0;
constexpr float kCheckerLight = 1.0f;
constexpr float kCheckerDark = 204.0f / 255.0f;

// Grid lines: light grey at 35% opacity (premultiplied), one drawable pixel wide.
constexpr float kGridAlpha = 0.35f;
constexpr float kGridGrey = 0.8f * kGridAlpha;

// The drawable pixel that holds the border before document pixel n: floor(n x a + c). Every
// test of the grid goes through this one formula, so each border gets exactly one pixel.
std::int64_t borderPixel(const AxisPlacement& axis, std::int64_t n) {
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    return floorToPixel(axis.toPixel(static_cast<double>(n)), -kFar, kFar);
}

// The last interior border of a canvas of the given size (borders 1 ... size - 1).
std::int64_t lastInteriorBorder(float canvasSize) {
    return floorToPixel(std::ceil(static_cast<double>(canvasSize)), 0, std::int64_t{1} << 40) - 1;
}

// First border whose pixel may be at or after p (a candidate within one of the true first).
std::int64_t borderNear(const AxisPlacement& axis, std::int64_t p) {
    const double n = std::ceil((static_cast<double>(p) - axis.pixelAtZero) / axis.pixelsPerUnit);
    return floorToPixel(n, -1, std::int64_t{1} << 40);
}

bool rowHoldsBorder(const AxisPlacement& axis, std::int64_t lastBorder, std::int64_t y) {
    const std::int64_t near = borderNear(axis, y);
    for (std::int64_t n = std::max<std::int64_t>(1, near - 1); n <= near + 1 && n <= lastBorder;
         ++n) {
        if (borderPixel(axis, n) == y)
            return true;
    }
    return false;
}

}  // namespace

void backgroundFragmentShader(const FragmentArgs& args, std::int64_t /*y*/, std::int64_t x0,
                              std::int64_t x1, float* out) {
    const auto record = args.record<BackgroundFragmentRecord>(0);
    // The drawable is opaque (the window shows it as it stands), so the grey is written with
    // full alpha whatever alpha the block carries.
    const float r = record.color[0], g = record.color[1], b = record.color[2];
    for (std::int64_t i = 0; i < x1 - x0; ++i)
        setPixel(out, i, r, g, b, 1.0f);
}

void checkerboardFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const auto record = args.record<ViewUniformsFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    const auto [canvasBegin, canvasEnd] = canvasColumns(place, y, x0, x1);
    if (canvasBegin >= canvasEnd)
        return;
    const double squarePixels = kCheckerSquarePoints * place.scaleFactor;
    const std::int64_t row = floorToPixel(
        (static_cast<double>(y) + kSampleInset - place.y.pixelAtZero) / squarePixels, 0, 1 << 30);
    const std::int32_t rowParity = static_cast<std::int32_t>(row & 1);
    const float perPixel = static_cast<float>(1.0 / squarePixels);
    const float start = static_cast<float>((kSampleInset - place.x.pixelAtZero) / squarePixels);
    // Loop counters are 32-bit (spans are short) so the loop vectorises.
    const auto first = static_cast<std::int32_t>(x0);
    const auto begin = static_cast<std::int32_t>(canvasBegin - x0);
    const auto end = static_cast<std::int32_t>(canvasEnd - x0);
    for (std::int32_t i = begin; i < end; ++i) {
        // On-canvas pixels have s >= 0 up to rounding; the lower clamp keeps the first
        // column's parity when rounding would take it below 0, the upper one keeps the
        // conversion in range for canvases scrolled absurdly far.
        const float s = std::clamp(static_cast<float>(first + i) * perPixel + start, 0.0f, 1e9f);
        const std::int32_t dark = (static_cast<std::int32_t>(s) ^ rowParity) & 1;
        const float v = kCheckerLight - (kCheckerLight - kCheckerDark) * static_cast<float>(dark);
        out[4 * i] = v;
        out[4 * i + 1] = v;
        out[4 * i + 2] = v;
        out[4 * i + 3] = 1.0f;
    }
}

void pixelGridFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                             std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const auto record = args.record<ViewUniformsFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    const auto [begin, end] = canvasColumns(place, y, x0, x1);
    if (begin >= end)
        return;
    const auto line = [&](std::int64_t x) {
        setPixel(out, x - x0, kGridGrey, kGridGrey, kGridGrey, kGridAlpha);
    };
    // A row holding a horizontal border is a line across the whole canvas.
    if (rowHoldsBorder(place.y, lastInteriorBorder(record.uniforms.canvasHeight), y)) {
        for (std::int64_t x = begin; x < end; ++x)
            line(x);
        return;
    }
    const std::int64_t lastBorder = lastInteriorBorder(record.uniforms.canvasWidth);
    if (lastBorder < 1)
        return;
    if (place.x.pixelsPerUnit <= 1.0) {
        // Borders at most a pixel apart leave no pixel between the first and last one unlit.
        const std::int64_t first = std::max(begin, borderPixel(place.x, 1));
        const std::int64_t last = std::min(end - 1, borderPixel(place.x, lastBorder));
        for (std::int64_t x = first; x <= last; ++x)
            line(x);
        return;
    }
    for (std::int64_t n = std::max<std::int64_t>(1, borderNear(place.x, begin) - 1);
         n <= lastBorder; ++n) {
        const std::int64_t x = borderPixel(place.x, n);
        if (x >= end)
            break;
        if (x >= begin)
            line(x);
    }
}

}  // namespace velvik::gpu::render
