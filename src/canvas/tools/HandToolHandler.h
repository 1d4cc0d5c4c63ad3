#pragma once

#include <optional>

#include "canvas/tools/CanvasToolHandler.h"

namespace velvik {

// The hand tool: dragging moves the canvas with the pointer. The offset is computed from the
// one at the press (not accumulated per event), so the document point under the pointer stays
// under it until the viewport clamp stops the canvas at its edge.
class HandToolHandler final : public CanvasToolHandler {
public:
    HandToolHandler();

    // The open hand, always; the closed hand is shown while dragging.
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    // Looks at the document or moves the view; changes nothing in it.
    bool pressChangesDocument() const override { return false; }
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;

private:
    // The view point of the press and the document's viewport offset then (none without a
    // document); both none between drags.
    std::optional<QPointF> dragStart_;
    std::optional<QPointF> offsetStart_;
};

}  // namespace velvik
