#include "commands/ApplyLayerMaskOperation.h"

#include "commands/LayerMaskSteps.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"

namespace velvik {

ApplyLayerMaskOperation::ApplyLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                                                 std::shared_ptr<LayerMask> mask,
                                                 TextureSnapshotPtr beforeSnapshot,
                                                 ColorMode colorMode,
                                                 const gpu::GpuContext& context)
    : document_(document.weak_from_this()),
      layer_(std::move(layer)),
      mask_(std::move(mask)),
      beforeSnapshot_(std::move(beforeSnapshot)),
      colorMode_(colorMode),
      context_(context) {}

QString ApplyLayerMaskOperation::actionName() const {
    return QStringLiteral("Apply Layer Mask");
}

UndoStepResult ApplyLayerMaskOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return UndoStepResult::done();
    // The mask in the layer may be another object than the one recorded (a canvas size step
    // renews every mask) with other pixels: that one is baked in and kept for undo.
    const std::shared_ptr<LayerMask> mask = layer_->mask() ? layer_->mask() : mask_;
    if (const gpu::TexturePtr& texture = layer_->texture()) {
        if (!bakeMask(*texture, *mask->maskTexture()->texture(), colorMode_, context_))
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    mask_ = mask;
    detachMask(*layer_, *document);
    document->thumbnailManager().markLayerDirty(layer_->id(), *document);
    return UndoStepResult::done();
}

UndoStepResult ApplyLayerMaskOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return UndoStepResult::done();
    // The mask comes back only over the pixels it was baked from.
    if (const gpu::TexturePtr& texture = layer_->texture()) {
        if (!beforeSnapshot_->restore(*texture, context_))
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    attachMask(*layer_, mask_, *document);
    document->thumbnailManager().markLayerDirty(layer_->id(), *document);
    return UndoStepResult::done();
}

std::int64_t ApplyLayerMaskOperation::memoryCost() const {
    return beforeSnapshot_->memorySize() + maskMemoryCost(*mask_);
}

bool ApplyLayerMaskOperation::memoryCostSettled() const {
    return !beforeSnapshot_->compressionPending();
}

}  // namespace velvik
