/*
 * Turns mouse gestures into zoom changes: a click steps in, or out with Alt, while a drag either
 * zooms with sideways motion or outlines a rectangle to fit into the view, as the scrubbyZoom
 * setting chooses. The press is recorded in document and view coordinates, motion counts as a drag
 * only past a threshold, and the release decides between click and marquee before clearing the
 * gesture. Clicks and scrubby steps zoom about a fixed view point; the marquee sets zoom and
 * offset itself.
 */
#include "canvas/tools/ZoomToolHandler.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

#include "canvas/DragPathOverlayLayer.h"
#include "canvas/tools/ToolCursors.h"
#include "engine/Document.h"
#include "engine/SelectionPath.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

// Custom zooms stay within the ends of the zoom table (1% to 40000%).
double clampedZoom(double zoom) {
    // std::clamp needs its lower bound first, so the table must stay in ascending order.
    return std::clamp(zoom, Document::zoomLevels.front(), Document::zoomLevels.back());
}

}  // namespace

ZoomToolHandler::ZoomToolHandler(const gpu::GpuContext& context, const ToolState& toolState)
    : CanvasToolHandler({Tool::zoom}),
      toolState_(toolState),
      dragPathLayer_(std::make_shared<DragPathOverlayLayer>(context)) {}

ZoomToolHandler::~ZoomToolHandler() = default;

// Hands out the same layer that the drag code writes its outline to.
std::shared_ptr<CanvasViewLayer> ZoomToolHandler::overlayLayer() const {
    return dragPathLayer_;
}

QCursor ZoomToolHandler::cursor(Tool, Qt::KeyboardModifiers modifiers, const ToolContext&) {
    return (modifiers & Qt::AltModifier) ? ToolCursors::zoomOut() : ToolCursors::zoomIn();
}

void ZoomToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    const std::optional<QPointF> point =
        context.view ? context.view->viewToDocument(event.point) : std::nullopt;
    // With no document point dragStart_ is not set, and without it drags are ignored and a release
    // zooms nothing.
    if (!point)
        return;
    dragStart_ = dragCurrent_ = point;
    dragScreenOrigin_ = event.point;
    thresholdMet_ = false;
    scrubbyLastScreenPoint_ = event.point;
}

void ZoomToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    if (!dragStart_ || !context.view)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(event.point);
    if (!point)
        return;
    // The distance is taken in view points, so the same hand motion counts at every zoom. Once
    // met, the threshold stays met until reset, so returning to the press point does not turn a
    // drag back into a click.
    if (!thresholdMet_) {
        if (dragScreenOrigin_ &&
            std::hypot(event.point.x() - dragScreenOrigin_->x(),
                       event.point.y() - dragScreenOrigin_->y()) < kDragThreshold)
            return;
        thresholdMet_ = true;
    }

    // The last point was set at the press, so the first step also covers the motion spent reaching
    // the threshold.
    if (toolState_.zoomSettings().scrubbyZoom) {
        // Sideways motion only; each step is relative to the previous event, so the product
        // over a drag depends only on its total horizontal distance.
        if (scrubbyLastScreenPoint_)
            scrubbyStep(
                std::pow(kScrubbyStepFactor, event.point.x() - scrubbyLastScreenPoint_->x()),
                context);
        scrubbyLastScreenPoint_ = event.point;
        return;
    }

    dragCurrent_ = point;
    const double width = dragCurrent_->x() - dragStart_->x();
    const double height = dragCurrent_->y() - dragStart_->y();
    if (width != 0 && height != 0) {
        // The minimum and absolute values allow a drag in any direction: from (50, 40) to (20, 60)
        // gives a rectangle at (20, 40), 30 wide and 20 high.
        dragPathLayer_->setDragPath(SelectionPath::rect(
            std::min(dragStart_->x(), dragCurrent_->x()),
            std::min(dragStart_->y(), dragCurrent_->y()), std::abs(width), std::abs(height)));
        context.view->setNeedsDisplay();
    } else {
        dragPathLayer_->setDragPath(std::nullopt);
    }
}

