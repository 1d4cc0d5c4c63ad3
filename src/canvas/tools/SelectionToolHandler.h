#pragma once

#include <memory>

#include "canvas/tools/CanvasToolHandler.h"

namespace velvik {

class SelectionToolState;

// The part every selection tool answers alike: the shared drag-path overlay, the combine
// cursors, the hover over the selection, Space while dragging, and the end of a shape
// gesture.
class SelectionToolHandler : public CanvasToolHandler {
public:
    std::shared_ptr<CanvasViewLayer> overlayLayer() const override;
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    void mouseMoved(const ToolMouseEvent& event, const ToolContext& context) override;
    bool keyDown(const ToolKeyEvent& event, const ToolContext& context) override;
    bool keyUp(const ToolKeyEvent& event, const ToolContext& context) override;

protected:
    SelectionToolHandler(Tool tool, std::shared_ptr<SelectionToolState> sharedState);

    SelectionToolState& sharedState() const { return *sharedState_; }
    // Ends a shape gesture: draws the shape with drawShape (false when its combine step
    // could not run), or deselects when there is none, then pushes the gesture's record, or
    // drops it when nothing could be drawn.
    void endShapeGesture(const ToolContext& context, const std::function<bool()>& drawShape);

private:
    const std::shared_ptr<SelectionToolState> sharedState_;
};

}  // namespace velvik
