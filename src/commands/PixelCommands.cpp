#include "commands/PixelCommands.h"

#include <memory>

#include "commands/LayerTextureSwap.h"
#include "commands/PixelOperations.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/TextureSnapshot.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// The layer a pixel command works on and the texture it changes.
struct PixelTarget {
    std::shared_ptr<Layer> layer;
    gpu::TexturePtr texture;  // the mask's texture when useMask, else the layer's
    bool useMask = false;
};

// None when nothing is selected, a folder is, or the layer has no texture.
std::optional<PixelTarget> selectedPixelTarget(const Document& document) {
    const std::optional<LayerNode> node = document.selectedLayer();
    if (!node || !node->isLayer() || !node->layer()->texture())
        return std::nullopt;
    PixelTarget target;
    target.layer = node->layer();
    target.useMask = target.layer->isMaskSelected() && target.layer->mask() != nullptr;
    target.texture =
        target.useMask ? target.layer->mask()->maskTexture()->texture() : target.layer->texture();
    return target;
}

// The selection mask's texture when the document has a selection that selects something.
gpu::TexturePtr activeSelectionTexture(const Document& document) {
    const SelectionPtr& selection = document.selection();
    if (!selection || !selection->hasSelection())
        return nullptr;
    return selection->maskTexture()->texture();
}

void finishPixelChange(Document& document, const QUuid& layerID) {
    document.thumbnailManager().markLayerDirty(layerID, document);
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
}

// The before-snapshot of a change to target. A layer's is reserved, to be filled by the
// kernel that makes the change as it goes (one read of the layer for both); a mask's is
// copied now.
TextureSnapshotPtr snapshotBeforeChange(const PixelTarget& target, const gpu::GpuContext& context) {
    if (target.useMask)
        return TextureSnapshot::create(*target.texture, std::nullopt, context);
    return TextureSnapshot::reserve(*target.texture, context);
}

// The layer's texture replaced by the one holding its changed pixels (see swapInLayerTexture).
void swapInChangedTexture(Document& document, PixelTarget target, gpu::TexturePtr replacement,
                          const TextureSnapshotPtr& before,
                          std::unique_ptr<UndoableOperation> record,
                          const gpu::GpuContext& context) {
    swapInLayerTexture(document, *target.layer, std::move(target.texture), std::move(replacement),
                       before, std::move(record), context);
    finishPixelChange(document, target.layer->id());
}

// Paints the colour into the selected pixels of the layer: in place, saving its bytes as they
// were into savedBefore (when given), or, with source, into layer from source's pixels (layer
// then ends as source filled, every pixel written). False when the dispatch could not run
// (then nothing was written).
bool fillLayerWithSelection(gpu::Texture& layer, gpu::Texture& selection, gpu::Rgba color,
                            ColorMode mode, gpu::Buffer* savedBefore, gpu::Texture* source,
                            const gpu::GpuContext& context) {
    gpu::FillRecord record;
    record.color = color;
    record.colorMode = static_cast<std::uint32_t>(rawValue(mode));
    return context.dispatch(context.fillWithSelectionPipeline, layer,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&layer, 0);
                                encoder.setTexture(&selection, 1);
                                if (source != nullptr)
                                    encoder.setTexture(source, 2);
                                encoder.setBytes(&record, sizeof record, 0);
                                if (savedBefore != nullptr)
                                    encoder.setBuffer(savedBefore, 0, 1);
                            });
}

void fillSelection(Document& document, PixelTarget target, gpu::Texture& selection, gpu::Rgba color,
                   const QString& actionName, const gpu::GpuContext& context) {
    // The pixels outside the selection are copied across in the same pass as the fill, so the
    // filled layer goes into a texture the device already holds and the old one is the snapshot.
    if (gpu::TexturePtr replacement =
            replacementLayerTexture(document, *target.texture, target.useMask, context)) {
        TextureSnapshotPtr before = TextureSnapshot::adopt(target.texture);
        if (!before || !fillLayerWithSelection(*replacement, selection, color, document.colorMode(),
                                               nullptr, target.texture.get(), context))
            return;
        auto record = std::make_unique<FillSelectionOperation>(
            actionName, document.weak_from_this(), target.layer->id(), before, nullptr, context,
            target.useMask);
        swapInChangedTexture(document, std::move(target), std::move(replacement), before,
                             std::move(record), context);
        return;
    }
    TextureSnapshotPtr before = snapshotBeforeChange(target, context);
    if (!before)
        return;
    const bool filled =
        target.useMask
            ? context.fillMaskWithSelection(*target.texture, selection, maskGreyValue(color))
            : fillLayerWithSelection(*target.texture, selection, color, document.colorMode(),
                                     before->rawBufferToFill(), nullptr, context);
    if (!filled)
        return;
    document.undoStack().push(std::make_unique<FillSelectionOperation>(
        actionName, document.weak_from_this(), target.layer->id(), before, nullptr, context,
        target.useMask));
    before->startCompression(context);
    finishPixelChange(document, target.layer->id());
}

