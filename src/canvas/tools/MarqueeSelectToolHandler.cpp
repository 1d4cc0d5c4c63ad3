/*
 * Turns a press, drag and release into a marquee held as two document points, start_ and current_,
 * which the subclasses shape, preview and draw. The shared SelectionToolState sees the press first
 * and, in move mode, takes over the drag and the release too. Otherwise the drag updates the
 * corners and the preview, and the release draws the marquee and then clears both corners.
 */
#include "canvas/tools/MarqueeSelectToolHandler.h"

#include <cmath>

#include "canvas/tools/SelectionToolState.h"
#include "engine/Document.h"
#include "engine/ToolState.h"

namespace velvik {

MarqueeSelectToolHandler::MarqueeSelectToolHandler(Tool tool, QString actionName,
                                                   std::shared_ptr<SelectionToolState> sharedState,
                                                   ToolState& toolState)
    : SelectionToolHandler(tool, std::move(sharedState)),
      actionName_(std::move(actionName)),
      toolState_(toolState) {}

Qt::KeyboardModifiers MarqueeSelectToolHandler::modifiersNow(const ToolContext& context) const {
    return context.view ? context.view->currentModifiers() : Qt::NoModifier;
}

// The longer side sets the square, and each axis keeps its own direction. From (10, 10) to (40,
// -10) the sides are 30 and -20, so the corner becomes (40, -20).
QPointF MarqueeSelectToolHandler::constrainedToSquare(QPointF start, QPointF current) {
    const double dx = current.x() - start.x();
    const double dy = current.y() - start.y();
    const double side = std::max(std::abs(dx), std::abs(dy));
    return {start.x() + (dx < 0 ? -side : side), start.y() + (dy < 0 ? -side : side)};
}

void MarqueeSelectToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    if (sharedState().beginPress(event.point, context))
        return;
    if (!context.document)
        return;
    const std::optional<QPointF> point = pressPoint(event.point, context);
    if (!point)
        return;
    start_ = current_ = point;
    sharedState().setLastDragPoint(context.view ? context.view->viewToDocument(event.point)
                                                : std::nullopt);
    sharedState().beginGesture(actionName_, event.point, context);
}

void MarqueeSelectToolHandler::mouseDragged(const ToolMouseEvent& event,
                                            const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.dragSelectionMove(event.point, context);
        return;
    }
    if (!start_ || !context.view)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(event.point);
    if (!point || !state.passesDragThreshold(event.point))
        return;
    // The shift is measured from the last drag point, which each accepted drag event updates
    // whether Space is held or not, so pressing Space mid-drag causes no jump.
    if (state.spacebarHeld() && state.lastDragPoint()) {
        // Space held: the marquee keeps its size and follows the pointer.
        const QPointF delta = *point - *state.lastDragPoint();
        start_ = *start_ + delta;
        current_ = current_.value_or(*start_) + delta;
    } else {
        current_ = dragPoint(event.point, *point, context);
    }
    state.setLastDragPoint(point);
    updatePreview(context);
}

void MarqueeSelectToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.endSelectionMove(context);
        return;
    }
    // A press that never passed the drag threshold hands over no draw function, which makes it a
    // click.
    const bool hasMarquee = state.dragThresholdMet() && context.document && start_ && current_;
    endShapeGesture(context, hasMarquee ? std::function<bool()>([&] {
                        return drawMarquee(context, toolState_.selectionSettings().featherRadius);
                    })
                                        : nullptr);
    // Cleared only after the gesture has ended, since drawing the marquee still needs its corners.
    reset(context);
}

void MarqueeSelectToolHandler::reset(const ToolContext& context) {
    sharedState().dragPathLayer()->setDragPath(std::nullopt);
    start_.reset();
    current_.reset();
    sharedState().resetDrag();
    if (context.document)
        context.document->setDragSize(std::nullopt);
    if (context.view)
        context.view->setNeedsDisplay();
}

// Redraws without waiting for the pointer to move. The corners stay as the last drag event left
// them.
void MarqueeSelectToolHandler::flagsChanged(Qt::KeyboardModifiers, const ToolContext& context) {
    if (start_)
        updatePreview(context);
}

}  // namespace velvik
