/*
 * Turns a press and drag into an elliptical selection. The inherited start_ and current_ hold the
 * drag in document coordinates, and marquee() turns them and the held modifiers into a box, or
 * into nothing while either point is unset. Both the preview and the final draw go through
 * marquee(), so the ellipse applied follows the same rules as the one shown. The preview writes to
 * the shared drag path layer and the document's drag size, while drawMarquee() passes centre and
 * radii to the selection through the shared state.
 */
#include "canvas/tools/EllipseSelectToolHandler.h"

#include <algorithm>
#include <cmath>

#include "canvas/tools/SelectionToolState.h"
#include "engine/Document.h"
#include "engine/SelectionPath.h"

namespace velvik {

EllipseSelectToolHandler::EllipseSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState,
                                                   ToolState& toolState)
    : MarqueeSelectToolHandler(Tool::ellipseSelect, QStringLiteral("Ellipse Select"),
                               std::move(sharedState), toolState) {}

std::optional<QPointF> EllipseSelectToolHandler::pressPoint(QPointF viewPoint,
                                                            const ToolContext& context) {
    return context.view ? context.view->viewToDocument(viewPoint) : std::nullopt;
}

QPointF EllipseSelectToolHandler::dragPoint(QPointF, QPointF documentPoint, const ToolContext&) {
    return documentPoint;
}

std::optional<EllipseSelectToolHandler::Box> EllipseSelectToolHandler::marquee(
    const ToolContext& context) const {
    if (!start_ || !current_)
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = modifiersNow(context);
    QPointF start = *start_;
    QPointF current = *current_;
    if (modifiers & Qt::ControlModifier)
        current = constrainedToSquare(start, current);
    // This runs after the squaring, so the reflection uses the already squared corner. With a
    // press at (50, 40) and the pointer at (70, 50), start becomes (30, 30) and the box is 40 by
    // 20, centred on the press.
    if ((modifiers & Qt::AltModifier) &&
        !SelectionToolState::hasActiveSelection(context.document.get()))
        start = 2 * start - current;
    const double x = std::min(start.x(), current.x());
    const double y = std::min(start.y(), current.y());
    const Box box{x, y, std::max(start.x(), current.x()) - x, std::max(start.y(), current.y()) - y};
    // Written as a negated "greater than" so that a NaN size is rejected along with a zero one.
    if (!(box.width > 0 && box.height > 0))
        return std::nullopt;
    return box;
}

void EllipseSelectToolHandler::updatePreview(const ToolContext& context) {
    if (!start_ || !current_)
        return;
    const std::optional<Box> box = marquee(context);
    if (!box) {
        sharedState().dragPathLayer()->setDragPath(std::nullopt);
        if (context.document)
            context.document->setDragSize(std::nullopt);
        return;
    }
    // Only the reported size is rounded; the ellipse below keeps the fractional box.
    if (context.document)
        context.document->setDragSize(DragSize{static_cast<std::int64_t>(std::round(box->width)),
                                               static_cast<std::int64_t>(std::round(box->height))});
    sharedState().dragPathLayer()->setDragPath(SelectionPath::ellipse(
        box->x + box->width / 2, box->y + box->height / 2, box->width / 2, box->height / 2));
    if (context.view)
        context.view->setNeedsDisplay();
}

bool EllipseSelectToolHandler::drawMarquee(const ToolContext& context, float featherRadius) {
    const std::optional<Box> box = marquee(context);
    if (!box)
        return true;  // no area: nothing drawn, the selection stays
    const float centerX = static_cast<float>(box->x + box->width / 2);
    const float centerY = static_cast<float>(box->y + box->height / 2);
    const float radiusX = static_cast<float>(box->width / 2);
    const float radiusY = static_cast<float>(box->height / 2);
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    return sharedState().applyShape(context, [&](Selection& selection) {
        return selection.selectEllipse(centerX, centerY, radiusX, radiusY, featherRadius, gpu);
    });
}

}  // namespace velvik
