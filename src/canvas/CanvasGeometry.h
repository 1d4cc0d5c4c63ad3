#pragma once

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>

namespace velvik {

class Document;

// A whole pixel of the canvas.
struct PixelPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Where a document lies in a canvas view of a given size. View points are device-independent
// pixels from the view's top-left corner, y down; document points are canvas pixels from the
// canvas's top-left corner. The zoom is view points per canvas pixel; the viewport offset is
// the document point drawn at the canvas origin.
struct CanvasGeometry {
    QSizeF viewSize;
    QSizeF canvasSize;
    double zoom = 1;
    QPointF viewportOffset;

    // The document's canvas size, zoom and offset as they are now.
    static CanvasGeometry of(const Document& document, QSizeF viewSize);

    // The view point of the canvas's top-left corner: centred (down to a whole view point) on
    // an axis where the canvas is smaller than the view, at the view's edge otherwise.
    QPointF canvasOrigin() const;
    QPointF viewToDocument(QPointF viewPoint) const;
    QPointF documentToView(QPointF documentPoint) const;
    // The pixel under a view point; none outside the canvas.
    std::optional<PixelPoint> viewToPixel(QPointF viewPoint) const;
    // Per axis, with the visible extent v = view size / zoom and the canvas size c: 0 when
    // v >= c, else the proposed offset limited to -v/2 ... c - v/2.
    QPointF clampViewportOffset(QPointF proposed) const;
};

// Changes the document's zoom with changeZoom (zoomIn, zoomOut, zoomActualSize, ...) so that
// the document point under anchor (a view point) stays under it, up to the viewport clamp.
void zoomAboutViewPoint(Document& document, QSizeF viewSize, QPointF anchor,
                        const std::function<void(Document&)>& changeZoom);

}  // namespace velvik
