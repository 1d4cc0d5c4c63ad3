/*
 * Scrolls the viewport by deriving each new offset from two values stored at the press.
 * mouseDragged() does nothing until mouseDown() has set both, and mouseUp() clears them so later
 * moves leave the viewport alone.
 */
#include "canvas/tools/HandToolHandler.h"

#include "engine/Document.h"

namespace velvik {

HandToolHandler::HandToolHandler() : CanvasToolHandler({Tool::hand}) {}

QCursor HandToolHandler::cursor(Tool, Qt::KeyboardModifiers, const ToolContext&) {
    return Qt::OpenHandCursor;
}

void HandToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    dragStart_ = event.point;
    offsetStart_.reset();
    if (context.document)
        offsetStart_ = context.document->viewportOffset();
    if (context.view)
        context.view->showCursor(Qt::ClosedHandCursor);
}

// Dividing by the zoom turns a view distance into a document distance: at zoom 2, dragging 40 to
// the right lowers the x offset by 20, before clamping.
void HandToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    if (!context.document || !dragStart_ || !offsetStart_)
        return;
    Document& document = *context.document;
    // View points are y-down like document points, so both axes move against the pointer.
    QPointF proposed = *offsetStart_ - (event.point - *dragStart_) / document.zoom();
    if (context.view)
        proposed = context.view->clampViewportOffset(proposed, document);
    document.setViewportOffset(proposed);
    if (context.view) {
        context.view->setNeedsDisplay();
        context.view->scrollChanged();
    }
}

void HandToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    dragStart_.reset();
    offsetStart_.reset();
    if (context.view)
        context.view->showCursor(Qt::OpenHandCursor);
}

}  // namespace velvik