void ZoomToolHandler::mouseUp(const ToolMouseEvent& event, const ToolContext& context) {
    // A scrubby drag has already zoomed on the way, so its release has only the clearing left. For
    // a click, Alt is read from the release event, not from the press.
    if (thresholdMet_) {
        if (!toolState_.zoomSettings().scrubbyZoom)
            zoomToMarquee(context);
    } else if (dragStart_) {
        clickZoom(event.point, !(event.modifiers & Qt::AltModifier), context);
    }
    // Must come last, since both kinds of zoom above may still need the recorded points.
    reset(context);
}

// Zooms by factor about the press point, which stays where it is on screen.
void ZoomToolHandler::scrubbyStep(double factor, const ToolContext& context) {
    if (!context.document || !context.view || !dragStart_)
        return;
    // The press is kept as a document point and converted again at each step, under the zoom and
    // offset the previous step left.
    const std::optional<QPointF> anchor = context.view->documentToView(*dragStart_);
    if (!anchor)
        return;
    zoomAboutViewPoint(*context.document, context.view->viewSize(), *anchor,
                       [factor](Document& document) {
                           // Each step is clamped by itself: motion past an end of the range is
                           // not stored up, and reversing direction zooms back at once.
                           document.setCustomZoomLevel(clampedZoom(document.zoom() * factor));
                       });
    context.view->setNeedsDisplay();
    context.view->scrollChanged();
}

// Fits the marquee into the view and centres it.
void ZoomToolHandler::zoomToMarquee(const ToolContext& context) {
    if (!context.document || !context.view || !dragStart_ || !dragCurrent_)
        return;
    const QRectF marquee = QRectF(*dragStart_, *dragCurrent_).normalized();
    // Written as a negation so that a NaN size is turned away along with an empty one.
    if (!(marquee.width() > 0 && marquee.height() > 0))
        return;
    Document& document = *context.document;
    const QSizeF view = context.view->viewSize();
    // The smaller ratio lets both sides fit: a 200 x 100 marquee in an 800 x 600 view gives min(4,
    // 6) = 4.
    const double zoom =
        clampedZoom(std::min(view.width() / marquee.width(), view.height() / marquee.height()));
    document.setCustomZoomLevel(zoom);
    const QPointF centre = marquee.center();
    // Half the visible extent is subtracted from the centre: at zoom 4 an 800-wide view shows 200
    // document pixels, so a centre at x = 300 puts the left edge at 200. Using the clamped zoom
    // keeps this right when the limit cuts in.
    const QPointF offset(centre.x() - view.width() / zoom / 2,
                         centre.y() - view.height() / zoom / 2);
    // The new zoom is already set on the document at this point, so the clamp is handed the
    // document in its new state.
    document.setViewportOffset(context.view->clampViewportOffset(offset, document));
    context.view->scrollChanged();
}

void ZoomToolHandler::clickZoom(QPointF viewPoint, bool zoomIn, const ToolContext& context) {
    if (!context.document || !context.view)
        return;
    zoomAboutViewPoint(
        *context.document, context.view->viewSize(), viewPoint,
        [zoomIn](Document& document) { zoomIn ? document.zoomIn() : document.zoomOut(); });
    context.view->scrollChanged();
}

// Also runs after a release that had no usable press. The redraw is requested here so that the
// marquee's outline leaves the screen.
void ZoomToolHandler::reset(const ToolContext& context) {
    dragPathLayer_->setDragPath(std::nullopt);
    dragStart_.reset();
    dragCurrent_.reset();
    dragScreenOrigin_.reset();
    scrubbyLastScreenPoint_.reset();
    thresholdMet_ = false;
    if (context.view)
        context.view->setNeedsDisplay();
}

}  // namespace velvik
