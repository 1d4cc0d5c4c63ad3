#include "commands/LayerTextureSwap.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/UndoStack.h"
#include "engine/UndoableOperation.h"

namespace velvik {

gpu::TexturePtr replacementLayerTexture(Document& document, const gpu::Texture& current,
                                        bool isMask, const gpu::GpuContext& context) {
    if (isMask || current.pixelFormat() != layerPixelFormat(document.colorMode()))
        return nullptr;
    const auto make = [&] {
        return makeLayerTextureForOverwrite(current.width(), current.height(), document.colorMode(),
                                            context);
    };
    // The redo tail stays until the change is pushed: the work into the new texture can still
    // fail, and the undone steps would then be lost for nothing. Only when the device has no
    // room for the texture does the tail go first, its memory being what the change needs (as
    // the change made in place would need it for its snapshot).
    gpu::TexturePtr replacement = make();
    const gpu::Device& device = *context.device;
    if (!replacement && document.undoStack().redoActionName() &&
        device.allocatedSize() + current.byteSize() > device.workingSetLimit()) {
        document.undoStack().dropRedoTail();
        replacement = make();
    }
    return replacement;
}

void prepareReplacementLayerTexture(const Document& document, const gpu::Texture& current,
                                    bool isMask, const gpu::GpuContext& context) {
    if (isMask || current.pixelFormat() != layerPixelFormat(document.colorMode()))
        return;
    context.device->memoryPool().prepare(current.byteSize());
}

std::size_t replacementLayerTextureBytes(const Document& document) {
    return static_cast<std::size_t>(document.canvasWidth()) *
           static_cast<std::size_t>(document.canvasHeight()) *
           gpu::bytesPerPixel(layerPixelFormat(document.colorMode()));
}

gpu::ReadyBlockHold holdReplacementLayerTextureReady(const Document& document,
                                                     const gpu::GpuContext& context) {
    return context.device->memoryPool().holdReady(replacementLayerTextureBytes(document));
}

void swapInLayerTexture(Document& document, Layer& layer, gpu::TexturePtr old,
                        gpu::TexturePtr replacement, const TextureSnapshotPtr& before,
                        std::unique_ptr<UndoableOperation> record, const gpu::GpuContext& context) {
    layer.setTexture(std::move(replacement));
    document.undoStack().push(std::move(record));
    old.reset();
    before->startCompression(context);
}

}  // namespace velvik
