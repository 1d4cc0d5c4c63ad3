#pragma once

#include <QCursor>
#include <QPointF>
#include <QSizeF>
#include <Qt>

#include <functional>
#include <optional>

#include "canvas/CanvasGeometry.h"
#include "canvas/LayerPreview.h"

namespace velvik {

class Document;

// What a tool handler may ask of the canvas view that sends it events. The real view is a
// widget; tests give handlers a headless stand-in. Points are view points (top-left origin, y
// down) or document points (canvas pixels, top-left origin); conversions answer none while
// the view shows no document. Main thread only.
class CanvasToolView {
public:
    virtual ~CanvasToolView() = default;

    // The view's size in device-independent pixels.
    virtual QSizeF viewSize() const = 0;
    // Where the canvas's top-left corner lies in the view for this document.
    virtual QPointF canvasOrigin(const Document& document) const = 0;
    // (point - origin) / zoom + viewportOffset.
    virtual std::optional<QPointF> viewToDocument(QPointF viewPoint) const = 0;
    // origin + (point - viewportOffset) * zoom.
    virtual std::optional<QPointF> documentToView(QPointF documentPoint) const = 0;
    // The canvas pixel under a view point; none outside the canvas.
    virtual std::optional<PixelPoint> viewToPixel(QPointF viewPoint) const = 0;
    // The viewport offset the view allows for a proposed one (at most half a view of empty
    // space beyond a canvas edge; 0 on an axis where the canvas fits). Call it before storing
    // an offset.
    virtual QPointF clampViewportOffset(QPointF proposed, const Document& document) const = 0;

    // Brings the document's composited texture up to date now, when layer edits since the
    // last frame left it behind, so that a tool reading it sees what the user sees. True when
    // the composite is current; false without one or when compositing failed.
    virtual bool compositeIfNeeded(Document& document) = 0;

    // Shows a gesture's change to one layer without the layer being touched (the canvas
    // draws the view composite meanwhile), or, with none, ends the preview so that the next
    // frame composites the layers as they are. Asks for a redraw.
    virtual void setLayerPreview(std::optional<LayerPreview> preview) = 0;

    // The reduced level at which the view draws the document now (level L shows 2^L document
    // pixels per level pixel, see ViewCompositor::levelFor); 0 when it shows every pixel.
    virtual int drawnLevel(const Document& document) const {
        (void)document;
        return 0;
    }
    // Asks for a redraw; harmless to call often.
    virtual void setNeedsDisplay() = 0;
    // Tells the view that the zoom or the viewport offset changed (it updates its scroll
    // indicators).
    virtual void scrollChanged() = 0;
    // Shows this cursor at once (until the view next chooses the handler's cursor).
    virtual void showCursor(const QCursor& cursor) = 0;

    // The keyboard's modifiers at this moment (not an event's).
    virtual Qt::KeyboardModifiers currentModifiers() const = 0;
    // Runs work on a later turn of the main loop, after the current event is finished.
    virtual void runOnNextMainLoopTurn(std::function<void()> work) = 0;
};

}  // namespace velvik
