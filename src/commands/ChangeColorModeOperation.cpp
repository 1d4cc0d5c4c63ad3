/*
 * Moves a document between two colour modes by rebuilding its layer textures from snapshots. Both
 * directions share one helper, which prepares the new textures, captures the outgoing ones if
 * asked, and then swaps. The after side is captured by the first undo, so redo depends on an undo
 * having succeeded. The lists passed for masks are empty: only layer textures are recorded.
 */
#include "commands/ChangeColorModeOperation.h"

#include "commands/SnapshotRebuild.h"
#include "engine/Document.h"

namespace velvik {

ChangeColorModeOperation::ChangeColorModeOperation(std::weak_ptr<Document> document,
                                                   ColorMode oldColorMode, ColorMode newColorMode,
                                                   std::int64_t canvasWidth,
                                                   std::int64_t canvasHeight,
                                                   LayerSnapshotList beforeSnapshots,
                                                   const gpu::GpuContext& context)
    : document_(std::move(document)),
      oldColorMode_(oldColorMode),
      newColorMode_(newColorMode),
      canvasWidth_(canvasWidth),
      canvasHeight_(canvasHeight),
      beforeSnapshots_(std::move(beforeSnapshots)),
      context_(context) {}

QString ChangeColorModeOperation::actionName() const {
    return QStringLiteral("Change Color Mode");
}

UndoStepResult ChangeColorModeOperation::redo() {
    // Fails instead of rebuilding from an empty list.
    if (!afterCaptured_)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    return rebuildLayerTextures(afterSnapshots_, newColorMode_, nullptr);
}

UndoStepResult ChangeColorModeOperation::undo() {
    // Captured into a local list first, so that a failed undo leaves the record unchanged and can
    // be tried again.
    LayerSnapshotList captured;
    UndoStepResult result =
        rebuildLayerTextures(beforeSnapshots_, oldColorMode_, afterCaptured_ ? nullptr : &captured);
    // With the document gone the step also succeeds and an empty list is stored; later steps
    // return before reading it.
    if (result && !afterCaptured_) {
        afterSnapshots_ = std::move(captured);
        afterCaptured_ = true;
    }
    return result;
}

// Covers just the before snapshots until the first undo adds the after list.
std::int64_t ChangeColorModeOperation::memoryCost() const {
    return memorySize(beforeSnapshots_) + memorySize(afterSnapshots_);
}

bool ChangeColorModeOperation::memoryCostSettled() const {
    return compressionSettled(beforeSnapshots_) && compressionSettled(afterSnapshots_);
}

// A null outgoing means no capture is wanted; otherwise it is written only after the swap has
// succeeded.
UndoStepResult ChangeColorModeOperation::rebuildLayerTextures(const LayerSnapshotList& snapshots,
                                                              ColorMode mode,
                                                              LayerSnapshotList* outgoing) {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return UndoStepResult::done();
    // The size is the one recorded, not the document's: the textures must fit the snapshots.
    std::optional<TextureSwap> swap =
        rebuildFromSnapshots(*document, snapshots, {}, canvasWidth_, canvasHeight_, mode, context_);
    if (!swap)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    std::optional<CurrentSide> current;
    // Must come before apply, after which the document no longer holds the textures redo will
    // need.
    if (outgoing != nullptr) {
        current = snapshotCurrentSide(*document, snapshots, {}, context_);
        if (!current)
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    QString failure;
    // Unlike a canvas size change, the swap is not told to replace the selection, as the canvas
    // keeps its size.
    if (!swap->apply(*document, context_, &failure))
        return UndoStepResult::failed(failure);
    if (current) {
        startCompression(current->layers, context_);
        *outgoing = std::move(current->layers);
    }
    return UndoStepResult::done();
}

}  // namespace velvik
