/*
 * Turns pointer input into a closed polygon and fills it into the selection, either from one held
 * drag or corner by corner from separate clicks. In both handlers beginPress may first claim the
 * press for moving the selection; otherwise beginGesture opens the gesture, points gather while
 * the overlay previews them, and endShapeGesture gets a fill callback or null before the handler
 * resets. The handlers own their points, but move mode, drag state and the overlay layer live in
 * the shared SelectionToolState, so a finished gesture has to clear them there too.
 */
#include "canvas/tools/LassoSelectToolHandler.h"

#include <cmath>

#include "canvas/OverlayPoint.h"
#include "canvas/tools/SelectionToolState.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// The stored document points in view points for the overlay, then the rubber band; a list
// of fewer than 2 points shows nothing.
void showPath(DragPathOverlayLayer& overlay, const std::vector<QPointF>& points,
              std::optional<QPointF> rubberBand, const ToolContext& context) {
    std::vector<OverlayPoint> screen;
    screen.reserve(points.size() + 1);
    if (context.view) {
        // Stored points are converted again at each preview, so the outline follows the view's
        // current mapping. A point the view cannot convert is left out, and its neighbours are
        // then joined directly.
        for (const QPointF& point : points) {
            if (const std::optional<QPointF> v = context.view->documentToView(point))
                screen.push_back({static_cast<float>(v->x()), static_cast<float>(v->y())});
        }
    }
    // The rubber band is already in view points, so it is added unconverted. With one corner it
    // makes the second point, enough for a first line to show.
    if (rubberBand)
        screen.push_back(
            {static_cast<float>(rubberBand->x()), static_cast<float>(rubberBand->y())});
    overlay.setLassoScreenPoints(screen.size() >= 2 ? std::optional(std::move(screen))
                                                    : std::nullopt);
}

// The closed polygon into the selection; false when the combine step could not run.
bool fillPolygon(SelectionToolState& state, const std::vector<QPointF>& points,
                 const ToolContext& context) {
    std::vector<gpu::PolygonPoint> polygon;
    polygon.reserve(points.size());
    for (const QPointF& point : points)
        polygon.push_back({static_cast<float>(point.x()), static_cast<float>(point.y())});
    // The callback reads polygon by reference, so the vector has to outlive the applyShape call.
    return state.applyShape(context, [&](Selection& selection) {
        return selection.selectPolygon(polygon, state.gpuContext());
    });
}

void clearOverlay(DragPathOverlayLayer& overlay, const ToolContext& context) {
    overlay.setLassoScreenPoints(std::nullopt);
    overlay.setDragPath(std::nullopt);
    if (context.view)
        context.view->setNeedsDisplay();
}

}  // namespace

// ---- lasso ----

LassoSelectToolHandler::LassoSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState)
    : SelectionToolHandler(Tool::lassoSelect, std::move(sharedState)) {}

// Storing the first point is what arms the drag: mouseDragged ignores events while points_ is
// empty, as it is when the press was taken by beginPress or had no usable position.
void LassoSelectToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    if (sharedState().beginPress(event.point, context) || !context.document)
        return;
    const std::optional<QPointF> point = sharedState().clampedDocumentPoint(event.point, context);
    if (!point)
        return;
    points_ = {*point};
    sharedState().beginGesture(QStringLiteral("Lasso Select"), event.point, context);
}

void LassoSelectToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.dragSelectionMove(event.point, context);
        return;
    }
    if (points_.empty() || !state.passesDragThreshold(event.point))
        return;
    const std::optional<QPointF> point = state.clampedDocumentPoint(event.point, context);
    if (!point)
        return;
    // The step is measured from the last stored point, not the last event, so slow movement adds
    // up until it counts. From (10, 10), a pointer at (11, 11) gives 1 + 1 = 2, below 4, and is
    // dropped; at (12, 11) it gives 4 + 1 = 5 and is stored.
    const QPointF step = *point - points_.back();
    if (step.x() * step.x() + step.y() * step.y() < kMinimumPointSpacing * kMinimumPointSpacing)
        return;
    points_.push_back(*point);
    showPath(*state.dragPathLayer(), points_, std::nullopt, context);
    if (context.view)
        context.view->setNeedsDisplay();
}

void LassoSelectToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.endSelectionMove(context);
        return;
    }
    // Both conditions are needed: three points enclose an area, and the threshold tells a drag
    // from a click.
    const bool closed = state.dragThresholdMet() && points_.size() >= 3;
    // Null still ends the gesture opened by the press, only without a shape. The callback reads
    // points_, so reset has to come after this call.
    endShapeGesture(context, closed ? std::function<bool()>(
                                          [&] { return fillPolygon(state, points_, context); })
                                    : nullptr);
    reset(context);
}

void LassoSelectToolHandler::reset(const ToolContext& context) {
    points_.clear();
    sharedState().resetDrag();
    clearOverlay(*sharedState().dragPathLayer(), context);
}

// ---- polygonal lasso ----

