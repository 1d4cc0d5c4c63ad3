#pragma once

// Outline pieces of the tool overlays, drawn into one row span of the drawable. Coordinates are
// drawable pixels (pixel p covers [p, p + 1)); each piece sets the pixels it covers to the
// two-tone dash colour and leaves the others as they are. Internal to the kernel library.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/kernels/CanvasPlacement.h"

namespace velvik::gpu::render {

struct DrawablePoint {
    double x = 0;
    double y = 0;
};

// The pixels x0 <= x < x1 of row y, written to out (4 floats a pixel, out[0] is x0).
struct RowSpan {
    std::int64_t y;
    std::int64_t x0;
    std::int64_t x1;
    float* out;
    DashPattern dash;

    double centreY() const { return static_cast<double>(y) + 0.5; }
    // The span's pixels whose centres may lie in [lo, hi]: [first, end).
    void clip(double lo, double hi, std::int64_t& first, std::int64_t& end) const {
        first = floorToPixel(std::ceil(lo - 0.5), x0, x1);
        end = floorToPixel(std::floor(hi - 0.5) + 1.0, x0, x1);
    }
    void mark(std::int64_t x) const { dash.set(out, x - x0, x); }
};

// A line one pixel wide from a to b: the pixels whose centres lie within (-0.5, 0.5] across
// it (measured towards the right of the direction a -> b on screen, y downwards) and within
// (-0.5, length - 0.5] along it. A closed path taken clockwise on screen thus lies just inside
// its edges, and an axis-aligned rectangle with whole-pixel corners gets exactly its border
// pixels. A segment of no length marks the pixel that holds a.
inline void drawSegment(const RowSpan& span, DrawablePoint a, DrawablePoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    const double py = span.centreY();
    if (!(length > 1e-9)) {
        const std::int64_t far = std::int64_t{1} << 40;
        if (floorToPixel(a.y, -far, far) == span.y) {
            const std::int64_t x = floorToPixel(a.x, -far, far);
            if (x >= span.x0 && x < span.x1)
                span.mark(x);
        }
        return;
    }
    if (py < std::min(a.y, b.y) - 1.0 || py > std::max(a.y, b.y) + 1.0)
        return;
    const double ux = dx / length, uy = dy / length;
    double lo = std::min(a.x, b.x) - 1.0, hi = std::max(a.x, b.x) + 1.0;
    if (std::abs(dy) > 1e-6 * length) {
        // Where the line crosses this row, give or take its half width measured along x.
        const double cross = a.x + (py - a.y) * dx / dy;
        const double halfWidth = 0.5 * length / std::abs(dy) + 1.0;
        lo = std::max(lo, cross - halfWidth);
        hi = std::min(hi, cross + halfWidth);
    }
    std::int64_t first = 0, end = 0;
    span.clip(lo, hi, first, end);
    const double ry = py - a.y;
    const double acrossRow = ry * ux, alongRow = ry * uy;
    for (std::int64_t x = first; x < end; ++x) {
        const double rx = static_cast<double>(x) + 0.5 - a.x;
        const double across = acrossRow - rx * uy;
        const double along = rx * ux + alongRow;
        if (across > -0.5 && across <= 0.5 && along > -0.5 && along <= length - 0.5)
            span.mark(x);
    }
}

// The closed path through four points in order.
inline void drawQuad(const RowSpan& span, const DrawablePoint (&corners)[4]) {
    for (int i = 0; i < 4; ++i)
        drawSegment(span, corners[i], corners[(i + 1) % 4]);
}

// An ellipse outline about one pixel wide: the pixels whose centres lie within about half a
// pixel of the curve, by the first-order distance |f| / |grad f| of
// f = (x / rx)^2 + (y / ry)^2 - 1, compared squared so that no pixel needs a division.
inline void drawEllipse(const RowSpan& span, DrawablePoint centre, double radiusX, double radiusY) {
    // Radii below half a pixel are drawn as half a pixel: a collapsed marquee stays visible.
    const double rx = std::max(0.5, std::abs(radiusX));
    const double ry = std::max(0.5, std::abs(radiusY));
    const double yy = span.centreY() - centre.y;
    if (!(std::abs(yy) <= ry + 1.0))
        return;
    const double kx = 1.0 / (rx * rx), ky = 1.0 / (ry * ry);
    const double rowTerm = yy * yy * ky - 1.0;
    const double gy = 2.0 * yy * ky;
    const double rowGradient = gy * gy;
    constexpr double kHalfWidthSquared = 0.55 * 0.55;
    std::int64_t first = 0, end = 0;
    span.clip(centre.x - rx - 1.0, centre.x + rx + 1.0, first, end);
    for (std::int64_t x = first; x < end; ++x) {
        const double xx = static_cast<double>(x) + 0.5 - centre.x;
        const double f = xx * xx * kx + rowTerm;
        const double gx = 2.0 * xx * kx;
        if (f * f < kHalfWidthSquared * (gx * gx + rowGradient))
            span.mark(x);
    }
}

// A square handle of side 2 x halfSide centred on the point: a dark one-pixel border around a
// light inside.
inline void drawHandle(const RowSpan& span, DrawablePoint centre, double halfSide) {
    const std::int64_t far = std::int64_t{1} << 40;
    const std::int64_t top = floorToPixel(std::ceil(centre.y - halfSide - 0.5), -far, far);
    const std::int64_t bottom = floorToPixel(std::ceil(centre.y + halfSide - 0.5), -far, far) - 1;
    if (span.y < top || span.y > bottom)
        return;
    const std::int64_t left = floorToPixel(std::ceil(centre.x - halfSide - 0.5), -far, far);
    const std::int64_t right = floorToPixel(std::ceil(centre.x + halfSide - 0.5), -far, far) - 1;
    const bool edgeRow = span.y == top || span.y == bottom;
    for (std::int64_t x = std::max(left, span.x0); x <= right && x < span.x1; ++x) {
        const float v = edgeRow || x == left || x == right ? 0.0f : 1.0f;
        setPixel(span.out, x - span.x0, v, v, v, 1.0f);
    }
}

}  // namespace velvik::gpu::render
