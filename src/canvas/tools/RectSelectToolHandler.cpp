/*
 * Turns the two corners of a drag into whole canvas pixels, previews them and finally draws them
 * into the selection mask. The preview and the drawing both ask marquee, which applies the Control
 * square and then pixelBounds, so equal points and modifiers give the same pixels in both. The
 * outline layer, the point clamping and the combining with an existing selection come from the
 * shared selection state.
 */
#include "canvas/tools/RectSelectToolHandler.h"

#include <algorithm>
#include <cmath>

#include "canvas/tools/SelectionToolState.h"
#include "engine/Document.h"
#include "engine/SelectionPath.h"

namespace velvik {

RectSelectToolHandler::RectSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState,
                                             ToolState& toolState)
    : MarqueeSelectToolHandler(Tool::rectangleSelect, QStringLiteral("Rectangle Select"),
                               std::move(sharedState), toolState) {}

// On a 100 x 100 canvas the points (2.3, 4.0) and (5.1, 7.5) span x 2 to 6 and y 4 to 8, so the
// result is {2, 4, 4, 4}. Two equal whole coordinates give a size of 0, and points wholly beyond
// an edge give a negative one, so the caller has to check the size.
RectSelectToolHandler::PixelRect RectSelectToolHandler::pixelBounds(QPointF a, QPointF b,
                                                                    std::int64_t canvasWidth,
                                                                    std::int64_t canvasHeight) {
    // The points are clamped to the canvas already (the Space move may carry them beyond
    // it); the bounds are limited again so the rectangle never leaves the canvas.
    const auto low = [](double v) {
        return static_cast<std::int64_t>(std::max(0.0, std::floor(v)));
    };
    const auto high = [](double v, std::int64_t limit) {
        // The cap at 1e15 comes before the cast, because converting a double outside the 64-bit
        // range is undefined behaviour.
        return std::min(static_cast<std::int64_t>(std::min(std::ceil(v), 1e15)), limit);
    };
    const std::int64_t x0 = low(std::min(a.x(), b.x()));
    const std::int64_t y0 = low(std::min(a.y(), b.y()));
    const std::int64_t x1 = high(std::max(a.x(), b.x()), canvasWidth);
    const std::int64_t y1 = high(std::max(a.y(), b.y()), canvasHeight);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<QPointF> RectSelectToolHandler::pressPoint(QPointF viewPoint,
                                                         const ToolContext& context) {
    return sharedState().clampedDocumentPoint(viewPoint, context);
}

QPointF RectSelectToolHandler::dragPoint(QPointF viewPoint, QPointF documentPoint,
                                         const ToolContext& context) {
    // Where the view gives no clamped point, the drag goes on with the unclamped document point,
    // and pixelBounds does the limiting.
    return sharedState().clampedDocumentPoint(viewPoint, context).value_or(documentPoint);
}

std::optional<RectSelectToolHandler::PixelRect> RectSelectToolHandler::marquee(
    const ToolContext& context) const {
    if (!context.document || !start_ || !current_)
        return std::nullopt;
    QPointF current = *current_;
    // The square is made from the fractional points, before rounding, and knows nothing of the
    // canvas; pixelBounds may still cut it at an edge.
    if (modifiersNow(context) & Qt::ControlModifier)
        current = constrainedToSquare(*start_, current);
    const PixelRect rect = pixelBounds(*start_, current, context.document->canvasWidth(),
                                       context.document->canvasHeight());
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    return rect;
}

void RectSelectToolHandler::updatePreview(const ToolContext& context) {
    if (!context.document || !start_ || !current_)
        return;
    const std::optional<PixelRect> rect = marquee(context);
    // Dragging back to no area clears both the outline and the size, or the last rectangle would
    // stay shown.
    if (!rect) {
        sharedState().dragPathLayer()->setDragPath(std::nullopt);
        context.document->setDragSize(std::nullopt);
        return;
    }
    context.document->setDragSize(DragSize{rect->width, rect->height});
    sharedState().dragPathLayer()->setDragPath(
        SelectionPath::rect(static_cast<double>(rect->x), static_cast<double>(rect->y),
                            static_cast<double>(rect->width), static_cast<double>(rect->height)));
    if (context.view)
        context.view->setNeedsDisplay();
}

bool RectSelectToolHandler::drawMarquee(const ToolContext& context, float featherRadius) {
    const std::optional<PixelRect> rect = marquee(context);
    if (!rect)
        return true;  // no area: nothing drawn, the selection stays
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    return sharedState().applyShape(context, [&](Selection& selection) {
        return selection.selectRect(rect->x, rect->y, rect->width, rect->height, featherRadius,
                                    gpu);
    });
}

}  // namespace velvik
