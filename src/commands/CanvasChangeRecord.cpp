/*
 * Moves a document to either side of a canvas size change by rebuilding textures and masks from
 * the record's snapshots. The swap is built first, the outgoing side is captured next if it has
 * not been yet, and the swap is applied last, so the earlier failures leave the document as it
 * was.
 */
#include "commands/CanvasChangeRecord.h"

#include "commands/SnapshotRebuild.h"
#include "engine/Document.h"

namespace velvik {

std::int64_t CanvasChangeRecord::memoryCost() const {
    return memorySize(beforeSnapshots) + memorySize(afterSnapshots) +
           memorySize(beforeMaskSnapshots) + memorySize(afterMaskSnapshots);
}

bool CanvasChangeRecord::memoryCostSettled() const {
    return compressionSettled(beforeSnapshots) && compressionSettled(afterSnapshots) &&
           compressionSettled(beforeMaskSnapshots) && compressionSettled(afterMaskSnapshots);
}

UndoStepResult restoreCanvasChange(const std::weak_ptr<Document>& document,
                                   CanvasChangeRecord& record, CanvasChangeSide side,
                                   const gpu::GpuContext& context) {
    const std::shared_ptr<Document> target = document.lock();
    if (!target)
        return UndoStepResult::done();
    const bool after = side == CanvasChangeSide::after;
    // Until an undo has filled the after lists there is nothing to rebuild from, so a redo fails
    // here.
    if (after && !record.afterCaptured)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    const std::int64_t width = after ? record.newWidth : record.oldWidth;
    const std::int64_t height = after ? record.newHeight : record.oldHeight;
    std::optional<TextureSwap> swap =
        rebuildFromSnapshots(*target, after ? record.afterSnapshots : record.beforeSnapshots,
                             after ? record.afterMaskSnapshots : record.beforeMaskSnapshots, width,
                             height, record.colorMode, context);
    if (!swap)
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    std::optional<CurrentSide> current;
    // Only the before side can get here uncaptured. The snapshots must be taken ahead of apply,
    // while the document still holds the textures about to be replaced.
    if (!record.afterCaptured) {
        current = snapshotCurrentSide(*target, record.beforeSnapshots, record.beforeMaskSnapshots,
                                      context);
        if (!current)
            return UndoStepResult::failed(Document::kLayerTextureFailure);
    }
    // The selection of either side is not recorded: both come back with nothing selected.
    swap->replaceSelectionWithEmptyOne();
    QString failure;
    if (!swap->apply(*target, context, &failure))
        return UndoStepResult::failed(failure);
    // Stored only once apply has succeeded: a failed undo leaves the record uncaptured, and the
    // next attempt takes the snapshots again.
    if (current) {
        startCompression(current->layers, context);
        record.afterSnapshots = std::move(current->layers);
        record.afterMaskSnapshots = std::move(current->masks);
        record.afterCaptured = true;
    }
    return UndoStepResult::done();
}

}  // namespace velvik
