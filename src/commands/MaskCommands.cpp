/*
 * Gives a layer a mask, bakes the mask into its pixels or takes it away, each as one undoable
 * step. attachMask and detachMask make the change on the layer, and the record pushed afterwards
 * shares the same mask object, which keeps it alive for undo and redo. A command whose
 * preconditions or device work fail returns silently, with no record pushed.
 */
#include "commands/MaskCommands.h"

#include "commands/AddLayerMaskOperation.h"
#include "commands/ApplyLayerMaskOperation.h"
#include "commands/LayerMaskSteps.h"
#include "commands/MarkEdited.h"
#include "commands/RemoveLayerMaskOperation.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/TextureSnapshot.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// A mask of the given size filled with value; null when it cannot be made or filled (an
// unfilled mask would hide the whole layer).
MaskTexturePtr filledMask(std::int64_t width, std::int64_t height, float value,
                          const gpu::GpuContext& context) {
    MaskTexturePtr mask = MaskTexture::create(width, height, context);
    if (!mask)
        return nullptr;
    gpu::Texture& texture = *mask->texture();
    const gpu::MaskValueRecord record{value};
    const bool filled =
        context.dispatch(context.fillMaskPipeline, texture, [&](gpu::ComputeCommandEncoder& e) {
            e.setTexture(&texture, 0);
            e.setBytes(&record, sizeof record, 0);
        });
    return filled ? mask : nullptr;
}

// The pixels of a new layer mask: the selection's when something is selected, else everything
// shown. Null when they cannot be made.
MaskTexturePtr newLayerMaskTexture(const Document& document, const gpu::GpuContext& context) {
    const SelectionPtr& selection = document.selection();
    // A selection object that selects nothing is treated as no selection at all.
    if (selection && selection->hasSelection()) {
        const MaskTexture& selected = *selection->maskTexture();
        MaskTexturePtr mask = filledMask(selected.width(), selected.height(), 1.0f, context);
        // Partial values are copied too: 0.5 in the selection becomes 0.5 in the mask, and
        // applying the mask later scales that pixel by half.
        if (!mask || !mask->copyContents(selected, context))
            return nullptr;
        return mask;
    }
    // A value of 1 shows everything, since a bake scales each pixel by its mask value.
    return filledMask(document.canvasWidth(), document.canvasHeight(), 1.0f, context);
}

}  // namespace

void addLayerMask(Document& document, const std::shared_ptr<Layer>& layer,
                  const gpu::GpuContext& context) {
    if (!layer || layer->mask())
        return;
    MaskTexturePtr texture = newLayerMaskTexture(document, context);
    if (!texture)
        return;
    auto mask = std::make_shared<LayerMask>(std::move(texture));
    attachMask(*layer, mask, document);
    document.undoStack().push(std::make_unique<AddLayerMaskOperation>(document, layer, mask));
    markEdited(document);
}

void applyLayerMask(Document& document, const std::shared_ptr<Layer>& layer,
                    const gpu::GpuContext& context) {
    if (!layer || !layer->mask() || !layer->texture())
        return;
    const ColorMode colorMode = document.colorMode();
    gpu::Texture& texture = *layer->texture();
    // Taken before the bake overwrites the pixels in place; without it the change could not be
    // undone, so a failed snapshot ends the command.
    TextureSnapshotPtr before = TextureSnapshot::create(texture, std::nullopt, context);
    if (!before)
        return;
    const LayerMaskPtr mask = layer->mask();
    // Taking the mask away without baking it in would lose what it hides.
    if (!bakeMask(texture, *mask->maskTexture()->texture(), colorMode, context))
        return;
    auto operation = std::make_unique<ApplyLayerMaskOperation>(
        document, layer, mask, std::move(before), colorMode, context);
    detachMask(*layer, document);
    document.undoStack().push(std::move(operation));
    markEdited(document);
    // The bake changed the layer's own pixels, while detachMask deals with the mask's thumbnail
    // and not the layer's.
    document.thumbnailManager().markLayerDirty(layer->id(), document);
}

void removeLayerMask(Document& document, const std::shared_ptr<Layer>& layer) {
    if (!layer || !layer->mask())
        return;
    // Held here because detachMask takes the mask off the layer, and the record needs it to put it
    // back.
    const LayerMaskPtr mask = layer->mask();
    detachMask(*layer, document);
    document.undoStack().push(std::make_unique<RemoveLayerMaskOperation>(document, layer, mask));
    markEdited(document);
}

}  // namespace velvik
