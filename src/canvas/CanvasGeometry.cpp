/*
 * Converts between view points and canvas pixels, and limits how far a document can be scrolled. A
 * CanvasGeometry is a snapshot taken by of(), so it must be taken again after the zoom, offset or
 * view size changes; zoomAboutViewPoint() relies on that by comparing one from before with one
 * from after.
 */
#include "canvas/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

#include "engine/Document.h"
#include "gpu/CanvasRecords.h"

namespace velvik {

CanvasGeometry CanvasGeometry::of(const Document& document, QSizeF viewSize) {
    return {viewSize,
            QSizeF(static_cast<double>(document.canvasWidth()),
                   static_cast<double>(document.canvasHeight())),
            document.zoom(), document.viewportOffset()};
}

QPointF CanvasGeometry::canvasOrigin() const {
    // The drawing places the canvas with this same function (from the frame's uniforms).
    return {gpu::canvasOriginAlong(viewSize.width(), canvasSize.width(), zoom),
            gpu::canvasOriginAlong(viewSize.height(), canvasSize.height(), zoom)};
}

QPointF CanvasGeometry::viewToDocument(QPointF viewPoint) const {
    const QPointF origin = canvasOrigin();
    return {(viewPoint.x() - origin.x()) / zoom + viewportOffset.x(),
            (viewPoint.y() - origin.y()) / zoom + viewportOffset.y()};
}

QPointF CanvasGeometry::documentToView(QPointF documentPoint) const {
    const QPointF origin = canvasOrigin();
    return {origin.x() + (documentPoint.x() - viewportOffset.x()) * zoom,
            origin.y() + (documentPoint.y() - viewportOffset.y()) * zoom};
}

std::optional<PixelPoint> CanvasGeometry::viewToPixel(QPointF viewPoint) const {
    const QPointF document = viewToDocument(viewPoint);
    // Rounded down, not toward zero: -0.5 becomes -1 and is rejected, where a plain cast would
    // make it pixel 0.
    const double x = std::floor(document.x());
    const double y = std::floor(document.y());
    // Compared as doubles first, so a point far off the canvas cannot overflow the integers.
    if (!(x >= 0 && x < canvasSize.width() && y >= 0 && y < canvasSize.height()))
        return std::nullopt;
    return PixelPoint{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
}

namespace {

double clampAxis(double proposed, double viewLength, double canvasLength, double zoom) {
    const double visible = viewLength / zoom;
    if (visible >= canvasLength)
        return 0;
    // Keeps the view's centre on the canvas, with up to half a view of empty space past each edge.
    // A 400 point view at zoom 2 shows 200 pixels, so on a 1000 pixel canvas the offset stays in
    // -100...900.
    return std::clamp(proposed, -visible / 2, canvasLength - visible / 2);
}

}  // namespace

QPointF CanvasGeometry::clampViewportOffset(QPointF proposed) const {
    return {clampAxis(proposed.x(), viewSize.width(), canvasSize.width(), zoom),
            clampAxis(proposed.y(), viewSize.height(), canvasSize.height(), zoom)};
}

void zoomAboutViewPoint(Document& document, QSizeF viewSize, QPointF anchor,
                        const std::function<void(Document&)>& changeZoom) {
    const QPointF before = CanvasGeometry::of(document, viewSize).viewToDocument(anchor);
    changeZoom(document);
    const CanvasGeometry after = CanvasGeometry::of(document, viewSize);
    // Adding the drift of the anchored point puts it back under the anchor. With the origin at 0,
    // going from zoom 1 to 2 at anchor 100 turns document point 100 into 50, so the offset grows
    // by 50.
    document.setViewportOffset(after.clampViewportOffset(document.viewportOffset() + before -
                                                         after.viewToDocument(anchor)));
}

}  // namespace velvik
