#pragma once

#include <memory>
#include <vector>

#include "canvas/tools/CanvasToolHandler.h"
#include "gpu/GpuContext.h"

namespace velvik {

class SelectionToolState;
class ToolState;

// What the canvas view hands each tool handler it makes: the GPU context every tool works
// with, the tool state whose settings the tools read, and the one selection state the five
// selection handlers share. All three outlive the handlers.
struct ToolHandlerEnvironment {
    const gpu::GpuContext& context;
    ToolState& toolState;
    std::shared_ptr<SelectionToolState> selectionToolState;
};

// The canvas view's handlers in the order it registers them: hand, zoom, eyedropper, move,
// rectangle select, ellipse select, lasso, polygonal lasso, magic wand, free transform. A
// tool whose handler is not part of the program has none (like brush and eraser), so its
// events go nowhere.
std::vector<std::unique_ptr<CanvasToolHandler>> makeCanvasToolHandlers(
    const ToolHandlerEnvironment& environment);

}  // namespace velvik
