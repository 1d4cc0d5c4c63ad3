#pragma once

// Where the canvas lies in the drawable, rebuilt from a block's view uniforms, and the small
// pixel helpers the render functions share. Internal to the kernel library.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/CanvasRecords.h"

namespace velvik::gpu::render {

// floor(v) as a pixel coordinate clamped to [lo, hi]; NaN gives lo. Every float-to-integer
// conversion of the render functions goes through here, so no uniform, however wild, makes an
// out-of-range conversion.
inline std::int64_t floorToPixel(double v, std::int64_t lo, std::int64_t hi) {
    if (!(v > static_cast<double>(lo)))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int64_t>(std::floor(v));
}

// Each drawable pixel shows what lies at its top-left corner: the point a pointer on that pixel
// maps to, so the picture and the pointer always agree on the pixel under it. The corner is
// taken 1/256 of a pixel inwards, so that a document pixel border falling exactly on a pixel
// corner (every border at a whole zoom) is not moved to the next pixel by rounding.
inline constexpr double kSampleInset = 1.0 / 256.0;

// One axis of the mapping between document coordinates and drawable pixel coordinates
// (pixel p covers [p, p + 1) and shows the document at p + kSampleInset).
struct AxisPlacement {
    double pixelsPerUnit = 1;  // zoom x scale factor
    double pixelAtZero = 0;    // drawable coordinate of document coordinate 0
    double unitsPerPixel = 1;
    double unitAtZero = 0;  // document coordinate shown by pixel 0
    // Drawable pixels that show the canvas, within the target: [begin, end).
    std::int64_t canvasBegin = 0;
    std::int64_t canvasEnd = 0;

