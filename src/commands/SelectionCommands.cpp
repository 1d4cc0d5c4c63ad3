#include "commands/SelectionCommands.h"

#include <functional>
#include <memory>

#include "commands/SelectionChangeOperation.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// Flags of a selection read from pixels: something may be selected, not everything.
constexpr Selection::Flags kPartialSelection{true, false};

// The document's selection, made (empty, canvas size) when it has none; null when the mask
// cannot be created.
SelectionPtr ensureSelection(Document& document, const gpu::GpuContext& context) {
    if (document.selection())
        return document.selection();
    SelectionPtr selection =
        Selection::create(document.canvasWidth(), document.canvasHeight(), context);
    if (selection)
        document.setSelection(selection);
    return selection;
}

// Makes change (which returns whether the mask was written) on the document's selection and
// records it under actionName; nothing when the document has no selection.
void recordSelectionChange(Document& document, const QString& actionName,
                           const gpu::GpuContext& context,
                           const std::function<bool(Selection&)>& change) {
    const SelectionPtr selection = document.selection();
    if (!selection)
        return;
    std::unique_ptr<SelectionChangeOperation> operation =
        SelectionChangeOperation::create(actionName, document, context);
    if (!change(*selection))
        return;
    if (operation) {
        operation->captureAfter();
        document.undoStack().push(std::move(operation));
    }
}

}  // namespace

void selectAll(Document& document, const gpu::GpuContext& context) {
    if (!ensureSelection(document, context))
        return;
    recordSelectionChange(document, QStringLiteral("Select All"), context,
                          [&](Selection& selection) { return selection.selectAll(context); });
}

void deselect(Document& document, const gpu::GpuContext& context) {
    if (!document.selection() || !document.selection()->hasSelection())
        return;
    recordSelectionChange(document, QStringLiteral("Deselect"), context,
                          [&](Selection& selection) { return selection.deselect(context); });
}

void invertSelection(Document& document, const gpu::GpuContext& context) {
    recordSelectionChange(document, QStringLiteral("Invert Selection"), context,
                          [&](Selection& selection) { return selection.invert(context); });
}

void selectLayerTransparency(Document& document, const Layer& layer,
                             const gpu::GpuContext& context) {
    const gpu::TexturePtr texture = layer.texture();
    if (!texture || !ensureSelection(document, context))
        return;
    const ColorMode mode = document.colorMode();
    recordSelectionChange(
        document, QStringLiteral("Select Layer Transparency"), context, [&](Selection& selection) {
            if (!context.extractAlpha(*texture, *selection.maskTexture()->texture(), mode))
                return false;
            selection.setFlags(kPartialSelection);
            return true;
        });
}

void selectChannel(Document& document, std::int32_t channel, const gpu::GpuContext& context) {
    const gpu::TexturePtr composited = document.compositedTexture();
    if (!composited || !document.compositeForReading() || !ensureSelection(document, context))
        return;
    recordSelectionChange(
        document, QStringLiteral("Select Channel"), context, [&](Selection& selection) {
            if (!context.extractChannel(*composited, *selection.maskTexture()->texture(), channel))
                return false;
            selection.setFlags(kPartialSelection);
            return true;
        });
}

void selectMask(Document& document, const LayerMask& mask, const gpu::GpuContext& context) {
    if (!ensureSelection(document, context))
        return;
    recordSelectionChange(
        document, QStringLiteral("Select Mask"), context, [&](Selection& selection) {
            // A mask of another size is not copied, yet the flags and the record follow as
            // for any mask, so the command behaves the same whatever the sizes.
            const MaskTexture& source = *mask.maskTexture();
            const MaskTexture& target = *selection.maskTexture();
            const bool sameSize =
                source.width() == target.width() && source.height() == target.height();
            if (sameSize && !selection.maskTexture()->copyContents(source, context))
                return false;
            selection.setFlags(kPartialSelection);
            return true;
        });
}

}  // namespace velvik
