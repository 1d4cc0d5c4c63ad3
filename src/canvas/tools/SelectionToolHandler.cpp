#include "canvas/tools/SelectionToolHandler.h"

#include "canvas/tools/SelectionToolState.h"
#include "engine/BackgroundCompressor.h"

namespace velvik {

SelectionToolHandler::SelectionToolHandler(Tool tool,
                                           std::shared_ptr<SelectionToolState> sharedState)
    : CanvasToolHandler({tool}), sharedState_(std::move(sharedState)) {}

std::shared_ptr<CanvasViewLayer> SelectionToolHandler::overlayLayer() const {
    return sharedState_->dragPathLayer();
}

QCursor SelectionToolHandler::cursor(Tool, Qt::KeyboardModifiers modifiers,
                                     const ToolContext& context) {
    return sharedState_->cursor(modifiers, context);
}

void SelectionToolHandler::mouseMoved(const ToolMouseEvent& event, const ToolContext& context) {
    sharedState_->hover(event.point, context);
}

bool SelectionToolHandler::keyDown(const ToolKeyEvent& event, const ToolContext&) {
    return sharedState_->spaceKeyDown(event);
}

bool SelectionToolHandler::keyUp(const ToolKeyEvent& event, const ToolContext&) {
    return sharedState_->spaceKeyUp(event);
}

void SelectionToolHandler::endShapeGesture(const ToolContext& context,
                                           const std::function<bool()>& drawShape) {
    // The user waits for the shape: snapshot compression (the press's included) waits for
    // the drawing and the record instead of taking their cores.
    const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
    bool drawn = true;
    if (drawShape)
        drawn = drawShape();
    else
        sharedState_->deselect(context);
    // A shape that could not be combined changed nothing: its record is dropped.
    if (drawn)
        sharedState_->commitSelectionOperation(context);
    else
        sharedState_->dropSelectionOperation();
}

}  // namespace velvik