    double toPixel(double unit) const { return unit * pixelsPerUnit + pixelAtZero; }
    // Document coordinate shown by pixel p.
    double unitAt(std::int64_t p) const {
        return static_cast<double>(p) * unitsPerPixel + unitAtZero;
    }
    bool onCanvas(std::int64_t p) const { return p >= canvasBegin && p < canvasEnd; }
};

struct CanvasPlacement {
    // False for a zoom that is not positive and finite, or a scale factor outside
    // [kMinScaleFactor, kMaxScaleFactor]: such a view shows nothing of the canvas.
    bool valid = false;
    double scaleFactor = 1;
    AxisPlacement x, y;
};

inline constexpr double kMinScaleFactor = 1e-4;
inline constexpr double kMaxScaleFactor = 1e4;

inline AxisPlacement placeAxis(double viewport, double canvas, double offset, double zoom,
                               double scale, std::int64_t targetSize) {
    AxisPlacement axis;
    const double origin = canvasOriginAlong(viewport / scale, canvas, zoom);
    axis.pixelsPerUnit = zoom * scale;
    axis.pixelAtZero = (origin - offset * zoom) * scale;
    axis.unitsPerPixel = 1.0 / axis.pixelsPerUnit;
    axis.unitAtZero = (kSampleInset - axis.pixelAtZero) / axis.pixelsPerUnit;
    // Pixel p is on the canvas when 0 <= (p + kSampleInset - pixelAtZero) / pixelsPerUnit <
    // canvas.
    axis.canvasBegin = floorToPixel(std::ceil(axis.pixelAtZero - kSampleInset), 0, targetSize);
    axis.canvasEnd = floorToPixel(std::ceil(axis.toPixel(canvas) - kSampleInset), 0, targetSize);
    axis.canvasEnd = std::max(axis.canvasEnd, axis.canvasBegin);
    return axis;
}

inline CanvasPlacement placeCanvas(const PackedViewUniforms& u, std::int64_t targetWidth,
                                   std::int64_t targetHeight) {
    CanvasPlacement placement;
    const double zoom = u.zoom;
    const double scale = u.scaleFactor;
    const double values[] = {u.viewportWidth, u.viewportHeight,  u.canvasWidth,
                             u.canvasHeight,  u.viewportOffsetX, u.viewportOffsetY};
    bool finite = std::isfinite(zoom * scale) && zoom > 0 && scale >= kMinScaleFactor &&
                  scale <= kMaxScaleFactor;
    for (double v : values)
        finite = finite && std::isfinite(v);
    // A zoom so small that one drawable pixel spans more than a float can count is no view.
    if (!finite || !std::isfinite(1.0 / (zoom * scale)) || 1.0 / (zoom * scale) > 1e30)
        return placement;
    const double canvasWidth = std::max(0.0, static_cast<double>(u.canvasWidth));
    const double canvasHeight = std::max(0.0, static_cast<double>(u.canvasHeight));
    placement.scaleFactor = scale;
    placement.x =
        placeAxis(u.viewportWidth, canvasWidth, u.viewportOffsetX, zoom, scale, targetWidth);
    placement.y =
        placeAxis(u.viewportHeight, canvasHeight, u.viewportOffsetY, zoom, scale, targetHeight);
    placement.valid = true;
    return placement;
}

// The drawable columns of x0 ... x1 - 1 that show the canvas on row y, as [begin, end); empty
// when the view shows nothing or the row lies off the canvas.
struct CanvasColumns {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

inline CanvasColumns canvasColumns(const CanvasPlacement& place, std::int64_t y, std::int64_t x0,
                                   std::int64_t x1) {
    if (!place.valid || !place.y.onCanvas(y))
        return {};
    return {std::max(x0, place.x.canvasBegin), std::min(x1, place.x.canvasEnd)};
}

// Texture columns of the drawable pixels begin ... begin + count - 1, nearest-sampled and
// clamped to the texture (the canvas and the texture have the same size; the clamp keeps any
// other binding inside).
inline void sampleColumns(const AxisPlacement& axis, std::int64_t begin, std::int64_t count,
                          std::int64_t textureWidth, std::int32_t* columns) {
    // Each column comes from its own pixel coordinate, not from a running sum, so a pixel
    // samples the same texel however the row is split into spans. Doubles keep a texel border
    // on the pixel where it belongs however far the view is zoomed into a large canvas.
    const double last = static_cast<double>(textureWidth - 1);
    const double step = axis.unitsPerPixel;
    const double base = axis.unitAtZero;
    const auto first = static_cast<std::int32_t>(begin);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
        double u = static_cast<double>(first + i) * step + base;
        u = u > 0.0 ? u : 0.0;  // NaN goes to 0 as well
        u = u < last ? u : last;
        columns[i] = static_cast<std::int32_t>(u);
    }
}

// Writes count transparent pixels.
inline void clearPixels(float* out, std::int64_t count) {
    for (std::int64_t i = 0; i < 4 * count; ++i)
        out[i] = 0.0f;
}

inline void setPixel(float* out, std::int64_t i, float r, float g, float b, float a) {
    out[4 * i] = r;
    out[4 * i + 1] = g;
    out[4 * i + 2] = b;
    out[4 * i + 3] = a;
}

// The two-tone dash of outlines: runs of 4 view points alternately dark and light along
// x + y, so the line shows on any picture; phase (0 <= phase < 8) shifts the runs.
struct DashPattern {
    float unitsPerPixel = 1;  // view points per drawable pixel
    float rowStart = 0;       // dash coordinate of the centre of pixel 0 on this row

    DashPattern(double scaleFactor, std::int64_t y, double phase) {
        const double perPixel = 1.0 / scaleFactor;
        unitsPerPixel = static_cast<float>(perPixel);
        rowStart = static_cast<float>((static_cast<double>(y) + 1.0) * perPixel + phase);
    }
    bool dark(std::int64_t x) const {
        const float s = static_cast<float>(x) * unitsPerPixel + rowStart;
        return (static_cast<std::int32_t>(s) & 4) == 0;
    }
    void set(float* out, std::int64_t i, std::int64_t x) const {
        const float v = dark(x) ? 0.0f : 1.0f;
        setPixel(out, i, v, v, v, 1.0f);
    }
};

}  // namespace velvik::gpu::render