PolyLassoSelectToolHandler::PolyLassoSelectToolHandler(
    std::shared_ptr<SelectionToolState> sharedState)
    : SelectionToolHandler(Tool::polygonalLassoSelect, std::move(sharedState)) {}

// An open polygon spans many presses, so a release does not end it; leaving the tool has to do so
// explicitly.
void PolyLassoSelectToolHandler::deactivate(const ToolContext& context) {
    if (isActive_)
        cancel(context);
}

void PolyLassoSelectToolHandler::documentWillChange(const ToolContext& context) {
    if (isActive_)
        cancel(context);
}

void PolyLassoSelectToolHandler::mouseDown(const ToolMouseEvent& event,
                                           const ToolContext& context) {
    SelectionToolState& state = sharedState();
    // While a polygon is open, a press inside the selection adds a corner.
    if (!isActive_ && state.beginPress(event.point, context))
        return;
    state.clearHoverCache();
    if (!context.document)
        return;
    // A closing click needs a valid document point as well; without one the press is ignored and
    // the polygon stays open.
    const std::optional<QPointF> point = state.clampedDocumentPoint(event.point, context);
    if (!point)
        return;
    if (isActive_) {
        // The first click of the pair has already gone through this method and placed its corner,
        // so the second closes without adding another. Clicks at A and B and a double click at C
        // give three corners; a double click that opens the polygon leaves one, too few to fill.
        if (event.clickCount > 1) {
            finish(context);
            return;
        }
        if (!corners_.empty() && context.view) {
            if (const std::optional<QPointF> first = context.view->documentToView(corners_[0])) {
                // The distance is taken in view points, so the closing target keeps its size on
                // screen at any zoom. A press offset by (6, 7) from the first corner is about 9.2
                // away and closes; one offset by (6, 8) is exactly 10 away and adds a corner.
                if (std::hypot(first->x() - event.point.x(), first->y() - event.point.y()) <
                    kCloseDistance) {
                    finish(context);
                    return;
                }
            }
        }
        corners_.push_back(*point);
    } else {
        // The gesture begins once, with the first corner, so later corners belong to the same
        // operation. corners_ and isActive_ are set together: an active polygon has at least one
        // corner.
        corners_ = {*point};
        isActive_ = true;
        state.beginGesture(QStringLiteral("Polygonal Lasso Select"), event.point, context);
    }
    updatePreview(event.point, context);
}

void PolyLassoSelectToolHandler::mouseDragged(const ToolMouseEvent& event,
                                              const ToolContext& context) {
    if (sharedState().moveMode())
        sharedState().dragSelectionMove(event.point, context);
    else if (isActive_)
        updatePreview(event.point, context);
}

void PolyLassoSelectToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    if (sharedState().moveMode())
        sharedState().endSelectionMove(context);
}

void PolyLassoSelectToolHandler::mouseMoved(const ToolMouseEvent& event,
                                            const ToolContext& context) {
    if (isActive_)
        updatePreview(event.point, context);
    SelectionToolHandler::mouseMoved(event, context);
}

bool PolyLassoSelectToolHandler::keyDown(const ToolKeyEvent& event, const ToolContext&) {
    // No temporary hand while corners are being placed.
    return isActive_ && event.key == Qt::Key_Space;
}

void PolyLassoSelectToolHandler::finishOpenEdit(const ToolContext& context) {
    if (isActive_)
        cancel(context);
}

bool PolyLassoSelectToolHandler::handleRequest(ToolRequest request, const ToolContext& context) {
    if (!isActive_)
        return false;
    switch (request) {
        case ToolRequest::cancel:
            cancel(context);
            return true;
        case ToolRequest::removeLastPoint:
            // Safe on the vector because an active polygon is never without a corner. Taking back
            // the only one must cancel, or isActive_ would stay true with nothing to remove next
            // time.
            corners_.pop_back();
            if (corners_.empty())
                cancel(context);
            else
                updatePreview(std::nullopt, context);
            return true;
        case ToolRequest::confirm:
            return false;
    }
    return false;
}

void PolyLassoSelectToolHandler::finish(const ToolContext& context) {
    const bool closed = corners_.size() >= 3 && context.document;
    endShapeGesture(context, closed ? std::function<bool()>([&] {
                        return fillPolygon(sharedState(), corners_, context);
                    })
                                    : nullptr);
    reset(context);
}

// The pending operation is dropped instead of being passed to endShapeGesture, which is what
// separates cancelling from closing with too few corners.
void PolyLassoSelectToolHandler::cancel(const ToolContext& context) {
    sharedState().dropSelectionOperation();
    reset(context);
}

void PolyLassoSelectToolHandler::reset(const ToolContext& context) {
    corners_.clear();
    isActive_ = false;
    sharedState().setDragging(false);
    clearOverlay(*sharedState().dragPathLayer(), context);
}

void PolyLassoSelectToolHandler::updatePreview(std::optional<QPointF> rubberBand,
                                               const ToolContext& context) {
    showPath(*sharedState().dragPathLayer(), corners_, rubberBand, context);
    if (context.view)
        context.view->setNeedsDisplay();
}

}  // namespace velvik
