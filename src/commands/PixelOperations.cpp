/*
 * Carries out undo and redo for pixel edits to a layer's texture or its mask's texture. A shared
 * base resolves the target from a weak document pointer and a layer id, and each record then
 * either writes a stored snapshot back or runs the GPU work again. Whole-layer fills and
 * inversions are recomputed on redo, while selection fills, levels and moves need an
 * after-snapshot, which the first undo captures if none was supplied. Thumbnails are marked only
 * when no GPU step has failed, and a missing target counts as done rather than as a failure.
 */
#include "commands/PixelOperations.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"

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

// The figure is not fixed. A record whose before-snapshot holds 1000 bytes costs 1000, and 1600
// once the first undo has stored an after-snapshot of 600.
std::int64_t PixelOperation::memoryCost() const {
    std::int64_t cost = snapshotBefore_->memorySize();
    if (snapshotAfter_)
        cost += snapshotAfter_->memorySize();
    return cost;
}

// An absent after-snapshot counts as settled. A true answer is therefore not final, since the
// first undo may add a snapshot whose compression is still pending.
bool PixelOperation::memoryCostSettled() const {
    return !snapshotBefore_->compressionPending() &&
           !(snapshotAfter_ && snapshotAfter_->compressionPending());
}

std::shared_ptr<Layer> PixelOperation::findLayer() const {
    // The lock also keeps the document alive while its tree is searched.
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return nullptr;
    const std::optional<LayerNode> node = Document::findNode(layerID_, document->rootNodes());
    return node ? node->layer() : nullptr;
}

// The texture is looked up on each call, not stored, because fill and invert commands can replace
// the layer's texture with a new one; a pointer kept from an earlier moment could name a texture
// the layer no longer uses.
gpu::TexturePtr PixelOperation::findTarget() const {
    const std::shared_ptr<Layer> layer = findLayer();
    if (!layer)
        return nullptr;
    // The two kinds never fall back on each other: a mask record whose mask is gone gets null, not
    // the layer's own texture, so grey mask pixels cannot land in the colours.
    if (!useMask_)
        return layer->texture();
    return layer->mask() ? layer->mask()->maskTexture()->texture() : nullptr;
}

UndoStepResult PixelOperation::restoreIntoTarget(const TextureSnapshot& snapshot) const {
    const gpu::TexturePtr target = findTarget();
    if (!target)
        return UndoStepResult::done();
    if (!snapshot.restore(*target, context_))
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    // Reached only after the restore succeeded, so a failed step leaves the thumbnails unmarked
    // along with the pixels.
    markLayerDirty();
    return UndoStepResult::done();
}

// The capture has to come before the restore. Taken afterwards, the snapshot would hold the old
// pixels and redo would bring back nothing.
UndoStepResult PixelOperation::captureAfterThenRestoreBefore() {
    const gpu::TexturePtr target = findTarget();
    if (!target)
        return UndoStepResult::done();
    // An after-snapshot already held is kept, so later undos skip the read-back. This also covers
    // a restore that failed after the capture: trying again reuses the snapshot.
    if (!snapshotAfter_) {
        // Without the changed pixels the step could never be redone: the undo does not run.
        snapshotAfter_ = TextureSnapshot::create(*target, std::nullopt, context_);
        if (!snapshotAfter_)
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    return restoreIntoTarget(*snapshotBefore_);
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

// A uniform fill does not depend on the pixels it covers, so unlike the inversion it needs no
// restore of the before-snapshot first.
UndoStepResult FillLayerOperation::redo() {
    const std::shared_ptr<Layer> layer = findLayer();
    if (!layer)
        return UndoStepResult::done();
    // Starts as true so that a missing mask or texture passes as success; only a GPU call that
    // reports failure turns it false.
    bool filled = true;
    if (useMask()) {
        if (layer->mask())
            filled = context().fillMask(*layer->mask()->maskTexture()->texture(), maskFillValue_);
    } else if (layer->texture()) {
        filled = context().clear(*layer->texture(), colorMode_, fillColor_);
    }
    if (!filled)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    // The layer is marked even when its mask has gone, so its thumbnails are looked at again.
    markLayerDirty();
    return UndoStepResult::done();
}

// No after-snapshot is taken here, because the stored colour and grey value are enough for redo().
UndoStepResult FillLayerOperation::undo() {
    return restoreIntoTarget(*snapshotBefore());
}

// ---- FillSelectionOperation ----

FillSelectionOperation::FillSelectionOperation(QString actionName, std::weak_ptr<Document> document,
                                               QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                               TextureSnapshotPtr snapshotAfter,
                                               const gpu::GpuContext& context, bool useMask)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, useMask) {
    // The base constructor takes only the before-snapshot, so the other one is set here. It may be
    // null, in which case the first undo captures it.
    setSnapshotAfterValue(std::move(snapshotAfter));
}

// The after-snapshot can be null only before the first successful capture, when the filled pixels
// are still in the texture and there is nothing to bring back.
UndoStepResult FillSelectionOperation::redo() {
    return snapshotAfter() ? restoreIntoTarget(*snapshotAfter()) : UndoStepResult::done();
}

// The pixels are read back because this record keeps neither the colour nor the selection, so it
// could not paint the fill again.
UndoStepResult FillSelectionOperation::undo() {
    return captureAfterThenRestoreBefore();
}

// ---- InvertLayerOperation ----

InvertLayerOperation::InvertLayerOperation(QString actionName, std::weak_ptr<Document> document,
                                           QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                           ColorMode colorMode, TextureSnapshotPtr selection,
                                           const gpu::GpuContext& context, bool useMask)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, useMask),
      colorMode_(colorMode),
      selection_(std::move(selection)) {}

