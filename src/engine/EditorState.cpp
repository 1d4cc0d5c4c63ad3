#include "engine/EditorState.h"

#include "engine/Observable.h"

namespace velvik {

EditorState& EditorState::shared() {
    // The GPU context is created first, so it outlives this at exit.
    static EditorState state(gpu::GpuContext::shared());
    return state;
}

EditorState::EditorState(gpu::GpuContext& gpuContext) : gpuContext_(gpuContext) {}

void EditorState::setPixelClipboard(std::optional<PixelClipboard> clipboard) {
    storeReported(this, pixelClipboard_, std::move(clipboard), &EditorState::pixelClipboardChanged);
}

}  // namespace velvik
