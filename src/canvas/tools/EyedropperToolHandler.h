#pragma once

#include "canvas/tools/CanvasToolHandler.h"
#include "gpu/GpuContext.h"

namespace velvik {

// The eyedropper: a press, and every drag event after it, picks the colour of the flattened
// image under the pointer into the document's foreground colour, or into its background
// colour while Alt is held (the keyboard's state as the pick runs). The composite is brought
// up to date first, so a pick right after an edit sees the edit. Alpha is not picked: the
// colour becomes opaque. Outside the canvas nothing changes.
class EyedropperToolHandler final : public CanvasToolHandler {
public:
    // context must outlive the handler.
    explicit EyedropperToolHandler(const gpu::GpuContext& context);

    // The crosshair, always.
    QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers, const ToolContext& context) override;
    // Looks at the document or moves the view; changes nothing in it.
    bool pressChangesDocument() const override { return false; }
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;

private:
    void pick(QPointF viewPoint, const ToolContext& context);

    const gpu::GpuContext& context_;
};

}  // namespace velvik
