/*
 * Replaces a document's textures and masks in two phases: new textures and undo snapshots are
 * prepared first, then swapped in together. Only after a successful swap does it start
 * compression, push the undo record and set the dirty flags. The maker callback decides which
 * operation type wraps the record.
 */
#include "commands/CanvasChangeCommand.h"

#include "commands/CommandFailure.h"
#include "engine/Document.h"

namespace velvik {

bool changeCanvas(Document& document, std::int64_t width, std::int64_t height,
                  const TextureTransfer& transferLayer, TransferCoverage layerCoverage,
                  const TextureTransfer& transferMask,
                  const CanvasChangeOperationMaker& makeOperation, const gpu::GpuContext& context,
                  QString* failureMessage) {
    // Read before the swap, after which the document has the new size.
    const std::int64_t oldWidth = document.canvasWidth();
    const std::int64_t oldHeight = document.canvasHeight();
    const ColorMode colorMode = document.colorMode();
    std::optional<WholeTextureReplacement> prepared = prepareWholeTextureReplacement(
        document, width, height, colorMode, transferLayer, layerCoverage, &transferMask,
        SelectionAfterReplacement::emptied, context);
    if (!prepared) {
        reportFailure(failureMessage, Document::kLayerTextureFailure);
        return false;
    }
    if (!prepared->swap.apply(document, context, failureMessage))
        return false;
    // Has to run before the list is moved into the record below.
    startCompression(prepared->before, context);

    CanvasChangeRecord record;
    record.oldWidth = oldWidth;
    record.oldHeight = oldHeight;
    record.newWidth = width;
    record.newHeight = height;
    record.colorMode = colorMode;
    record.beforeSnapshots = std::move(prepared->before);
    record.beforeMaskSnapshots = std::move(prepared->beforeMasks);
    document.undoStack().push(makeOperation(std::move(record)));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
    return true;
}

}  // namespace velvik