void fillWholeLayer(Document& document, PixelTarget target, gpu::Rgba color,
                    const QString& actionName, const gpu::GpuContext& context) {
    // The fill does not read the old pixels: they become the snapshot as they are, and the
    // colour goes into a texture the device already holds.
    if (gpu::TexturePtr replacement =
            replacementLayerTexture(document, *target.texture, target.useMask, context)) {
        TextureSnapshotPtr before = TextureSnapshot::adopt(target.texture);
        if (!before || !context.clear(*replacement, document.colorMode(), color))
            return;
        auto record = std::make_unique<FillLayerOperation>(
            actionName, document.weak_from_this(), target.layer->id(), before, color,
            document.colorMode(), context, target.useMask, maskGreyValue(color));
        swapInChangedTexture(document, std::move(target), std::move(replacement), before,
                             std::move(record), context);
        return;
    }
    TextureSnapshotPtr before = TextureSnapshot::create(*target.texture, std::nullopt, context);
    if (!before)
        return;
    auto operation = std::make_unique<FillLayerOperation>(
        actionName, document.weak_from_this(), target.layer->id(), std::move(before), color,
        document.colorMode(), context, target.useMask, maskGreyValue(color));
    // The operation's first redo performs the fill and marks the layer. It runs before the
    // record is pushed, so that a fill that could not run records nothing and drops no redo
    // history; the stack ends as pushAndApply would leave it.
    if (!operation->redo())
        return;
    document.undoStack().push(std::move(operation));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
}

}  // namespace

float maskGreyValue(gpu::Rgba color) {
    return ((0.299f * color.r + 0.587f * color.g) + 0.114f * color.b) * color.a;
}

void fill(Document& document, gpu::Rgba color, const std::optional<QString>& actionName,
          const gpu::GpuContext& context) {
    std::optional<PixelTarget> target = selectedPixelTarget(document);
    if (!target)
        return;
    // The user waits on this pass over the layer; earlier snapshots compress after it.
    const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
    const QString name = actionName.value_or(QStringLiteral("Fill"));
    if (const gpu::TexturePtr selection = activeSelectionTexture(document))
        fillSelection(document, std::move(*target), *selection, color, name, context);
    else
        fillWholeLayer(document, std::move(*target), color, name, context);
}

void clear(Document& document, const gpu::GpuContext& context) {
    // Only whether a mask is the target: holding on to its texture here would keep the fill
    // from taking the old texture over as its snapshot without a copy.
    const std::optional<bool> useMask = [&]() -> std::optional<bool> {
        const std::optional<PixelTarget> target = selectedPixelTarget(document);
        return target ? std::optional<bool>(target->useMask) : std::nullopt;
    }();
    if (!useMask)
        return;
    // Clearing a mask reveals the layer; clearing pixels makes them transparent.
    const gpu::Rgba color = *useMask ? gpu::Rgba{1, 1, 1, 1} : gpu::Rgba{0, 0, 0, 0};
    fill(document, color, QStringLiteral("Clear"), context);
}

void invert(Document& document, const gpu::GpuContext& context) {
    std::optional<PixelTarget> target = selectedPixelTarget(document);
    if (!target)
        return;
    const gpu::TexturePtr selection = target->useMask ? nullptr : activeSelectionTexture(document);
    const ColorMode mode = document.colorMode();
    const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
    // Redo inverts within the selection as it is now, wherever the mask goes meanwhile.
    TextureSnapshotPtr selectionNow;
    if (selection) {
        selectionNow = TextureSnapshot::create(*selection, std::nullopt, context);
        if (!selectionNow)
            return;
    }
    // The whole layer is written anyway (unselected pixels copied as they are): the inverted
    // pixels go into a texture the device already holds, in one pass over the old ones, which
    // then are the snapshot as they are.
    if (gpu::TexturePtr replacement =
            replacementLayerTexture(document, *target->texture, target->useMask, context)) {
        TextureSnapshotPtr before = TextureSnapshot::adopt(target->texture);
        if (!before ||
            !context.invertColorsInto(*target->texture, *replacement, mode, selection.get()))
            return;
        auto record = std::make_unique<InvertLayerOperation>(
            QStringLiteral("Invert"), document.weak_from_this(), target->layer->id(), before, mode,
            std::move(selectionNow), context, target->useMask);
        swapInChangedTexture(document, std::move(*target), std::move(replacement), before,
                             std::move(record), context);
        return;
    }
    TextureSnapshotPtr before = snapshotBeforeChange(*target, context);
    if (!before)
        return;
    const bool inverted = target->useMask
                              ? context.invertMask(*target->texture)
                              : context.invertColors(*target->texture, mode, selection.get(),
                                                     before->rawBufferToFill());
    if (!inverted)
        return;
    document.undoStack().push(std::make_unique<InvertLayerOperation>(
        QStringLiteral("Invert"), document.weak_from_this(), target->layer->id(), before, mode,
        std::move(selectionNow), context, target->useMask));
    before->startCompression(context);
    finishPixelChange(document, target->layer->id());
}

}  // namespace velvik
