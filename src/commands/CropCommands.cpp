/*
 * Crop and trim differ only in how they find their rectangle: one measures the selection mask, the
 * other the flattened image. Both hand it to cropCanvas, which checks it and lets changeCanvas do
 * the replacement and the undo recording.
 */
#include "commands/CropCommands.h"

#include "commands/CanvasChangeCommand.h"
#include "commands/CropOperation.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"

namespace velvik {

bool cropToSelection(Document& document, const gpu::GpuContext& context, QString* failureMessage) {
    const SelectionPtr& selection = document.selection();
    if (!selection || !selection->hasSelection())
        return false;
    const std::optional<gpu::PixelRect> bounds =
        context.selectionBoundingRect(*selection->maskTexture()->texture());
    if (!bounds)
        return false;
    return cropCanvas(document, bounds->x, bounds->y, bounds->width, bounds->height,
                      QStringLiteral("Crop"), context, failureMessage);
}

bool trim(Document& document, const gpu::GpuContext& context, QString* failureMessage) {
    // The composite must be ready for reading before its pixels are measured, hence the call to
    // compositeForReading ahead of trimBoundingRect.
    const gpu::TexturePtr composited = document.compositedTexture();
    if (!composited || !document.compositeForReading())
        return false;
    const std::optional<gpu::PixelRect> bounds = context.trimBoundingRect(*composited);
    if (!bounds)
        return false;
    return cropCanvas(document, bounds->x, bounds->y, bounds->width, bounds->height,
                      QStringLiteral("Trim"), context, failureMessage);
}

bool cropCanvas(Document& document, std::int64_t x, std::int64_t y, std::int64_t width,
                std::int64_t height, const QString& actionName, const gpu::GpuContext& context,
                QString* failureMessage) {
    const std::int64_t canvasWidth = document.canvasWidth();
    const std::int64_t canvasHeight = document.canvasHeight();
    // Written so that no sum can overflow, whatever the caller passes.
    const bool inside = x >= 0 && y >= 0 && width >= 1 && height >= 1 && x < canvasWidth &&
                        y < canvasHeight && width <= canvasWidth - x && height <= canvasHeight - y;
    // On a canvas 100 wide with x = 90, a width of 10 passes and 11 is refused.
    if (!inside)
        return false;
    // Keeping the whole canvas would change no pixel, so no undo step is spent on it.
    if (x == 0 && y == 0 && width == canvasWidth && height == canvasHeight)
        return false;

    // A plain byte copy is enough because the colour mode stays the same, and it serves layer
    // textures and masks alike. For a crop at (10, 20), old pixel (15, 20) lands at (5, 0).
    const TextureTransfer cut = [&](gpu::Texture& source, gpu::Texture& destination) {
        return runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
            blit.copyTexture(&source, {x, y}, {width, height}, &destination, {0, 0});
        });
    };
    // Passed as a callback because the record does not exist until changeCanvas has built it.
    const auto makeOperation = [&](CanvasChangeRecord record) {
        return std::make_unique<CropOperation>(actionName, document.weak_from_this(),
                                               std::move(record), context);
    };
    return changeCanvas(document, width, height, cut, TransferCoverage::whole, cut, makeOperation,
                        context, failureMessage);
}

}  // namespace velvik