// Runs in three steps: rebuild the selection, restore the old pixels, invert. Starting from the
// old pixels makes the result independent of what the texture holds now: a channel of 0.2 becomes
// 0.8 each time, whereas inverting a present 0.8 would give 0.2.
UndoStepResult InvertLayerOperation::redo() {
    const gpu::TexturePtr target = findTarget();
    if (!target)
        return UndoStepResult::done();
    // The selection goes back into a mask of its own before anything changes, so that a
    // failure leaves the pixels as they are.
    MaskTexturePtr selection;
    // Without a stored selection the local one stays null, and that null reaches invertColors() to
    // mean every pixel.
    if (selection_) {
        // The new mask takes its size from the snapshot so that the restore fits it, and the
        // restore fills it before the inversion reads it.
        selection =
            MaskTexture::createForOverwrite(selection_->width(), selection_->height(), context());
        if (!selection || !selection_->restore(*selection->texture(), context()))
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    // Inverting is only right from the pixels before the command: when they cannot be put back
    // (the snapshot fails to decode), inverting the current pixels would undo the inversion.
    if (!snapshotBefore()->restore(*target, context()))
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    // The mask branch takes no selection, since a mask is inverted as a whole.
    const bool inverted =
        useMask() ? context().invertMask(*target)
                  : context().invertColors(*target, colorMode_,
                                           selection ? selection->texture().get() : nullptr);
    if (!inverted)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    markLayerDirty();
    return UndoStepResult::done();
}

UndoStepResult InvertLayerOperation::undo() {
    return restoreIntoTarget(*snapshotBefore());
}

std::int64_t InvertLayerOperation::memoryCost() const {
    return PixelOperation::memoryCost() + (selection_ ? selection_->memorySize() : 0);
}

// The selection snapshot is counted in memoryCost(), so its compression has to finish too before
// the figure holds still.
bool InvertLayerOperation::memoryCostSettled() const {
    return PixelOperation::memoryCostSettled() && !(selection_ && selection_->compressionPending());
}

// ---- LevelsOperation ----

LevelsOperation::LevelsOperation(QString actionName, std::weak_ptr<Document> document,
                                 QUuid layerID, TextureSnapshotPtr snapshotBefore,
                                 TextureSnapshotPtr snapshotAfter, const gpu::GpuContext& context)
    : PixelOperation(std::move(actionName), std::move(document), layerID, std::move(snapshotBefore),
                     context, /*useMask=*/false) {
    setSnapshotAfterValue(std::move(snapshotAfter));
}

// The record stores no adjustment settings, so the after-snapshot is its only means of redoing.
UndoStepResult LevelsOperation::redo() {
    return snapshotAfter() ? restoreIntoTarget(*snapshotAfter()) : UndoStepResult::done();
}

UndoStepResult LevelsOperation::undo() {
    return captureAfterThenRestoreBefore();
}

// ---- MoveLayerOperation ----

MoveLayerOperation::MoveLayerOperation(std::weak_ptr<Document> document, QUuid layerID,
                                       TextureSnapshotPtr snapshotBefore,
                                       const gpu::GpuContext& context, bool useMask)
    : PixelOperation(QStringLiteral("Move"), std::move(document), layerID,
                     std::move(snapshotBefore), context, useMask) {}

// Call this before the edit writes to the texture: whatever the texture holds now becomes the
// state that undo returns to.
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
    // The constructor is private, so std::make_unique could not call it. The shared document
    // pointer turns into a weak one here, so the record does not keep the document alive.
    return std::unique_ptr<MoveLayerOperation>(
        new MoveLayerOperation(document, layer.id(), std::move(snapshot), context, useMask));
}

// The snapshot is stored unchecked, and memoryCost() and undo() dereference it, hence the need for
// a non-null one.
std::unique_ptr<MoveLayerOperation> MoveLayerOperation::createWithSnapshot(
    const std::shared_ptr<Document>& document, const Layer& layer, bool useMask,
    TextureSnapshotPtr before, const gpu::GpuContext& context) {
    return std::unique_ptr<MoveLayerOperation>(
        new MoveLayerOperation(document, layer.id(), std::move(before), context, useMask));
}

UndoStepResult MoveLayerOperation::redo() {
    return snapshotAfter() ? restoreIntoTarget(*snapshotAfter()) : UndoStepResult::done();
}

// An after-snapshot given through setSnapshotAfter() is used as it is, which spares the first undo
// its read-back.
UndoStepResult MoveLayerOperation::undo() {
    return captureAfterThenRestoreBefore();
}

}  // namespace velvik
