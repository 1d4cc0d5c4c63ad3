/*
 * Converts a document to another colour mode in two stages: replacement textures are prepared
 * beside the current ones, then swapped in together. Only after the swap has succeeded is the undo
 * operation pushed, with the snapshots of the old textures.
 */
#include "commands/ColorModeConversion.h"

#include "commands/ChangeColorModeOperation.h"
#include "commands/CommandFailure.h"
#include "commands/WholeTextureReplacement.h"
#include "engine/Document.h"
#include "gpu/TextureConversion.h"

namespace velvik {

bool changeColorMode(Document& document, ColorMode newMode, const gpu::GpuContext& context,
                     QString* failureMessage) {
    const ColorMode oldMode = document.colorMode();
    if (oldMode == newMode)
        return false;

    const std::int64_t width = document.canvasWidth();
    const std::int64_t height = document.canvasHeight();
    // The old mode is captured in a local, so each conversion reads its source correctly whatever
    // the document reports by then.
    const TextureTransfer conversion = [&](gpu::Texture& source, gpu::Texture& destination) {
        return gpu::convertTexture(context, source, destination, oldMode, newMode);
    };
    std::optional<WholeTextureReplacement> prepared = prepareWholeTextureReplacement(
        document, width, height, newMode, conversion, TransferCoverage::whole, nullptr,
        SelectionAfterReplacement::kept, context);
    if (!prepared) {
        reportFailure(failureMessage, Document::kLayerTextureFailure);
        return false;
    }
    if (!prepared->swap.apply(document, context, failureMessage))
        return false;
    // Started only once the swap has held, and before the snapshots are moved into the operation
    // below.
    startCompression(prepared->before, context);

    document.undoStack().push(std::make_unique<ChangeColorModeOperation>(
        document.weak_from_this(), oldMode, newMode, width, height, std::move(prepared->before),
        context));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
    return true;
}

}  // namespace velvik
