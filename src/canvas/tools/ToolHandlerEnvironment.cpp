/*
 * Creates the canvas tool handlers and returns them as one owning list. Each constructor is given
 * only the parts of the environment it takes: the GPU context, the tool settings, the selection
 * state, or nothing at all. The selection handlers are all passed the same shared pointer, which
 * is what makes them work on one common gesture state.
 */
#include "canvas/tools/ToolHandlerEnvironment.h"

#include "canvas/tools/EllipseSelectToolHandler.h"
#include "canvas/tools/EyedropperToolHandler.h"
#include "canvas/tools/FreeTransformToolHandler.h"
#include "canvas/tools/HandToolHandler.h"
#include "canvas/tools/LassoSelectToolHandler.h"
#include "canvas/tools/MagicWandToolHandler.h"
#include "canvas/tools/MoveToolHandler.h"
#include "canvas/tools/RectSelectToolHandler.h"
#include "canvas/tools/SelectionToolState.h"
#include "canvas/tools/ZoomToolHandler.h"

namespace velvik {

// One line per handler, in registration order; each tool's line is added with its handler.
std::vector<std::unique_ptr<CanvasToolHandler>> makeCanvasToolHandlers(
    const ToolHandlerEnvironment& environment) {
    // The order of the calls below is the order of the returned list.
    std::vector<std::unique_ptr<CanvasToolHandler>> handlers;

    handlers.push_back(std::make_unique<HandToolHandler>());

    // Zoom needs the context for its marquee overlay and the tool state for its scrubby setting.
    handlers.push_back(
        std::make_unique<ZoomToolHandler>(environment.context, environment.toolState));

    handlers.push_back(std::make_unique<EyedropperToolHandler>(environment.context));

    handlers.push_back(std::make_unique<MoveToolHandler>(environment.context));

    // From here to the magic wand, pass the environment's pointer on; a state made per handler
    // would split the shared gesture.
    handlers.push_back(std::make_unique<RectSelectToolHandler>(environment.selectionToolState,
                                                               environment.toolState));

    handlers.push_back(std::make_unique<EllipseSelectToolHandler>(environment.selectionToolState,
                                                                  environment.toolState));

    handlers.push_back(std::make_unique<LassoSelectToolHandler>(environment.selectionToolState));

    handlers.push_back(
        std::make_unique<PolyLassoSelectToolHandler>(environment.selectionToolState));

    handlers.push_back(std::make_unique<MagicWandToolHandler>(environment.selectionToolState,
                                                              environment.toolState));

    handlers.push_back(
        std::make_unique<FreeTransformToolHandler>(environment.context, environment.toolState));

    // Ownership of the handlers moves to the caller with the vector.
    return handlers;
}

}  // namespace velvik
