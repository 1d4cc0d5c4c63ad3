#include "canvas/tools/ToolHandlerEnvironment.h"

#include "canvas/tools/SelectionToolState.h"

namespace velvik {

// One line per handler, in registration order; each tool's line is added with its handler.
std::vector<std::unique_ptr<CanvasToolHandler>> makeCanvasToolHandlers(
    const ToolHandlerEnvironment& environment) {
    std::vector<std::unique_ptr<CanvasToolHandler>> handlers;
    (void)environment;

    // hand

    // zoom

    // eyedropper

    // move

    // rectangle select

    // ellipse select

    // lasso

    // polygonal lasso

    // magic wand

    // free transform

    return handlers;
}

}  // namespace velvik
