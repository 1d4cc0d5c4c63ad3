#pragma once

#include <QObject>

#include <optional>

#include "engine/PixelClipboard.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik {

// The part of the application's state root that the model and the commands reach: the GPU
// context, the tool state and the pixel clipboard. One instance for the process, created on first
// use on the main thread and kept until exit; the application's state root forwards to it.
class EditorState : public QObject {
    Q_OBJECT

public:
    // The one instance; creating it creates gpu::GpuContext::shared() (which stops the
    // program when the device or a kernel is unusable).
    static EditorState& shared();

    gpu::GpuContext& gpuContext() const { return gpuContext_; }

    // The one tool state of the process, created with this object.
    ToolState& toolState() { return toolState_; }

    // The last copied pixels; none until the first successful copy.
    const std::optional<PixelClipboard>& pixelClipboard() const { return pixelClipboard_; }
    // Stores every value and always reports, so that Paste's enabling is re-evaluated.
    void setPixelClipboard(std::optional<PixelClipboard> clipboard);

Q_SIGNALS:
    void pixelClipboardChanged();

private:
    explicit EditorState(gpu::GpuContext& gpuContext);

    gpu::GpuContext& gpuContext_;
    ToolState toolState_;
    std::optional<PixelClipboard> pixelClipboard_;
};

}  // namespace velvik
