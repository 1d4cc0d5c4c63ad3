// The tool overlays: the marquee or lasso line of the selection and zoom tools, the move tool's
// frame and the free transform frame with its handles.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/CanvasRecords.h"
#include "gpu/kernels/CanvasPlacement.h"
#include "gpu/kernels/OverlayDrawing.h"
#include "gpu/kernels/RenderFragments.h"

namespace velvik::gpu::render {
namespace {

// Free transform handles are squares of 7 view points.
constexpr double kHandleHalfSidePoints = 3.5;

// Quarter turns arrive as float multiples of pi, whose cosine and sine miss 0 and 1 by a few
// ulps; taken as they are, the turned frame's straight sides would step between pixel columns
// half-way along. Values that close are taken as exact.
double snapToRightAngle(double v) {
    constexpr double kTolerance = 1e-6;
    if (std::abs(v) < kTolerance)
        return 0.0;
    if (std::abs(std::abs(v) - 1.0) < kTolerance)
        return v > 0.0 ? 1.0 : -1.0;
    return v;
}

DrawablePoint documentToDrawable(const CanvasPlacement& place, double x, double y) {
    return {place.x.toPixel(x), place.y.toPixel(y)};
}

// The points bound at fragment buffer 1: no more than the binding holds, whatever the block's
// count says.
struct PolylinePoints {
    const std::byte* data = nullptr;
    std::size_t count = 0;

    PolylinePoints(const FragmentArgs& args, std::uint32_t declared) {
        const BufferBinding& binding = args.buffers[1];
        if (!binding.bound())
            return;
        data = binding.data();
        count = std::min<std::size_t>(declared, binding.length() / (2 * sizeof(float)));
    }
    DrawablePoint drawable(std::size_t i, double scaleFactor) const {
        float xy[2];
        std::memcpy(xy, data + i * sizeof xy, sizeof xy);
        return {xy[0] * scaleFactor, xy[1] * scaleFactor};
    }
};

}  // namespace

void dragPathFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const auto record = args.record<DragPathFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    if (!place.valid)
        return;
    const RowSpan span{y, x0, x1, out, DashPattern(place.scaleFactor, y, 0.0)};
    const auto& s = record.shape;
    switch (record.kind) {
        case DragPathKind::rect: {
            const DrawablePoint topLeft = documentToDrawable(place, s[0], s[1]);
            const DrawablePoint bottomRight = documentToDrawable(place, s[0] + s[2], s[1] + s[3]);
            const DrawablePoint corners[4] = {
                topLeft, {bottomRight.x, topLeft.y}, bottomRight, {topLeft.x, bottomRight.y}};
            drawQuad(span, corners);
            return;
        }
        case DragPathKind::ellipse:
            drawEllipse(span, documentToDrawable(place, s[0], s[1]), s[2] * place.x.pixelsPerUnit,
                        s[3] * place.y.pixelsPerUnit);
            return;
        case DragPathKind::polyline: {
            // View points; the lasso's line, not closed.
            const PolylinePoints points(args, record.pointCount);
            if (points.count < 2)
                return;
            DrawablePoint previous = points.drawable(0, place.scaleFactor);
            for (std::size_t i = 1; i < points.count; ++i) {
                const DrawablePoint next = points.drawable(i, place.scaleFactor);
                drawSegment(span, previous, next);
                previous = next;
            }
            return;
        }
        case DragPathKind::none:
            return;
    }
}

void moveToolFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const auto record = args.record<MoveToolFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    if (!place.valid)
        return;
    const RowSpan span{y, x0, x1, out, DashPattern(place.scaleFactor, y, 0.0)};
    // The frame turns about the rect's centre, as the move tool turns the pixels; the angle
    // is in document coordinates (y downwards), which the uniform zoom keeps on screen.
    const double x = record.rect[0], top = record.rect[1];
    const double width = record.rect[2], height = record.rect[3];
    const double cx = x + width / 2.0, cy = top + height / 2.0;
    const double angle = record.rotation;
    const double c = snapToRightAngle(std::cos(angle));
    const double sn = snapToRightAngle(std::sin(angle));
    const double local[4][2] = {{-width / 2.0, -height / 2.0},
                                {width / 2.0, -height / 2.0},
                                {width / 2.0, height / 2.0},
                                {-width / 2.0, height / 2.0}};
    DrawablePoint corners[4];
    for (int i = 0; i < 4; ++i) {
        const double dx = local[i][0], dy = local[i][1];
        corners[i] = documentToDrawable(place, cx + c * dx - sn * dy, cy + sn * dx + c * dy);
    }
    drawQuad(span, corners);
}

void freeTransformFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                 std::int64_t x1, float* out) {
    clearPixels(out, x1 - x0);
    const auto record = args.record<FreeTransformFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    if (!place.valid)
        return;
    const RowSpan span{y, x0, x1, out, DashPattern(place.scaleFactor, y, 0.0)};
    DrawablePoint corners[4];
    for (std::size_t i = 0; i < 4; ++i)
        corners[i] = documentToDrawable(place, record.corners[2 * i], record.corners[2 * i + 1]);
    drawQuad(span, corners);
    // Handles over the frame.
    const double halfSide = kHandleHalfSidePoints * place.scaleFactor;
    for (std::size_t i = 0; i < 8; ++i) {
        drawHandle(span,
                   documentToDrawable(place, record.handles[2 * i], record.handles[2 * i + 1]),
                   halfSide);
    }
}

}  // namespace velvik::gpu::render
