#include "commands/PixelOperations.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"

namespace velvik {

// ---- shared ----

PixelOperation::PixelOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                               TextureSnapshotPtr snapshotBefore, const gpu::GpuContext& context,
                               bool useMask)
    : actionName_(std::move(actionName)),
      document_(std::move(document)),
      layerID_(layerID),
      snapshotBefore_(std::move(snapshotBefore)),
      context_(context),
      useMask_(useMask) {}

std::int64_t PixelOperation::memoryCost() const {
    std::int64_t cost = snapshotBefore_->memorySize();
    if (snapshotAfter_)
        cost += snapshotAfter_->memorySize();
    return cost;
}

std::shared_ptr<Layer> PixelOperation::findLayer() const {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return nullptr;
    const std::optional<LayerNode> node = Document::findNode(layerID_, document->rootNodes());
    return node ? node->layer() : nullptr;
}

gpu::TexturePtr PixelOperation::findTarget() const {
    const std::shared_ptr<Layer> layer = findLayer();
    if (!layer)
        return nullptr;
    if (!useMask_)
        return layer->texture();
    return layer->mask() ? layer->mask()->maskTexture()->texture() : nullptr;
}

bool PixelOperation::restoreIntoTarget(const TextureSnapshot& snapshot) const {
    const gpu::TexturePtr target = findTarget();
    if (!target || !snapshot.restore(*target, context_))
        return false;
    markLayerDirty();
    return true;
}

void PixelOperation::captureAfterThenRestoreBefore() {
    const gpu::TexturePtr target = findTarget();
    if (!target)
        return;
    if (!snapshotAfter_)
        snapshotAfter_ = TextureSnapshot::create(*target, std::nullopt, context_);
    restoreIntoTarget(*snapshotBefore_);
}

void PixelOperation::markLayerDirty() const {
    if (const std::shared_ptr<Document> document = document_.lock())
        document->thumbnailManager().markLayerDirty(layerID_, *document);
}

// ---- FillLayerOperation ----

FillLayerOperation::FillLayerOperation(QString actionName, std::weak_ptr<Document> document,
                                       QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                       gpu::Rgba fillColor, ColorMode colorMode,
                                       const gpu::GpuContext& context, bool useMask,
                                       float maskFillValue)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, useMask),
      fillColor_(fillColor),
      colorMode_(colorMode),
      maskFillValue_(maskFillValue) {}

void FillLayerOperation::redo() {
    const std::shared_ptr<Layer> layer = findLayer();
    if (!layer)
        return;
    if (useMask()) {
        if (layer->mask())
            context().fillMask(*layer->mask()->maskTexture()->texture(), maskFillValue_);
    } else if (layer->texture()) {
        context().clear(*layer->texture(), colorMode_, fillColor_);
    }
    // The layer is marked even when its mask has gone, so its thumbnails are looked at again.
    markLayerDirty();
}

void FillLayerOperation::undo() {
    restoreIntoTarget(*snapshotBefore());
}

// ---- FillSelectionOperation ----

FillSelectionOperation::FillSelectionOperation(QString actionName, std::weak_ptr<Document> document,
                                               QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                               TextureSnapshotPtr snapshotAfter,
                                               const gpu::GpuContext& context, bool useMask)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, useMask) {
    setSnapshotAfterValue(std::move(snapshotAfter));
}

void FillSelectionOperation::redo() {
    if (snapshotAfter())
        restoreIntoTarget(*snapshotAfter());
}

void FillSelectionOperation::undo() {
    captureAfterThenRestoreBefore();
}

// ---- InvertLayerOperation ----

InvertLayerOperation::InvertLayerOperation(QString actionName, std::weak_ptr<Document> document,
                                           QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                           ColorMode colorMode, gpu::TexturePtr selectionTexture,
                                           const gpu::GpuContext& context, bool useMask)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, useMask),
      colorMode_(colorMode),
      selectionTexture_(std::move(selectionTexture)) {}

void InvertLayerOperation::redo() {
    const gpu::TexturePtr target = findTarget();
    // Inverting is only right from the pixels before the command: when they cannot be put back
    // (the snapshot fails to decode), inverting the current pixels would undo the inversion.
    if (!target || !snapshotBefore()->restore(*target, context()))
        return;
    if (useMask())
        context().invertMask(*target);
    else
        context().invertColors(*target, colorMode_, selectionTexture_.get());
    markLayerDirty();
}

void InvertLayerOperation::undo() {
    restoreIntoTarget(*snapshotBefore());
}

// ---- LevelsOperation ----

LevelsOperation::LevelsOperation(QString actionName, std::weak_ptr<Document> document,
                                 QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                 TextureSnapshotPtr snapshotAfter, const gpu::GpuContext& context)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, /*useMask=*/false) {
    setSnapshotAfterValue(std::move(snapshotAfter));
}

void LevelsOperation::redo() {
    if (snapshotAfter())
        restoreIntoTarget(*snapshotAfter());
}

void LevelsOperation::undo() {
    captureAfterThenRestoreBefore();
}

// ---- MoveLayerOperation ----

MoveLayerOperation::MoveLayerOperation(std::weak_ptr<Document> document, QUuid layerID,
                                       TextureSnapshotPtr snapshotBefore,
                                       const gpu::GpuContext& context, bool useMask)
    : PixelOperation(QStringLiteral("Move"), std::move(document), layerID,
                     std::move(snapshotBefore), context, useMask) {}

std::unique_ptr<MoveLayerOperation> MoveLayerOperation::create(
    const std::shared_ptr<Document>& document, const Layer& layer, bool useMask,
    const gpu::GpuContext& context) {
    gpu::TexturePtr texture;
    if (useMask)
        texture = layer.mask() ? layer.mask()->maskTexture()->texture() : nullptr;
    else
        texture = layer.texture();
    if (!texture)
        return nullptr;
    TextureSnapshotPtr snapshot = TextureSnapshot::create(*texture, std::nullopt, context);
    if (!snapshot)
        return nullptr;
    return std::unique_ptr<MoveLayerOperation>(
        new MoveLayerOperation(document, layer.id(), std::move(snapshot), context, useMask));
}

void MoveLayerOperation::redo() {
    if (snapshotAfter())
        restoreIntoTarget(*snapshotAfter());
}

void MoveLayerOperation::undo() {
    restoreIntoTarget(*snapshotBefore());
}

}  // namespace velvik
