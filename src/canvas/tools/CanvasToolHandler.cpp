/*
 * Supplies the neutral defaults a canvas tool inherits, so that a concrete handler overrides only
 * the events it uses and must itself provide just the cursor.
 */
#include "canvas/tools/CanvasToolHandler.h"

#include <algorithm>

namespace velvik {

CanvasToolHandler::CanvasToolHandler(std::vector<Tool> supportedTools)
    : supportedTools_(std::move(supportedTools)) {}

CanvasToolHandler::~CanvasToolHandler() = default;

bool CanvasToolHandler::supports(Tool tool) const {
    // A linear search through the list given at construction; an empty list supports no tool.
    return std::find(supportedTools_.begin(), supportedTools_.end(), tool) != supportedTools_.end();
}

void CanvasToolHandler::activate(const ToolContext&) {}
void CanvasToolHandler::deactivate(const ToolContext&) {}
void CanvasToolHandler::mouseDown(const ToolMouseEvent&, const ToolContext&) {}
void CanvasToolHandler::mouseDragged(const ToolMouseEvent&, const ToolContext&) {}
void CanvasToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext&) {}
void CanvasToolHandler::mouseMoved(const ToolMouseEvent&, const ToolContext&) {}
bool CanvasToolHandler::keyDown(const ToolKeyEvent&, const ToolContext&) {
    // False leaves the key to the view, so a handler that ignores keys does not swallow them.
    return false;
}
bool CanvasToolHandler::keyUp(const ToolKeyEvent&, const ToolContext&) {
    return false;
}
void CanvasToolHandler::flagsChanged(Qt::KeyboardModifiers, const ToolContext&) {}
void CanvasToolHandler::documentWillChange(const ToolContext&) {}
bool CanvasToolHandler::hasOpenEdit() const {
    return false;
}
void CanvasToolHandler::finishOpenEdit(const ToolContext&) {}
bool CanvasToolHandler::handleRequest(ToolRequest, const ToolContext&) {
    return false;
}
bool CanvasToolHandler::pressChangesDocument() const {
    // The cautious answer: a tool that forgets to override this ends open edits needlessly rather
    // than changing the document beneath them.
    return true;
}

}  // namespace velvik
