#include "canvas/tools/SelectionToolState.h"

namespace velvik {

SelectionToolState::SelectionToolState(const gpu::GpuContext& context)
    : context_(context), dragPathLayer_(std::make_shared<DragPathOverlayLayer>(context)) {}

}  // namespace velvik
